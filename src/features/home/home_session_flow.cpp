/*
 * Drives the prompts, messages and syncs that follow the state of the session, reached through a
 * HomeOperations it does not own. Toasts and the automatic unlock prompt are posted to the event
 * loop, while the coroutines await an operation or a dialog and then go on. The flow may be
 * destroyed during such a wait, so each coroutine method holds a QPointer to itself and tests it
 * after resuming, before it touches members.
 */
#include "features/home/home_session_flow.h"

#include "features/backup/rescue_backup_prompt_dialog.h"
#include "features/home/home_operations.h"
#include "features/home/locked_logout_confirm_dialog.h"
#include "widgets/app_toast.h"

#include <QTimer>
#include <QWidget>

namespace {
// The pointer is taken by value, so the coroutine frame keeps its own guard. As exceptions end
// here, refreshRecords can drop the task and retryPendingSync can await it without a try block.
QCoro::Task<void> refreshIgnoringFailure(QPointer<HomeOperations> operations)
{
    if (!operations)
        co_return;
    try {
        auto task = operations->refreshRecords();
        co_await std::move(task);
    } catch (...) {
        // The sync reports through the session's message.
    }
}
} // namespace

HomeSessionFlow::HomeSessionFlow(QWidget* screen, HomeOperations* operations, std::function<void()> redraw)
    : QObject(screen), _screen(screen), _operations(operations), _redraw(std::move(redraw))
{
}

void HomeSessionFlow::onSessionChanged()
{
    checkSyncMessage();
    checkVaultLockPrompt();
}

void HomeSessionFlow::checkSyncMessage()
{
    if (!_operations)
        return;
    const std::optional<QString> message = _operations->takeSyncMessage();
    if (!message)
        return;
    QPointer<QWidget> screen(_screen);
    // Shown from the event loop, after the caller has returned. With `this` as context, the call
    // is dropped if the flow is destroyed first.
    QTimer::singleShot(0, this, [screen, text = *message] {
        if (screen)
            AppToast::showInfo(screen, text);
    });
}

void HomeSessionFlow::checkVaultLockPrompt()
{
    const bool locked = _operations && _operations->isVaultLocked();
    // Locked, locked, unlocked, locked over four session changes prompts at the first and the
    // fourth: the flag blocks the second and the third resets it.
    if (locked && !_vaultLockPromptShown) {
        _vaultLockPromptShown = true;
        QPointer<HomeSessionFlow> self(this);
        QTimer::singleShot(0, this, [self] {
            // Asked again, because the vault may have been unlocked between the post and this
            // call.
            if (self && self->_operations && self->_operations->isVaultLocked())
                self->unlockVault(false);
        });
    } else if (!locked) {
        _vaultLockPromptShown = false;
    }
}

QCoro::Task<void> HomeSessionFlow::unlockVault(bool recoveryMode)
{
    if (!_operations)
        co_return;
    QPointer<HomeSessionFlow> self(this);
    auto task = _operations->unlockVault(_screen, recoveryMode);
    const bool unlocked = co_await std::move(task);
    if (self && unlocked)
        _redraw();
}

QCoro::Task<void> HomeSessionFlow::confirmLogoutFromLockedView()
{
    QPointer<HomeSessionFlow> self(this);
    auto ask = LockedLogoutConfirmDialog::show(_screen);
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed || !_operations)
        co_return;
    try {
        auto task = _operations->logout();
        co_await std::move(task);
    } catch (...) {
    }
}

QCoro::Task<void> HomeSessionFlow::offerRescueBackup()
{
    if (!_operations)
        co_return;
    QPointer<QWidget> screen(_screen);
    QPointer<HomeSessionFlow> self(this);
    // The callback lets the check ask whether the screen still exists.
    auto check = _operations->checkRescueBackup([screen] { return !screen.isNull(); });
    const bool offer = co_await std::move(check);
    if (!self || !offer)
        co_return;
    RescuePromptOperations* operations = _operations->rescuePromptOperations();
    if (!operations)
        co_return;
    auto prompt = RescueBackupPromptDialog::show(_screen, operations);
    co_await std::move(prompt);
}

void HomeSessionFlow::refreshRecords()
{
    // Signed out there is no server to ask: the offline banner's sign-in is the way to one.
    if (!_operations || _operations->isBusy() || !_operations->isSignedIn())
        return;
    refreshIgnoringFailure(_operations);
    checkSyncMessage();
}

QCoro::Task<void> HomeSessionFlow::retryPendingSync()
{
    if (!_operations || _operations->isSyncing())
        co_return;
    QPointer<HomeSessionFlow> self(this);
    auto task = refreshIgnoringFailure(_operations);
    co_await std::move(task);
    if (self)
        checkSyncMessage();
}
