/*
 * Runs the vault health check and the self-heal by wiring a VaultHealthService to the app through
 * hooks for the rescue copy, the master key and the breadcrumbs. The hooks are built once, in the
 * constructor, and both operations then go through that one const service.
 */
#include "features/vault/controller_vault_health_operations.h"

#include "core/services/backup/rescue_backup_service.h"
#include "core/services/telemetry/sentry_client.h"
#include "features/session/session_controller.h"

#include <QPointer>

namespace {
VaultHealthHooks appHooks(SessionController& session, RescueBackupService& rescueBackup)
{
    // The hooks keep this plain pointer, so the rescue backup service has to outlive every check
    // still running. The session is held by QPointer instead: once it is gone, the master key
    // simply counts as not held.
    RescueBackupService* rescue = &rescueBackup;
    QPointer<SessionController> controller(&session);
    VaultHealthHooks hooks;
    hooks.readRescueCopy = [rescue]() -> QCoro::Task<std::optional<QList<TotpRecord>>> {
        return rescue->restoreFromRescueBackup();
    };
    hooks.writeRescueCopy = [rescue](QList<TotpRecord> records) -> QCoro::Task<bool> {
        return rescue->syncRescueBackup(std::move(records));
    };
    hooks.keepsRescueCopy = [rescue] { return rescue->keepsRescueCopy(); };
    // The session holds the master key exactly while its encrypted vault is not locked.
    hooks.isMasterKeyHeld = [controller] { return controller && !controller->isVaultLocked(); };
    hooks.addBreadcrumb = [](const VaultHealthBreadcrumb& crumb) {
        SentryBreadcrumb breadcrumb;
        breadcrumb.timestamp = crumb.timestamp;
        breadcrumb.message = crumb.message;
        breadcrumb.category = crumb.category;
        breadcrumb.data = crumb.data;
        SentryClient::addBreadcrumb(std::move(breadcrumb));
    };
    return hooks;
}
} // namespace

ControllerVaultHealthOperations::ControllerVaultHealthOperations(SessionController& session,
                                                                 RescueBackupService& rescueBackup)
    : _service(std::make_shared<const VaultHealthService>(appHooks(session, rescueBackup)))
{
}

QCoro::Task<VaultHealthReport> ControllerVaultHealthOperations::examine(bool vaultEncrypted, bool zh,
                                                                         QList<TotpRecord> records)
{
    // This copy lives in the coroutine's frame and keeps the service and its hooks alive across
    // the wait, whatever happens to this object; no member is touched afterwards.
    std::shared_ptr<const VaultHealthService> service = _service;
    auto task = service->examine(vaultEncrypted, zh, std::move(records));
    co_return co_await std::move(task);
}

QCoro::Task<VaultSelfHealOutcome> ControllerVaultHealthOperations::selfHeal(QList<TotpRecord> records)
{
    std::shared_ptr<const VaultHealthService> service = _service;
    auto task = service->selfHeal(std::move(records));
    co_return co_await std::move(task);
}
