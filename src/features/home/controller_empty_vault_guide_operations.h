#pragma once

#include "core/services/backup/backup_restore_service.h"
#include "features/home/empty_vault_guide_operations.h"
#include "features/migration/controller_migration_operations.h"
#include "widgets/overlay_file_dialogs.h"

#include <QPointer>

class SessionController;

// The guide's operations on the session: the imports run the migration flows; a backup is
// picked in the app's own file dialog.
class ControllerEmptyVaultGuideOperations : public EmptyVaultGuideOperations
{
public:
    // `devices`: the app's own rescue copy a restore may read, and the QR scanner's services.
    ControllerEmptyVaultGuideOperations(SessionController* controller, const DeviceServices& devices);

    QCoro::Task<int> importFromGoogleAuthenticatorQr(QWidget* context) override;
    QCoro::Task<int> importFromThirdPartyApps(QWidget* context) override;
    QCoro::Task<bool> restoreFromSystemBackupFile() override;
    QCoro::Task<std::optional<InspectedBackup>> pickBackupFile(QWidget* context) override;
    QCoro::Task<std::optional<bool>> restoreFromRescueFile(QString text) override;
    QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge) override;

private:
    QPointer<SessionController> _controller;
    ControllerMigrationOperations _migration;
    OverlayFileDialogs _dialogs;
    BackupRestoreService _backups;
};
