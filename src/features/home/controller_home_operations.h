/*
 * Joins the home view's interface and that of its flows in one object over the session controller.
 * The state getters can be called at any time, even after the session is gone, while the tasks
 * that need the session then fail with an exception. The operations for records, guide, feedback,
 * quick fill, migration and the rescue prompt are members lent out by reference or pointer, so no
 * receiver may keep them longer than this object lives.
 */
#pragma once

#include "features/backup/controller_rescue_prompt_operations.h"
#include "features/device/device_services.h"
#include "features/growth/controller_feedback_operations.h"
#include "features/home/controller_empty_vault_guide_operations.h"
#include "features/home/home_flow_operations.h"
#include "features/home/home_operations.h"
#include "features/migration/controller_migration_operations.h"
#include "features/quickfill/controller_quick_fill_operations.h"
#include "features/records/controller_record_operations.h"

#include <QPointer>

class SessionController;

// The home screen's operations, the view's and its flows', on the session controller.
class ControllerHomeOperations : public HomeOperations, public HomeFlowOperations
{
    Q_OBJECT
public:
    // The record, quick-fill and guide operations take what they use of `devices`.
    ControllerHomeOperations(SessionController& controller, const DeviceServices& devices, QObject* parent = nullptr);

    bool isSignedIn() const override;
    bool isVaultLocked() const override;
    bool hasSignedOutSealedRecords() const override;
    int sealedRecordCount() const override;
    int keptForOtherAccountsCount() const override;
    int sealedForOtherAccountsCount() const override;
    int devicesOwnKeptApartCount() const override;
    bool isBusy() const override;
    bool isSyncing() const override;
    bool isOffline() const override;
    int pendingSyncCount() const override;
    bool isZh() const override;
    // Not a plain getter: it also clears the message in the session, so a single caller should
    // show what it returns.
    std::optional<QString> takeSyncMessage() override;
    QList<TotpRecord> activeRecords() const override;
    QList<TotpRecord> allRecords() const override;
    QCoro::Task<void> renameFolder(QString oldName, QString newName) override;
    QCoro::Task<void> refreshRecords() override;
    QCoro::Task<void> logout() override;
    QCoro::Task<bool> unlockVault(QWidget* context, bool recoveryMode) override;
    // True when the session found the prompt due; opening it is then left to the caller.
    // `stillShown` is handed on to the session.
    QCoro::Task<bool> checkRescueBackup(std::function<bool()> stillShown) override;
    EmptyVaultGuideOperations& guideOperations() override { return _guide; }
    QuickFillOperations* quickFillOperations() override { return &_quickFill; }
    MigrationOperations* migrationOperations() override { return &_migration; }
    RescuePromptOperations* rescuePromptOperations() override { return &_rescuePrompt; }
    // The object itself, through its second base class.
    HomeFlowOperations& flowOperations() override { return *this; }
    RecordOperations& recordOperations() override { return _records; }
    FeedbackOperations* feedbackOperations() override { return &_feedback; }
    void reportCaptureFailure(QString message) override;

private:
    // Throws std::runtime_error when the controller is gone, so getters that must not fail test
    // _controller instead.
    SessionController& session() const;

    // Not owned; it becomes null by itself when the controller is destroyed.
    QPointer<SessionController> _controller;
    ControllerRecordOperations _records;
    // Holds a migration operations object of its own, separate from _migration below.
    ControllerEmptyVaultGuideOperations _guide;
    ControllerFeedbackOperations _feedback;
    ControllerQuickFillOperations _quickFill;
    ControllerMigrationOperations _migration;
    ControllerRescuePromptOperations _rescuePrompt;
};
