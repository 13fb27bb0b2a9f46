#pragma once

#include <QPointer>
#include <QWidget>

class AppButton;
class QLabel;
class RootSession;

// The sign-in route of a session that has no controller, so no sign-in screen to build: says
// sign-in is unavailable and offers local use, which leads to the home route.
class PendingSignInPage : public QWidget
{
    Q_OBJECT
public:
    explicit PendingSignInPage(RootSession* session, QWidget* parent = nullptr);

private:
    void retranslate();

    QPointer<RootSession> _session;
    QLabel* _label;
    AppButton* _offline;
};
