#pragma once

#include "core/models/totp_record.h"
#include "features/backup/backup_import_operations.h"

#include <QList>

class BackupRestoreService;
class MigrationOperations;
class QWidget;

// What the backup export and import ask of the session: every record to export, the backup
// operations, the import of this app's backups (BackupImportOperations) and the migration
// operations that take another app's export. The settings page's operations provide it; tests
// use fakes.
class BackupTransferOperations : public BackupImportOperations
{
public:
    // Every decrypted record, archived ones included.
    virtual QList<TotpRecord> allRecords() const = 0;
    // The backup operations with their file dialogs shown over the window of `context`.
    virtual BackupRestoreService& backups(QWidget* context) = 0;
    virtual MigrationOperations& migration() = 0;
};
