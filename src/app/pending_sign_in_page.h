#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class RootSession;

// Stands in for the sign-in screen until it is built: says so and offers local use, which
// leads to the home route.
class PendingSignInPage : public QWidget
{
    Q_OBJECT
public:
    explicit PendingSignInPage(RootSession* session, QWidget* parent = nullptr);

protected:
    // Texts follow the language of the scope the widget is shown in.
    bool event(QEvent* event) override;

private:
    void retranslate();

    QPointer<RootSession> _session;
    QLabel* _label;
    QPushButton* _offline;
};
