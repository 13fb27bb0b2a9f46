/*
 * Carries backup export and import from the first dialog to the closing toast. Export asks for a
 * format, then runs either the encrypted path, which needs a password dialog, or the CSV path,
 * which needs a confirmed warning. Import reads the picked file, runs format detection on a
 * worker, and sends the content to the migration preview or to this app's own restore. The view
 * can disappear during any wait, so each step checks a guarded pointer before going on; errors in
 * saving or reading become a toast if the view is still there.
 */
#include "features/settings/backup_transfer_flow.h"

#include "core/localization/app_localizations.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/error_text.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/import_worker.h"
#include "core/utils/platform_utils.h"
#include "features/backup/backup_import_flow.h"
#include "features/backup/export_password_dialog.h"
#include "features/migration/third_party_migration_sheet.h"
#include "features/settings/backup_transfer_operations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_fonts.h"
#include "widgets/app_toast.h"
#include "widgets/file_reading_dialog.h"
#include "widgets/icon_square.h"
#include "widgets/list_tile.h"
#include "widgets/overlay_layer.h"
#include "widgets/question_dialog.h"
#include "widgets/sheet_surface.h"
#include "widgets/tile_group.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace {
// The parsers' own guidance (export the other app's vault unencrypted first) is shown as it is.
bool isGuidanceMessage(const QString& message)
{
    // Guidance is recognised by its wording alone, case included. "Please export without a
    // password" would be shown to the user, while "Invalid header" would not. Rewording a parser
    // message can therefore change how the import continues.
    return message.contains(QStringLiteral("请在")) || message.contains(QStringLiteral("Please"))
        || message.contains(QStringLiteral("importing"));
}

// What the detector makes of a picked backup, on the import worker: another app's export,
// the parsers' guidance, or neither (then it may still be one of this app's encrypted backups).
struct Detection
{
    // At most one of the two fields is set, since guidance comes only from a parse that threw.
    // Both empty means not recognised.
    std::optional<DetectedImportResult> detected;
    std::optional<QString> guidance;

    // Touches no widget and works only on its arguments, as it runs on the import worker.
    static Detection of(const QString& content, const QString& fileName, const ImportCancel& cancel)
    {
        Detection detection;
        try {
            detection.detected = ImportFormatDetector::detectAndParse(content, fileName, cancel);
        } catch (const ImportCancel::Cancelled&) {
            // Must come before the catch-all below, which would turn a cancelled parse into an
            // unrecognised file and let the import go on.
            throw;
        } catch (const FormatException& error) {
            // A format error without guidance leaves both fields empty, so the file still gets its
            // chance as an encrypted backup.
            if (isGuidanceMessage(error.message()))
                detection.guidance = error.message();
        } catch (...) {
            // Anything else unrecognised may still be one of this app's encrypted backups.
        }
        return detection;
    }
};

// The results the format sheet is popped with; handleExportBackup() compares against them.
constexpr int exportEncrypted = 0;
constexpr int exportCsv = 1;
} // namespace

BackupTransferFlow::BackupTransferFlow(BackupTransferOperations* operations, QWidget* view)
    : QObject(view), _operations(operations), _view(view)
{
}

// The view's rectangle in screen coordinates, handed to both exports. A view of 800 by 600 whose
// corner is at (100, 50) on the screen gives exactly that rectangle; a view without a size gives
// none.
std::optional<QRectF> BackupTransferFlow::anchor() const
{
    if (_view->width() <= 0 || _view->height() <= 0)
        return std::nullopt;
    return QRectF(_view->mapToGlobal(QPoint(0, 0)), QSizeF(_view->size()));
}

QCoro::Task<void> BackupTransferFlow::handleExportBackup()
{
    if (!_operations)
        co_return;
    // Checked before the sheet opens, so nobody picks a format for an empty export.
    if (_operations->allRecords().isEmpty()) {
        AppToast::showWarning(_view, AppLocalizations::of(_view).noRecordsToExport());
        co_return;
    }
    QPointer<QWidget> self(_view);
    auto sheet = AdaptiveModalSheet::show<int>(
        _view,
        [self]() -> QWidget* {
            const AppLocalizations texts = AppLocalizations::of(self);
            auto* surface = new SheetSurface(true, QStringLiteral("export_format_handle"), 8, QMargins(12, 10, 12, 14));
            surface->setObjectName(QStringLiteral("export_format_sheet"));
            auto* header = new QHBoxLayout;
            header->setContentsMargins(8, 4, 8, 8);
            header->setSpacing(10);
            header->addWidget(new IconSquare(AppIcon::Upload, AppColorRole::Accent, 30, 16));
            auto* title = new QLabel(texts.chooseExportFormat());
            title->setObjectName(QStringLiteral("export_format_title"));
            title->setFont(AppFonts::ui(16, QFont::Bold));
            header->addWidget(title, 1);
            surface->column()->addLayout(header);
            auto* group = new TileGroup;
            auto* encrypted = new ListTile(AppIcon::Lock, AppColorRole::TileCyan);
            encrypted->setObjectName(QStringLiteral("export_format_encrypted"));
            encrypted->setTexts(texts.aesBackupRecommended(), texts.aesBackupSub());
            auto* csv = new ListTile(AppIcon::Table, AppColorRole::Warning);
            csv->setObjectName(QStringLiteral("export_format_csv"));
            csv->setTexts(texts.exportPlaintextCsv(), texts.exportCsvSub());
            group->addTile(encrypted);
            group->addTile(csv);
            surface->column()->addWidget(group);
            // The sheet is both the connection's context and what gets popped: the connection ends
            // with it, and the popped int is what the wait below receives.
            QObject::connect(encrypted, &QAbstractButton::clicked, surface,
                             [surface] { OverlayLayer::pop(surface, exportEncrypted); });
            QObject::connect(csv, &QAbstractButton::clicked, surface,
                             [surface] { OverlayLayer::pop(surface, exportCsv); });
            return surface;
        },
        520);
    // Empty when the sheet was closed without a choice.
    const std::optional<int> format = co_await std::move(sheet);
    if (!self || !format)
        co_return;
    // The export is started but not awaited. A QCoro task runs at once and goes on after its Task
    // object is dropped, so this coroutine ends while the export continues.
    if (*format == exportEncrypted)
        exportEncryptedBackup();
    else
        exportPlaintextCsv();
}

void BackupTransferFlow::showSavedToast(const QString& text, const QString& path)
{
    const AppLocalizations texts = AppLocalizations::of(_view);
    // Off the desktop the toast carries the text alone, with no file name and no button to reveal
    // the file.
    if (!PlatformUtils::isDesktop()) {
        AppToast::showSuccess(_view, text);
        return;
    }
    // Saving to /tmp/a.bin adds "a.bin" as a second line. A path without a file name leaves the
    // text as it is, with no empty line after it.
    const QString fileName = QFileInfo(path).fileName();
    AppToast::showSuccess(_view, fileName.isEmpty() ? text : text + QLatin1Char('\n') + fileName,
                          {.actionLabel = PlatformUtils::isMacOS() ? texts.showInFinder() : texts.openFolder(),
                           .onAction = [path] { PlatformUtils::revealInFileManager(path); }});
}

QCoro::Task<void> BackupTransferFlow::exportEncryptedBackup()
{
    QPointer<QWidget> self(_view);
    auto ask = ExportPasswordDialog::show(_view);
    const std::optional<ExportConfig> config = co_await std::move(ask);
    // As in the other flows, self is tested before the member: the flow is deleted together with
    // its view.
    if (!self || !config || !_operations)
        co_return;
    try {
        // Read after the password dialog closes, so the export holds the records of that moment.
        // The same list supplies the count in the toast, which keeps the two in step.
        const QList<TotpRecord> records = _operations->allRecords();
        auto save =
            _operations->backups(_view).exportBackup(config->password, records, anchor(), config->isDeviceBound);
        const std::optional<QString> path = co_await std::move(save);
        // No path means nothing was saved, and the export ends without a message.
        if (!self || !path)
            co_return;
        const AppLocalizations texts = AppLocalizations::of(_view);
        // The device-bound text has no place for a number, so the count is appended, as in "
        // (12)"; the other text takes the count as an argument.
        const QString text = config->isDeviceBound ? texts.exportSuccessSyncedMirror() + QStringLiteral(" (")
                + QString::number(records.size()) + QLatin1Char(')')
                                                   : texts.exportedRecordsSuccess(int(records.size()));
        showSavedToast(text, *path);
    } catch (...) {
        // The view may have gone while saving. The exception is read inside the handler, the only
        // place where current_exception() still holds it.
        if (self)
            AppToast::showError(
                self, AppLocalizations::of(self).exportFailedWithReason(ErrorText::of(std::current_exception())));
    }
}

QCoro::Task<void> BackupTransferFlow::exportPlaintextCsv()
{
    QPointer<QWidget> self(_view);
    Question warning;
    warning.objectName = QStringLiteral("csv_export_warning");
    warning.icon = AppIcon::WarningTriangle;
    warning.iconRole = AppColorRole::Warning;
    warning.title = [self] { return AppLocalizations::of(self).warning(); };
    warning.message = [self] { return AppLocalizations::of(self).csvExportWarning(); };
    // Cancel answers false and the confirm button true. Closing the question some other way can
    // leave no answer at all.
    warning.answers.append({[self] { return AppLocalizations::of(self).cancel(); },
                            warning.objectName + QStringLiteral("_cancel"), AppButton::Variant::Text, false});
    warning.answers.append({[self] { return AppLocalizations::of(self).iKnowRiskContinueExport(); },
                            warning.objectName + QStringLiteral("_confirm"), AppButton::Variant::Warning, true});
    auto ask = QuestionDialog::ask(_view, std::move(warning));
    const std::optional<bool> goOn = co_await std::move(ask);
    // Comparing the optional with true stops on both false and no answer, so plaintext is written
    // only after an explicit confirmation.
    if (!self || goOn != true || !_operations)
        co_return;
    try {
        const QList<TotpRecord> records = _operations->allRecords();
        auto save = _operations->backups(_view).exportCsv(records, anchor());
        const std::optional<QString> path = co_await std::move(save);
        if (!self || !path)
            co_return;
        showSavedToast(AppLocalizations::of(_view).exportedCsvSuccess(int(records.size())), *path);
    } catch (...) {
        if (self)
            AppToast::showError(
                self, AppLocalizations::of(self).exportCsvFailedWithReason(ErrorText::of(std::current_exception())));
    }
}

QCoro::Task<void> BackupTransferFlow::handleImportFromThirdParty()
{
    if (!_operations)
        co_return;
    // The sheet receives the migration operations and handles the rest of that import; this method
    // only waits for it to end.
    auto show = ThirdPartyMigrationSheet::show(_view, &_operations->migration());
    co_await std::move(show);
}

QCoro::Task<void> BackupTransferFlow::handleImportBackup()
{
    if (!_operations)
        co_return;
    QPointer<QWidget> self(_view);
    // Kept in the coroutine's frame, so the steps after each wait do not read it through the flow.
    BackupTransferOperations* operations = _operations;
    // Declared outside the try block so that the handler can close the dialog, whichever step
    // threw.
    FileReadingDialog::Reading reading;
    try {
        auto pick = operations->backups(_view).pickBackupFile();
        const std::optional<QString> path = co_await std::move(pick);
        if (!self || !path)
            co_return;
        // Opened only once a file is picked, so backing out of the file picker shows no reading
        // dialog.
        reading = FileReadingDialog::open(_view, QFileInfo(*path).fileName());
        // Cancel stops the reading itself: the worker is free for the next import at once.
        const ImportCancel cancel(reading.closedFlag());
        // The same cancel object serves this read and the detection below, so one press of Cancel
        // covers both.
        auto inspect = operations->backups(_view).inspectBackup(*path, cancel);
        const InspectedBackup inspected = co_await std::move(inspect);
        if (!self || reading.cancelled())
            co_return;
        // The detector first: another app's export goes to the preview, whatever its name.
        auto detect = ImportWorker::run(cancel, [content = inspected.content, fileName = inspected.fileName](
                                                    const ImportCancel& stop) { return Detection::of(content, fileName, stop); });
        // A missing result is treated like a cancel: the import ends without a message. The worker
        // has its own copies of the content and the file name, so it does not depend on this
        // frame's data.
        const std::optional<Detection> reached = co_await std::move(detect);
        if (!self || !reached || reading.cancelled())
            co_return;
        // Closed before any outcome is shown, so the toast, preview or restore dialog does not
        // compete with it.
        reading.close();
        const Detection& detection = *reached;
        // Guidance ends the import here: the user has to export again from the other app first.
        if (detection.guidance) {
            AppToast::showInfo(_view, *detection.guidance, {.durationMs = 4000});
            co_return;
        }
        // Only a readable foreign export goes to the preview. One recognised but marked encrypted,
        // or a file not recognised at all, falls through to this app's own restore below.
        if (detection.detected && !detection.detected->isEncrypted) {
            auto process = ThirdPartyMigrationSheet::processDetectedImport(
                _view, &operations->migration(), detection.detected->records, detection.detected->sourceName,
                detection.detected->notes);
            co_await std::move(process);
            co_return;
        }

        // Reuses the content already inspected instead of picking the file again.
        auto import = BackupImportFlow::run(_view, inspected, operations);
        co_await std::move(import);
    } catch (...) {
        // Asked before close(), so the answer reflects what the user did and not the closing done
        // here. An error that follows a cancel is then kept quiet.
        const bool cancelled = reading.cancelled();
        reading.close();
        if (self && !cancelled)
            AppToast::showError(
                self, AppLocalizations::of(self).importFailedWithReason(ErrorText::of(std::current_exception())));
    }
}
