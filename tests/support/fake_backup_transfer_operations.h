/*
 * Stands in for the session during backup export and import, so a test can set the records, choose
 * whether an import fails and see what was imported. The settings side and the nested migration
 * side end in the same importBackupRecords() and share one set of dialogs, so their calls land in
 * one record. Imports are only noted; records stays as the test set it.
 */
#pragma once

#include "core/services/backup/backup_restore_service.h"
#include "core/services/backup/rescue_backup_service.h"
#include "features/migration/migration_operations.h"
#include "features/settings/backup_transfer_operations.h"
#include "support/fake_file_dialogs.h"

#include <QPair>
#include <stdexcept>

// The session as the backup export and import see it: the records the test set, imports
// recorded. The backup operations are the real ones behind a fake picker and save dialog.
class FakeBackupTransferOperations : public BackupTransferOperations
{
public:
    class Migration : public MigrationOperations
    {
    public:
        explicit Migration(FakeBackupTransferOperations& owner) : _owner(owner) {}
        QList<TotpRecord> existingRecords() const override { return _owner.records; }
        QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge) override
        {
            // Passes through the owner, so failImport and the imports list apply to this path as
            // well.
            auto task = _owner.importBackupRecords(std::move(records), merge);
            co_return co_await std::move(task);
        }
        FileDialogs& fileDialogs(QWidget*) override { return _owner.dialogs; }
        QCoro::Task<std::optional<QString>> scanQrCode(QWidget*) override { co_return std::nullopt; }

    private:
        FakeBackupTransferOperations& _owner;
    };

    QList<TotpRecord> records;
    bool failImport = false;
    QList<QPair<QList<TotpRecord>, bool>> imports;

    FakeFileDialogs dialogs;
    // Built from dialogs, which therefore has to be declared above it.
    BackupRestoreService backupService{dialogs, RescueBackupService::instance()};
    Migration migrationOperations{*this};

    QList<TotpRecord> allRecords() const override { return records; }
    BackupRestoreService& backups(QWidget*) override { return backupService; }
    MigrationOperations& migration() override { return migrationOperations; }
    QCoro::Task<int> importBackupRecords(QList<TotpRecord> incoming, bool merge) override
    {
        // The exception is kept in the task and surfaces where the caller awaits it. A failed
        // import is not recorded.
        if (failImport)
            throw std::runtime_error("store full");
        imports.append({incoming, merge});
        co_return int(incoming.size());
    }
};
