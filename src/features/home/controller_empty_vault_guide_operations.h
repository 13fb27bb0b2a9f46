#pragma once

#include "features/migration/controller_migration_operations.h"
#include "features/home/empty_vault_guide_operations.h"

#include <QPointer>

class SessionController;

// The guide's operations on the session: the imports run the migration flows.
class ControllerEmptyVaultGuideOperations : public EmptyVaultGuideOperations
{
public:
    explicit ControllerEmptyVaultGuideOperations(SessionController* controller);

    QCoro::Task<int> importFromGoogleAuthenticatorQr(QWidget* context) override;
    QCoro::Task<int> importFromThirdPartyApps(QWidget* context) override;
    QCoro::Task<bool> restoreFromSystemBackupFile() override;

private:
    QPointer<SessionController> _controller;
    ControllerMigrationOperations _migration;
};
