#include "features/backup/backup_import_flow.h"

#include "core/localization/app_localizations.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/error_text.h"
#include "features/backup/backup_import_operations.h"
#include "features/backup/device_bound_import_confirm_dialog.h"
#include "features/backup/import_password_dialog.h"
#include "widgets/app_toast.h"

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
            const QString content = file.content;
            auto check = [attempt, content](const ImportConfig& answer) -> std::optional<QString> {
                try {
                    attempt->plaintext = BackupRestoreService::decryptData(content, answer.password);
                } catch (const std::exception&) {
                    // A file of no encrypted form fails whatever is typed: the dialog closes and
                    // the reason follows as the import's failure.
                    if (!BackupRestoreService::hasEncryptedForm(content)) {
                        attempt->failure = std::current_exception();
                        return std::nullopt;
                    }
                    return ErrorText::of(std::current_exception());
                }
                return std::nullopt;
            };
            auto ask = ImportPasswordDialog::show(context, std::move(check));
            config = co_await std::move(ask);
            if (config) {
                if (attempt->failure)
                    std::rethrow_exception(attempt->failure);
                payload = BackupRestoreService::parsePayloadJson(attempt->plaintext.value_or(QString()));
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
