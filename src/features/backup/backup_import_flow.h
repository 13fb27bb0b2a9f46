#pragma once

#include "core/models/inspected_backup.h"

#include <QCoro/QCoroTask>

class BackupImportOperations;
class QWidget;

// The import of a picked backup file of this app, shared by the settings page and the empty
// home: a file this device opened is only confirmed, any other asks for its password and is
// opened while the dialog is open (a wrong password keeps it open, the file still chosen);
// then the records are imported and the outcome is shown as a toast over `context` while it
// is still there.
class BackupImportFlow
{
public:
    // The number of records imported; 0 when the user cancelled or the import failed.
    static QCoro::Task<int> run(QWidget* context, InspectedBackup file, BackupImportOperations* operations);
};
