/*
 * Answers the settings page by passing its reads and commands to the session controller, which it
 * does not own and may outlive. Once the controller is gone, plain reads fall back to neutral
 * values, while commands that return a task go through session() and fail. The backup service, its
 * file dialogs and the migration operations are built with the object; the feedback and quick-fill
 * operations are made on first request and then kept. The controller's change signal is passed on
 * as this object's own.
 */
#include "features/settings/controller_settings_operations.h"

#include "core/services/backup/backup_restore_service.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "features/growth/controller_feedback_operations.h"
#include "features/migration/controller_migration_operations.h"
#include "features/quickfill/controller_quick_fill_operations.h"
#include "features/session/session_controller.h"
#include "widgets/overlay_file_dialogs.h"

#include <stdexcept>

ControllerSettingsOperations::ControllerSettingsOperations(SessionController& controller, const DeviceServices& devices,
                                                           QObject* parent)
    : SettingsOperations(parent), _controller(&controller), _devices(devices),
      _dialogs(std::make_unique<OverlayFileDialogs>()),
      _backups(std::make_unique<BackupRestoreService>(*_dialogs, devices.rescueBackup)),
      _migration(std::make_unique<ControllerMigrationOperations>(&controller, devices))
{
    connect(&controller, &SessionController::changed, this, &SettingsOperations::changed);
}

// Defined here because deleting the helpers held by unique_ptr needs their complete types, which
// the header only forward-declares.
ControllerSettingsOperations::~ControllerSettingsOperations() = default;

// Throws when the controller is gone. Its callers are coroutines, so the exception reaches whoever
// awaits the returned task and does not leave the call itself.
SessionController& ControllerSettingsOperations::session() const
{
    if (!_controller)
        throw std::runtime_error("session closed");
    return *_controller;
}

std::optional<AuthUser> ControllerSettingsOperations::user() const
{
    return _controller ? _controller->user() : std::nullopt;
}

// A closed session counts as offline, whereas isSyncing() and isVaultLocked() answer false for it.
bool ControllerSettingsOperations::isOffline() const
{
    return _controller ? _controller->isOffline() : true;
}

bool ControllerSettingsOperations::isSyncing() const
{
    return _controller && _controller->isSyncing();
}

bool ControllerSettingsOperations::isVaultLocked() const
{
    return _controller && _controller->isVaultLocked();
}

SessionThemeMode ControllerSettingsOperations::themeMode() const
{
    return _controller ? _controller->themeMode() : SessionThemeMode::system;
}

std::optional<QString> ControllerSettingsOperations::locale() const
{
    return _controller ? _controller->locale() : std::nullopt;
}

AppOrientationMode ControllerSettingsOperations::orientationMode() const
{
    return _controller ? _controller->orientationMode() : AppOrientationMode::system;
}

SettingsOperations::RecordCounts ControllerSettingsOperations::recordCounts() const
{
    RecordCounts counts;
    // Without a session the counts are returned as constructed.
    if (!_controller)
        return counts;
    // Kept by the record store as records come and go: the page redraws at every change of the
    // session, and a walk over ten thousand records each time shows.
    const VaultSyncCoordinator& records = _controller->syncCoordinator();
    counts.archived = records.archivedRecordCount();
    // Derived from the total, so the archived count must be set first: 10 records with 3 archived
    // leave 7 active.
    counts.active = records.recordCount() - counts.archived;
    return counts;
}

QList<TotpRecord> ControllerSettingsOperations::allRecords() const
{
    return _controller ? _controller->records() : QList<TotpRecord>();
}

QList<TotpRecord> ControllerSettingsOperations::activeRecords() const
{
    return _controller ? _controller->activeRecords() : QList<TotpRecord>();
}

QCoro::Task<void> ControllerSettingsOperations::setThemeMode(SessionThemeMode mode)
{
    // A QCoro task starts running when it is called, so the change is already under way before the
    // await below; the other forwarding coroutines work the same way.
    auto task = session().setThemeMode(mode);
    co_await std::move(task);
}

QCoro::Task<void> ControllerSettingsOperations::setLocale(std::optional<QString> languageCode)
{
    auto task = session().setLocale(std::move(languageCode));
    co_await std::move(task);
}

QCoro::Task<void> ControllerSettingsOperations::setOrientationMode(AppOrientationMode mode)
{
    auto task = session().setOrientationMode(mode);
    co_await std::move(task);
}

// Without a session this does nothing, unlike the commands above, which throw.
void ControllerSettingsOperations::lockVault()
{
    if (_controller)
        _controller->lockVault();
}

QCoro::Task<void> ControllerSettingsOperations::refreshRecords()
{
    auto task = session().refreshRecords();
    co_await std::move(task);
}

std::optional<QString> ControllerSettingsOperations::syncMessage() const
{
    return _controller ? _controller->syncMessage() : std::nullopt;
}

void ControllerSettingsOperations::clearSyncMessage()
{
    if (_controller)
        _controller->clearSyncMessage();
}

std::optional<QString> ControllerSettingsOperations::errorMessage() const
{
    return _controller ? _controller->errorMessage() : std::nullopt;
}

// The list is taken by value, so the coroutine owns it before handing it on. The number returned
// is the controller's own.
QCoro::Task<int> ControllerSettingsOperations::importBackupRecords(QList<TotpRecord> records, bool merge)
{
    auto task = session().importBackupRecords(std::move(records), merge);
    co_return co_await std::move(task);
}

QCoro::Task<void> ControllerSettingsOperations::logout()
{
    auto task = session().logout();
    co_await std::move(task);
}

BackupRestoreService& ControllerSettingsOperations::backups(QWidget* context)
{
    // All callers share one dialogs object, so the latest context wins. Call backups() again for
    // another window instead of keeping the reference from an earlier call.
    _dialogs->setContext(context);
    return *_backups;
}

MigrationOperations& ControllerSettingsOperations::migration()
{
    return *_migration;
}

FeedbackOperations* ControllerSettingsOperations::feedback()
{
    // Null only if the session was already gone at the first request; once made, the same object
    // is returned even after the controller goes.
    if (!_feedback && _controller)
        _feedback = new ControllerFeedbackOperations(_controller, this);
    return _feedback;
}

QuickFillOperations* ControllerSettingsOperations::quickFill()
{
    // The check also protects the dereference below, since the constructor is given the controller
    // itself and not a guarded pointer.
    if (!_quickFill && _controller)
        _quickFill = new ControllerQuickFillOperations(*_controller, _devices.clipboard, _devices.autofill, this);
    return _quickFill;
}

std::shared_ptr<ApiClient> ControllerSettingsOperations::apiClient() const
{
    return _controller ? _controller->apiClient() : nullptr;
}
