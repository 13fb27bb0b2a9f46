/*
 * Carries out the empty vault guide's requests with the migration sheet, the backup service and
 * the session controller. The controller is held by a guarded pointer, and the methods here that
 * call it test it first; a closed session gives false, none or an exception, depending on the
 * method. Picking a backup only reads and inspects the file: restoring or importing its content
 * takes a further call.
 */
#include "features/home/controller_empty_vault_guide_operations.h"

#include "core/services/backup/rescue_backup_service.h"
#include "features/migration/third_party_migration_sheet.h"
#include "features/session/session_controller.h"
#include "widgets/file_reading_dialog.h"

#include <QFileInfo>
#include <QPointer>

#include <stdexcept>

// _backups is built from _dialogs, so _dialogs has to stay declared before it in the class.
ControllerEmptyVaultGuideOperations::ControllerEmptyVaultGuideOperations(SessionController* controller,
                                                                         const DeviceServices& devices)
    : _controller(controller), _migration(controller, devices), _backups(_dialogs, devices.rescueBackup)
{
}

QCoro::Task<int> ControllerEmptyVaultGuideOperations::importFromGoogleAuthenticatorQr(QWidget* context)
{
    auto flow = ThirdPartyMigrationSheet::importFromGoogleAuthenticatorQr(context, &_migration);
    co_return co_await std::move(flow);
}

QCoro::Task<int> ControllerEmptyVaultGuideOperations::importFromThirdPartyApps(QWidget* context)
{
    auto flow = ThirdPartyMigrationSheet::show(context, &_migration);
    co_return co_await std::move(flow);
}

QCoro::Task<bool> ControllerEmptyVaultGuideOperations::restoreFromSystemBackupFile()
{
    if (!_controller)
        co_return false;
    auto restore = _controller->restoreFromSystemBackupFile();
    co_return co_await std::move(restore);
}

QCoro::Task<std::optional<InspectedBackup>> ControllerEmptyVaultGuideOperations::pickBackupFile(QWidget* context)
{
    QPointer<QWidget> guard(context);
    // The backup service's pick call takes no widget, so the window for the file dialog has to be
    // set on _dialogs beforehand.
    _dialogs.setContext(context);
    auto pick = _backups.pickBackupFile();
    const std::optional<QString> path = co_await std::move(pick);
    if (!guard || !path)
        co_return std::nullopt;
    // Read off the UI thread with the reading shown; a reading the user left picks nothing.
    FileReadingDialog::Reading reading = FileReadingDialog::open(context, QFileInfo(*path).fileName());
    std::optional<InspectedBackup> inspected;
    try {
        // The inspection is given the reading dialog's closed flag, which ties its cancellation to
        // the user leaving that dialog.
        auto inspect = _backups.inspectBackup(*path, ImportCancel(reading.closedFlag()));
        inspected = co_await std::move(inspect);
    } catch (...) {
        // An error that arrives after the user left the reading, or after the context is gone,
        // counts as a cancelled pick. Any other error goes on to the caller, which has the text to
        // show.
        if (!guard || reading.cancelled())
            co_return std::nullopt;
        throw;
    }
    // The inspection may still finish after the dialog was left, so a complete result is dropped
    // here too.
    if (!guard || reading.cancelled())
        co_return std::nullopt;
    co_return inspected;
}

QCoro::Task<std::optional<bool>> ControllerEmptyVaultGuideOperations::restoreFromRescueFile(QString text)
{
    // The caller reads none as "not a rescue copy" and goes on to try the file as a backup.
    if (!_controller)
        co_return std::nullopt;
    auto restore = _controller->restoreFromRescueFile(std::move(text));
    co_return co_await std::move(restore);
}

QCoro::Task<int> ControllerEmptyVaultGuideOperations::importBackupRecords(QList<TotpRecord> records, bool merge)
{
    // Returning 0 would look like an import that brought no records, so a closed session is
    // reported as an exception.
    if (!_controller)
        throw std::runtime_error("session closed");
    auto import = _controller->importBackupRecords(std::move(records), merge);
    co_return co_await std::move(import);
}
