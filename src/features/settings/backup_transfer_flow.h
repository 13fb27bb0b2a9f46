#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QRectF>
#include <optional>

class BackupTransferOperations;
class QWidget;

// The backup export and import of the settings page. The export asks for the format, then for
// an encrypted backup's password or a confirmation of the plain CSV, saves the file and says
// where; the import picks a file, hands another app's export to the migration preview and opens
// this app's backups (BackupImportFlow). Its dialogs and toasts show over `view`, and it ends
// with it. It also opens the migration sheet for another app's export. The operations stay the caller's and outlive it.
class BackupTransferFlow : public QObject
{
    Q_OBJECT
public:
    BackupTransferFlow(BackupTransferOperations* operations, QWidget* view);

    QCoro::Task<void> handleExportBackup();
    QCoro::Task<void> exportEncryptedBackup();
    QCoro::Task<void> exportPlaintextCsv();
    QCoro::Task<void> handleImportBackup();
    // The migration sheet: another app's export or QR codes.
    QCoro::Task<void> handleImportFromThirdParty();

private:
    // The share-sheet anchor: the view in global coordinates, none when not laid out.
    std::optional<QRectF> anchor() const;
    void showSavedToast(const QString& text, const QString& path);

    BackupTransferOperations* _operations;
    QWidget* _view;
};
