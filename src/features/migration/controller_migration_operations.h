#pragma once

#include "features/device/device_services.h"
#include "features/migration/migration_operations.h"
#include "widgets/overlay_file_dialogs.h"

#include <QPointer>

class SessionController;

// The migration flows on the session: its records, its import, the in-window file dialogs
// and the QR scanner page over the device services.
class ControllerMigrationOperations : public MigrationOperations
{
public:
    ControllerMigrationOperations(SessionController* controller, const DeviceServices& devices);

    QList<TotpRecord> existingRecords() const override;
    QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge) override;
    FileDialogs& fileDialogs(QWidget* context) override;
    QCoro::Task<std::optional<QString>> scanQrCode(QWidget* context) override;

private:
    QPointer<SessionController> _controller;
    DeviceServices _devices;
    OverlayFileDialogs _dialogs;
};
