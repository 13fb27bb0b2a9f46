#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class RootSession;

// Stands in for the home screen until it is built: says so, with the record count.
class PendingHomePage : public QWidget
{
    Q_OBJECT
public:
    explicit PendingHomePage(RootSession* session, QWidget* parent = nullptr);

private:
    void refresh();

    QPointer<RootSession> _session;
    QLabel* _label;
};
