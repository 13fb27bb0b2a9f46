#pragma once

#include "core/models/inspected_backup.h"
#include "features/backup/backup_import_operations.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// What the empty vault guide asks of the app: the two imports (each answers how many records
// it imported; 0 when cancelled) and the restore of an offline backup, with the backup
// import (BackupImportOperations) for this app's backup files picked there.
// ControllerEmptyVaultGuideOperations is the app's; tests use a fake.
class EmptyVaultGuideOperations : public BackupImportOperations
{
public:
    virtual QCoro::Task<int> importFromGoogleAuthenticatorQr(QWidget* context) = 0;
    virtual QCoro::Task<int> importFromThirdPartyApps(QWidget* context) = 0;
    // A rescue file picked through the platform's own picker (mobile hosts); whether one was
    // restored.
    virtual QCoro::Task<bool> restoreFromSystemBackupFile() = 0;
    // The app's file dialog over the window of `context`: the picked file, quietly tried with
    // this device's key; none when cancelled. An empty or unreadable file throws.
    virtual QCoro::Task<std::optional<InspectedBackup>> pickBackupFile(QWidget* context) = 0;
    // None when the text is no rescue copy that this device opens, else whether its records
    // were restored.
    virtual QCoro::Task<std::optional<bool>> restoreFromRescueFile(QString text) = 0;
};
