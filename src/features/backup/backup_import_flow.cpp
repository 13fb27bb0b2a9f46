#include "features/backup/backup_import_flow.h"

#include "core/localization/app_localizations.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/error_text.h"
#include "core/utils/import/import_worker.h"
#include "features/backup/backup_import_operations.h"
#include "features/backup/device_bound_import_confirm_dialog.h"
#include "features/backup/import_password_dialog.h"
#include "widgets/app_toast.h"
#include "widgets/file_reading_dialog.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>

namespace {
// What the password dialog's check found: the opened text, or the failure that no other
// password would mend, reported once the dialog has closed.
struct OpenAttempt
{
    std::optional<QString> plaintext;
    std::exception_ptr failure;
};

// Opens the file with a typed password on the import worker (a large file takes a while to
// decrypt); the reason to show when that password did not open it. The arguments are kept in
// the coroutine: the dialog that asked may close before the worker is done.
QCoro::Task<std::optional<QString>> tryPassword(std::shared_ptr<OpenAttempt> attempt, QString content, QString password)
{
    struct Tried
    {
        std::optional<QString> plaintext;
        std::optional<QString> refusal;
        std::exception_ptr failure;
    };
    auto open = ImportWorker::run([content, password] {
        Tried tried;
        try {
            tried.plaintext = BackupRestoreService::decryptData(content, password);
        } catch (const std::exception&) {
            // A file of no encrypted form fails whatever is typed: the dialog closes and the
            // reason follows as the import's failure.
            if (BackupRestoreService::hasEncryptedForm(content))
                tried.refusal = ErrorText::of(std::current_exception());
            else
                tried.failure = std::current_exception();
        }
        return tried;
    });
    Tried tried = co_await std::move(open);
    attempt->plaintext = std::move(tried.plaintext);
    attempt->failure = tried.failure;
    co_return tried.refusal;
}
} // namespace

QCoro::Task<int> BackupImportFlow::run(QWidget* context, InspectedBackup file, BackupImportOperations* operations)
{
    QPointer<QWidget> self(context);
    try {
        std::optional<ImportConfig> config;
        BackupPayload payload;
        if (file.isDeviceBound) {
            auto confirm =
                DeviceBoundImportConfirmDialog::show(context, file.fileName, int(file.payload.records.size()));
            config = co_await std::move(confirm);
            payload = file.payload;
        } else {
            auto attempt = std::make_shared<OpenAttempt>();
            auto check = [attempt, content = file.content](const ImportConfig& answer) {
                return tryPassword(attempt, content, answer.password);
            };
            auto ask = ImportPasswordDialog::show(context, std::move(check));
            config = co_await std::move(ask);
            if (self && config) {
                if (attempt->failure)
                    std::rethrow_exception(attempt->failure);
                // A backup of a million records takes seconds to parse: off the UI thread.
                FileReadingDialog::Reading reading = FileReadingDialog::open(context, file.fileName);
                // Cancel stops the parse itself: the worker is free for the next import at once.
                auto parse = ImportWorker::run(
                    ImportCancel(reading.closedFlag()),
                    [plaintext = std::move(attempt->plaintext).value_or(QString())](const ImportCancel& cancel) {
                        return BackupRestoreService::parsePayloadJson(plaintext, cancel);
                    });
                std::optional<BackupPayload> parsed = co_await std::move(parse);
                if (!self || !parsed || reading.cancelled())
                    co_return 0;
                payload = std::move(*parsed);
            }
        }
        if (!self || !config)
            co_return 0;
        auto import = operations->importBackupRecords(payload.records, config->merge);
        const int imported = co_await std::move(import);
        if (self) {
            const AppLocalizations texts = AppLocalizations::of(self);
            AppToast::showSuccess(
                self, config->merge ? texts.mergeImportedSuccess(imported) : texts.overwriteImportedSuccess(imported));
        }
        co_return imported;
    } catch (...) {
        if (self)
            AppToast::showError(
                self, AppLocalizations::of(self).importFailedWithReason(ErrorText::of(std::current_exception())));
    }
    co_return 0;
}
