/*
 * Answers the home screen's questions and runs its actions by passing them to the session
 * controller. The controller is not owned and may go first, so state getters fall back to false,
 * 0, none or an empty list, while the actions that need it go through session(), which throws.
 * Changes travel the other way: the controller's changed signal is passed on as this object's own,
 * and the screen then reads the getters again.
 */
#include "features/home/controller_home_operations.h"

#include "core/services/telemetry/sentry_client.h"
#include "features/session/session_controller.h"
#include "features/vault/vault_recovery_dialog.h"

#include <stdexcept>

ControllerHomeOperations::ControllerHomeOperations(SessionController& controller, const DeviceServices& devices,
                                                   QObject* parent)
    : HomeOperations(parent), _controller(&controller), _records(controller, devices.clipboard),
      _guide(&controller, devices), _feedback(&controller), _quickFill(controller, devices.clipboard, devices.autofill),
      _migration(&controller, devices), _rescuePrompt(&controller)
{
    // Signal to signal: each change of the session is emitted again here, so listeners need to
    // know only HomeOperations.
    connect(&controller, &SessionController::changed, this, &HomeOperations::changed);
}

// The callers here are coroutines, so the exception does not leave the call itself; it is kept in
// the task and reaches whoever awaits it.
SessionController& ControllerHomeOperations::session() const
{
    if (!_controller)
        throw std::runtime_error("session closed");
    return *_controller;
}

bool ControllerHomeOperations::isSignedIn() const
{
    return _controller && _controller->user().has_value();
}

// Locked needs a signed-in user whose vault is encrypted as well as the controller's own lock
// state. Signed out, the answer is false even if the controller reports a lock.
bool ControllerHomeOperations::isVaultLocked() const
{
    return _controller && _controller->user() && _controller->user()->isVaultEncrypted
        && _controller->isVaultLocked();
}

int ControllerHomeOperations::sealedRecordCount() const
{
    return _controller ? _controller->unopenedRecordCount() : 0;
}

int ControllerHomeOperations::sealedForOtherAccountsCount() const
{
    return _controller ? _controller->sealedForOtherAccountsCount() : 0;
}

int ControllerHomeOperations::devicesOwnKeptApartCount() const
{
    return _controller ? _controller->devicesOwnKeptApartCount() : 0;
}

int ControllerHomeOperations::keptForOtherAccountsCount() const
{
    return _controller ? _controller->keptForOtherAccountsCount() : 0;
}

bool ControllerHomeOperations::hasSignedOutSealedRecords() const
{
    return _controller && _controller->hasSignedOutSealedRecords();
}

// With the session gone, these five read as an idle, online app with nothing left to sync and the
// language not Chinese.
bool ControllerHomeOperations::isBusy() const { return _controller && _controller->isBusy(); }
bool ControllerHomeOperations::isSyncing() const { return _controller && _controller->isSyncing(); }
bool ControllerHomeOperations::isOffline() const { return _controller && _controller->isOffline(); }
int ControllerHomeOperations::pendingSyncCount() const { return _controller ? _controller->pendingSyncCount() : 0; }
bool ControllerHomeOperations::isZh() const { return _controller && _controller->isZh(); }

// Reading consumes the message: it is copied, then cleared in the session, so a second call gets
// none until a new message is set.
std::optional<QString> ControllerHomeOperations::takeSyncMessage()
{
    if (!_controller || !_controller->syncMessage())
        return std::nullopt;
    const QString message = *_controller->syncMessage();
    _controller->clearSyncMessage();
    return message;
}

QList<TotpRecord> ControllerHomeOperations::activeRecords() const
{
    return _controller ? _controller->activeRecords() : QList<TotpRecord>();
}

QList<TotpRecord> ControllerHomeOperations::allRecords() const
{
    return _controller ? _controller->records() : QList<TotpRecord>();
}

QCoro::Task<void> ControllerHomeOperations::renameFolder(QString oldName, QString newName)
{
    auto task = session().renameFolder(std::move(oldName), std::move(newName));
    co_await std::move(task);
}

QCoro::Task<void> ControllerHomeOperations::refreshRecords()
{
    auto task = session().refreshRecords();
    co_await std::move(task);
}

QCoro::Task<void> ControllerHomeOperations::logout()
{
    auto task = session().logout();
    co_await std::move(task);
}

QCoro::Task<bool> ControllerHomeOperations::unlockVault(QWidget* context, bool recoveryMode)
{
    auto task = VaultRecoveryDialog::show(context, session(), recoveryMode);
    // A dialog closed without an answer gives no value and counts as not unlocked.
    const std::optional<bool> answer = co_await std::move(task);
    co_return answer.value_or(false);
}

QCoro::Task<bool> ControllerHomeOperations::checkRescueBackup(std::function<bool()> stillShown)
{
    // The session calls the presenter when the prompt is due; the home opens it.
    auto offer = std::make_shared<bool>(false);
    // The flag is shared by this coroutine and the presenter handed to the session, so it stays
    // alive however long either of them holds it. The presenter opens nothing and only sets it. If
    // the session finds no prompt due and never calls the presenter, the result is false.
    auto task = session().checkRescueBackupOnColdStart(
        [offer]() -> QCoro::Task<void> {
            *offer = true;
            co_return;
        },
        std::move(stillShown));
    co_await std::move(task);
    co_return *offer;
}

void ControllerHomeOperations::reportCaptureFailure(QString message)
{
    // Without a current client the message is dropped.
    if (!SentryClient::current())
        return;
    // Not awaited: the report leaves on its own; the flow that failed has ended.
    SentryClient::captureMessage(std::move(message));
}
