#pragma once

#include <QStringList>
#include <QWidget>

// The root view the host's window shows.
class QuendrelTotpApp : public QWidget
{
    Q_OBJECT
public:
    explicit QuendrelTotpApp(QStringList arguments, QWidget* parent = nullptr);

    const QStringList& arguments() const { return _arguments; }

private:
    QStringList _arguments;
};
