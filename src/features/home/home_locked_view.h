#pragma once

#include <QWidget>

class AppButton;
class QLabel;

// The home's body while the vault is locked: the end-to-end badge, title and subtitle, then
// unlock, unlock with the recovery key, and log out. Signed out over an account's sealed
// records there is no key to ask for and no one to log out: the ways out that remain take
// their place, a sign-in and, for an account that is gone, clearing the local data. It only
// reports the choice.
class HomeLockedView : public QWidget
{
    Q_OBJECT
public:
    explicit HomeLockedView(QWidget* parent = nullptr);

    // Called by the home's own retranslate().
    void retranslate();
    // Signed out: the sign-in and the clearing in place of unlocking and logging out.
    void setSignedOut(bool signedOut);

signals:
    void unlockRequested(bool recoveryMode);
    void logoutRequested();
    void signInRequested();
    void clearDataRequested();

private:
    QLabel* _badge;
    QLabel* _title;
    QLabel* _subtitle;
    AppButton* _unlock;
    AppButton* _recovery;
    AppButton* _logout;
    AppButton* _signIn;
    AppButton* _clearData;
    bool _signedOut = false;
};
