#pragma once

#include "core/models/auth_user.h"
#include "core/models/totp_record.h"
#include "core/services/platform/app_orientation_mode.h"
#include "features/security/app_lock_settings_operations.h"
#include "features/session/session_controller.h"
#include "features/settings/appearance_settings_operations.h"
#include "features/settings/backup_transfer_operations.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>

class ApiClient;
class FeedbackOperations;
class QWidget;
class QuickFillOperations;

// What the settings page needs of the session: the state it shows at every redraw, the manual
// sync and the sign-out, the operations of its flows (AppLockSettingsOperations: the user, the
// vault lock; BackupTransferOperations: the records, the backups, the migration;
// AppearanceSettingsOperations: the display settings), and the operations of the dialogs it
// opens. It signals every change of the session. ControllerSettingsOperations is the app's;
// tests use a fake.
class SettingsOperations : public QObject,
                           public AppLockSettingsOperations,
                           public BackupTransferOperations,
                           public AppearanceSettingsOperations
{
    Q_OBJECT
public:
    using QObject::QObject;

    struct RecordCounts
    {
        int active = 0;
        int archived = 0;
    };

    virtual bool isOffline() const = 0;
    virtual bool isSyncing() const = 0;
    // Kept by the session as records come and go; no walk over the records.
    virtual RecordCounts recordCounts() const = 0;
    virtual QList<TotpRecord> activeRecords() const = 0;

    // The manual sync; failures pass to the caller, their text stays in errorMessage().
    virtual QCoro::Task<void> refreshRecords() = 0;
    virtual std::optional<QString> syncMessage() const = 0;
    virtual void clearSyncMessage() = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    // Signs out locally also when the server cannot be reached.
    virtual QCoro::Task<void> logout() = 0;

    // Operations of the dialogs the page opens; they stay owned by this object (the migration
    // operations too).
    virtual FeedbackOperations* feedback() = 0;
    virtual QuickFillOperations* quickFill() = 0;
    // The session's server client (the update check).
    virtual std::shared_ptr<ApiClient> apiClient() const = 0;

signals:
    void changed();
};
