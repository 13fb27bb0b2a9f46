#pragma once

#include <QPointer>
#include <QWidget>

class AppButton;
class QLabel;
class RootSession;

// Stands in for the sign-in screen until it is built: says so and offers local use, which
// leads to the home route.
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
