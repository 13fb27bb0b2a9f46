#pragma once

#include "core/models/totp_record.h"
#include "features/session/session_controller.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <optional>

class ApiClient;
class EmptyVaultGuideOperations;
class FeedbackOperations;
class QuickFillOperations;
class MigrationOperations;
class RescuePromptOperations;
class QWidget;

// What the home screen needs of the session: its flags and records, the record operations,
// the manual sync, the unlock dialog and the log-out. It signals every change.
class HomeOperations : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isSignedIn() const = 0;
    // Signed in, the account's vault end-to-end encrypted and its key not held.
    virtual bool isVaultLocked() const = 0;
    virtual bool isBusy() const = 0;
    virtual bool isSyncing() const = 0;
    virtual bool isOffline() const = 0;
    virtual int pendingSyncCount() const = 0;
    virtual bool isZh() const = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    // The one-shot sync message; taking it clears it.
    virtual std::optional<QString> takeSyncMessage() = 0;

    virtual QList<TotpRecord> activeRecords() const = 0;
    // Every decrypted record, archived ones too.
    virtual QList<TotpRecord> allRecords() const = 0;

    virtual QCoro::Task<void> saveRecord(TotpRecord record) = 0;
    virtual QCoro::Task<void> deleteRecord(qint64 id) = 0;
    virtual QCoro::Task<void> archiveRecord(qint64 id) = 0;
    virtual QCoro::Task<void> unarchiveRecord(qint64 id) = 0;
    virtual QCoro::Task<void> toggleFavoriteRecord(qint64 id) = 0;
    virtual QCoro::Task<void> renameFolder(QString oldName, QString newName) = 0;
    virtual QCoro::Task<void> refreshRecords() = 0;
    virtual QCoro::Task<void> logout() = 0;
    // The unlock dialog; true after an unlock or reset.
    virtual QCoro::Task<bool> unlockVault(QWidget* context, bool recoveryMode) = 0;
    // The cold-start rescue check (the session decides whether there is anything to offer);
    // true when the rescue prompt is to be shown now.
    virtual QCoro::Task<bool> checkRescueBackup(std::function<bool()> stillShown) = 0;

    // Puts a secret (code, password) on the clipboard the sensitive way; true when it landed.
    virtual QCoro::Task<bool> copySensitive(QString text) = 0;
    // A message for the crash reports, sent only where crash reporting is configured. The
    // caller removes every secret first.
    virtual void reportCaptureFailure(QString message) { Q_UNUSED(message); }

    // What the empty-vault guide's imports and restore run on.
    virtual EmptyVaultGuideOperations& guideOperations() = 0;

    // The API client the start-up services use (the updater); null without a session.
    virtual std::shared_ptr<ApiClient> apiClient() const { return nullptr; }
    // What the review prompt's feedback choice sends through; null without a session.
    virtual FeedbackOperations* feedbackOperations() { return nullptr; }
    // What the quick-fill palette opened from the home runs on; none where it cannot open.
    virtual QuickFillOperations* quickFillOperations() { return nullptr; }
    // What the migration sheet runs on; null where it is not offered.
    virtual MigrationOperations* migrationOperations() { return nullptr; }
    // What the cold-start rescue prompt runs on; null where it is not offered.
    virtual RescuePromptOperations* rescuePromptOperations() { return nullptr; }

    // The controller behind, for the views that take it whole; null in tests with a fake.
    virtual SessionController* controller() const { return nullptr; }

signals:
    void changed();
};
