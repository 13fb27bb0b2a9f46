#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class FileDialogs;
class QWidget;

// What the migration sheet and the batch preview ask of the app. ControllerMigrationOperations
// is the app's; tests use a fake.
class MigrationOperations
{
public:
    virtual ~MigrationOperations() = default;

    // The vault's records, for the duplicate marks.
    virtual QList<TotpRecord> existingRecords() const = 0;
    // The number of records added; failures pass to the caller.
    virtual QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge) = 0;
    // The picker and save dialog, shown over the window of `context`.
    virtual FileDialogs& fileDialogs(QWidget* context) = 0;
    // The text of the first QR code read, none when the user left the scanner; throws when
    // no scanner can be started.
    virtual QCoro::Task<std::optional<QString>> scanQrCode(QWidget* context) = 0;
};
