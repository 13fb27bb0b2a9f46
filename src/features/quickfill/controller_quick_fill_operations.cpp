/*
 * Carries out the quick-fill palette's requests by passing them to the session controller, the
 * clipboard guard and the auto-type service, and repeats the controller's change signal as its
 * own. The controller is held through a QPointer, so the calls that use it check that it still
 * exists. The clipboard and auto-type services are plain references and must outlive this object.
 */
#include "features/quickfill/controller_quick_fill_operations.h"

#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/bridges/desktop_autofill_service.h"
#include "features/session/session_controller.h"
#include "features/vault/vault_recovery_dialog.h"

ControllerQuickFillOperations::ControllerQuickFillOperations(SessionController& controller,
                                                             ClipboardGuardService& clipboard,
                                                             DesktopAutofillService& autofill, QObject* parent)
    : QuickFillOperations(parent), _controller(&controller), _clipboard(clipboard), _autofill(autofill)
{
    connect(&controller, &SessionController::changed, this, &QuickFillOperations::changed);
}

QList<TotpRecord> ControllerQuickFillOperations::activeRecords() const
{
    // With the controller gone the palette sees an empty list rather than a dangling one.
    return _controller ? _controller->activeRecords() : QList<TotpRecord>();
}

bool ControllerQuickFillOperations::isVaultLocked() const
{
    // Locked needs all of it: a living controller, a user, an encrypted vault and the lock itself.
    // Without a user, or with an unencrypted vault, the answer is false whatever the controller's
    // lock state says.
    return _controller && _controller->user() && _controller->user()->isVaultEncrypted
        && _controller->isVaultLocked();
}

QCoro::Task<bool> ControllerQuickFillOperations::copySensitive(QString text)
{
    auto copy = _clipboard.copySensitive(std::move(text));
    co_return co_await std::move(copy);
}

bool ControllerQuickFillOperations::copyPlain(const QString& text)
{
    return _clipboard.copyPlain(text);
}

QCoro::Task<bool> ControllerQuickFillOperations::isAutoTypeEnabled()
{
    auto read = _autofill.isAutoTypeEnabled();
    co_return co_await std::move(read);
}

QCoro::Task<DesktopAutofillCapabilities> ControllerQuickFillOperations::getCapabilities()
{
    auto read = _autofill.getCapabilities();
    co_return co_await std::move(read);
}

QCoro::Task<bool> ControllerQuickFillOperations::performAutoType(QString username, QString password)
{
    auto type = _autofill.performAutoType(std::move(username), std::move(password));
    co_return co_await std::move(type);
}

QCoro::Task<void> ControllerQuickFillOperations::unlockVault(QWidget* context)
{
    // With no controller there is nothing to unlock, so the task completes without showing a
    // dialog.
    if (!_controller)
        co_return;
    auto task = VaultRecoveryDialog::show(context, *_controller, false);
    co_await std::move(task);
}
