#include "features/home/controller_empty_vault_guide_operations.h"

#include "features/migration/third_party_migration_sheet.h"
#include "features/session/session_controller.h"

ControllerEmptyVaultGuideOperations::ControllerEmptyVaultGuideOperations(SessionController* controller)
    : _controller(controller), _migration(controller)
{
}

QCoro::Task<int> ControllerEmptyVaultGuideOperations::importFromGoogleAuthenticatorQr(QWidget* context)
{
    auto flow = ThirdPartyMigrationSheet::importFromGoogleAuthenticatorQr(context, &_migration);
    co_return co_await std::move(flow);
}

QCoro::Task<int> ControllerEmptyVaultGuideOperations::importFromThirdPartyApps(QWidget* context)
{
    auto flow = ThirdPartyMigrationSheet::show(context, &_migration);
    co_return co_await std::move(flow);
}

QCoro::Task<bool> ControllerEmptyVaultGuideOperations::restoreFromSystemBackupFile()
{
    if (!_controller)
        co_return false;
    auto restore = _controller->restoreFromSystemBackupFile();
    co_return co_await std::move(restore);
}
