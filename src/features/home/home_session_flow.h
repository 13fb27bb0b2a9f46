#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

class HomeOperations;
class QWidget;

// What the home does for the session itself: the unlock prompt once per locked period, the
// unlock and the log-out the locked view offers, the cold-start rescue offer, the one-shot
// sync message and the manual sync. A child of the home screen, over which its prompts open.
class HomeSessionFlow : public QObject
{
    Q_OBJECT
public:
    // `redraw` redraws the home (after an unlock).
    HomeSessionFlow(QWidget* screen, HomeOperations* operations, std::function<void()> redraw);

    bool vaultLockPromptShown() const { return _vaultLockPromptShown; }
    // At every change of the session: its sync message, then the unlock prompt when the
    // vault has just locked.
    void onSessionChanged();
    // The one-shot sync message, shown once as an info toast.
    void checkSyncMessage();
    QCoro::Task<void> unlockVault(bool recoveryMode = false);
    QCoro::Task<void> confirmLogoutFromLockedView();
    // The cold-start rescue check; its prompt when the session has a rescue copy to offer.
    QCoro::Task<void> offerRescueBackup();
    // A sync unless the session is busy or signed out, then its message.
    void refreshRecords();
    // The pending-sync banner: a sync, then its message.
    QCoro::Task<void> retryPendingSync();

private:
    void checkVaultLockPrompt();

    QWidget* _screen;
    QPointer<HomeOperations> _operations;
    std::function<void()> _redraw;
    bool _vaultLockPromptShown = false;
};
