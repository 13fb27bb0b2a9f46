/*
 * Stands in for the settings page's operations with plain public fields: a test sets the state,
 * the getters return it, and the setters store the new value and emit changed. Counters and call
 * lists show afterwards what was asked for, and the fail flags make refresh or import throw. The
 * nested migration object works on the same records, dialogs and import log as its owner, so both
 * routes can be checked in one place.
 */
#pragma once

#include "core/services/backup/backup_restore_service.h"
#include "core/services/backup/rescue_backup_service.h"
#include "features/growth/feedback_operations.h"
#include "features/migration/migration_operations.h"
#include "features/settings/settings_operations.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_quick_fill_operations.h"

#include <QPair>
#include <stdexcept>

// The session as the settings page sees it, set by the test; every call is recorded. The
// backup operations are the real ones behind a fake picker and save dialog.
class FakeSettingsOperations : public SettingsOperations
{
public:
    // Holds a reference to the fake that contains it, so it reads the owner's current records on
    // each call instead of a copy.
    class Migration : public MigrationOperations
    {
    public:
        explicit Migration(FakeSettingsOperations& owner) : _owner(owner) {}
        QList<TotpRecord> existingRecords() const override { return _owner.records; }
        QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge) override
        {
            // Goes through the owner's import, so a migration import obeys failImport and lands in
            // the same imports list.
            auto task = _owner.importBackupRecords(std::move(records), merge);
            co_return co_await std::move(task);
        }
        FileDialogs& fileDialogs(QWidget*) override { return _owner.dialogs; }
        // Answers at once with no result, without opening a scanner.
        QCoro::Task<std::optional<QString>> scanQrCode(QWidget*) override { co_return std::nullopt; }

    private:
        FakeSettingsOperations& _owner;
    };

    class Feedback : public FeedbackOperations
    {
    public:
        QString initialContact() const override { return {}; }
        // Accepts the feedback and drops it; nothing is recorded.
        QCoro::Task<void> submitFeedback(QString, QString, QString, QString) override { co_return; }
    };

    std::optional<AuthUser> signedIn;
    bool offline = false;
    bool syncing = false;
    bool vaultLocked = false;
    SessionThemeMode theme = SessionThemeMode::system;
    std::optional<QString> language;
    AppOrientationMode orientation = AppOrientationMode::system;
    QList<TotpRecord> records;
    std::optional<QString> sync;
    std::optional<QString> error;
    // While set, each refresh or import throws; the flags are not cleared after a failure.
    bool failRefresh = false;
    bool failImport = false;

    // One entry per import that succeeded: the records given and the merge flag.
    QList<QPair<QList<TotpRecord>, bool>> imports;
    QList<std::optional<QString>> localeCalls;
    int vaultLocks = 0;
    int logouts = 0;
    int refreshes = 0;

    FakeFileDialogs dialogs;
    // Members are initialised in the order they are declared, so dialogs must stay above this
    // service, which is built from it.
    BackupRestoreService backupService{dialogs, RescueBackupService::instance()};
    Migration migrationOperations{*this};
    Feedback feedbackOperations;
    FakeQuickFillOperations quickFillOperations;

    // Builds a user for signedIn. The id is always 7, so tests that need two distinct users must
    // change it themselves.
    static AuthUser user(const QString& username, std::optional<QString> phone = std::nullopt, bool encrypted = false)
    {
        AuthUser u;
        u.id = 7;
        u.username = username;
        u.phone = std::move(phone);
        u.isVaultEncrypted = encrypted;
        return u;
    }

    std::optional<AuthUser> user() const override { return signedIn; }
    bool isOffline() const override { return offline; }
    bool isSyncing() const override { return syncing; }
    bool isVaultLocked() const override { return vaultLocked; }
    SessionThemeMode themeMode() const override { return theme; }
    std::optional<QString> locale() const override { return language; }
    AppOrientationMode orientationMode() const override { return orientation; }
    RecordCounts recordCounts() const override
    {
        RecordCounts counts;
        // The conditional picks which counter to raise. Three records with one archived give 2
        // active and 1 archived.
        for (const TotpRecord& record : records)
            ++(record.isArchived() ? counts.archived : counts.active);
        return counts;
    }
    QList<TotpRecord> allRecords() const override { return records; }
    QList<TotpRecord> activeRecords() const override
    {
        QList<TotpRecord> active;
        for (const TotpRecord& record : records)
            if (!record.isArchived())
                active.append(record);
        return active;
    }

    QCoro::Task<void> setThemeMode(SessionThemeMode mode) override
    {
        // The value is set before the signal, so a slot that reads the getter sees the new one.
        // QCoro tasks start running when called, so this happens even before the caller awaits.
        theme = mode;
        emit changed();
        co_return;
    }
    QCoro::Task<void> setLocale(std::optional<QString> code) override
    {
        localeCalls.append(code);
        language = code;
        emit changed();
        co_return;
    }
    QCoro::Task<void> setOrientationMode(AppOrientationMode mode) override
    {
        orientation = mode;
        emit changed();
        co_return;
    }
    void lockVault() override
    {
        // Counts every call, even when the vault is already locked. No method here unlocks it; a
        // test resets vaultLocked.
        ++vaultLocks;
        vaultLocked = true;
        emit changed();
    }
    QCoro::Task<void> refreshRecords() override
    {
        // Counted before the possible throw, so failed refreshes are included, unlike failed
        // imports.
        ++refreshes;
        if (failRefresh)
            throw std::runtime_error("offline");
        co_return;
    }
    std::optional<QString> syncMessage() const override { return sync; }
    // Does not emit changed, unlike the setters above.
    void clearSyncMessage() override { sync.reset(); }
    std::optional<QString> errorMessage() const override { return error; }
    QCoro::Task<int> importBackupRecords(QList<TotpRecord> incoming, bool merge) override
    {
        // Throws before anything is recorded; the awaiting caller receives the exception.
        if (failImport)
            throw std::runtime_error("store full");
        imports.append({incoming, merge});
        // Reports every incoming record as imported, whatever merge says. The records field stays
        // as it was, so a test that expects new records must add them.
        co_return int(incoming.size());
    }
    QCoro::Task<void> logout() override
    {
        ++logouts;
        // Only the user is cleared; records, lock state and messages stay as the test set them.
        signedIn.reset();
        emit changed();
        co_return;
    }
    BackupRestoreService& backups(QWidget*) override { return backupService; }
    MigrationOperations& migration() override { return migrationOperations; }
    FeedbackOperations* feedback() override { return &feedbackOperations; }
    QuickFillOperations* quickFill() override { return &quickFillOperations; }
    std::shared_ptr<ApiClient> apiClient() const override { return nullptr; }
};
