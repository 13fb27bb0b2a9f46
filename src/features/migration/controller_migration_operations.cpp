/*
 * Forwards the migration flows' requests to the session controller, the overlay file dialogs and
 * the scanner page. The controller is held through a QPointer, so after its destruction existing
 * records read as empty and an import returns 0.
 */
#include "features/migration/controller_migration_operations.h"

#include "features/scanner/qr_scanner_screen.h"
#include "features/session/session_controller.h"

ControllerMigrationOperations::ControllerMigrationOperations(SessionController* controller,
                                                             const DeviceServices& devices)
    : _controller(controller), _devices(devices)
{
}

QList<TotpRecord> ControllerMigrationOperations::existingRecords() const
{
    return _controller ? _controller->records() : QList<TotpRecord>();
}

QCoro::Task<int> ControllerMigrationOperations::importBackupRecords(QList<TotpRecord> records, bool merge)
{
    if (!_controller)
        co_return 0;
    auto import = _controller->importBackupRecords(std::move(records), merge);
    co_return co_await std::move(import);
}

FileDialogs& ControllerMigrationOperations::fileDialogs(QWidget* context)
{
    // One dialogs object serves all callers, so the context is set again on each call, before the
    // reference is handed out.
    _dialogs.setContext(context);
    return _dialogs;
}

QCoro::Task<std::optional<QString>> ControllerMigrationOperations::scanQrCode(QWidget* context)
{
    auto scan = QrScannerScreen::scan(context, _devices);
    co_return co_await std::move(scan);
}
