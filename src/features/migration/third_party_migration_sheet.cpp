/*
 * Lets the user choose a migration source and carries the choice through to a number of added
 * records. The sheet's cards close it with an action, and show() then runs the matching flow: file
 * detection, QR scan or guide. Both import flows show a preview against the existing records and
 * pass the confirmed selection to MigrationOperations. The context widget can be destroyed during
 * any co_await, so each coroutine watches it through a QPointer. A result of 0 covers cancelling,
 * rejected input, reported errors and imports that added nothing.
 */
#include "features/migration/third_party_migration_sheet.h"

#include "core/localization/app_localizations.h"
#include "core/services/backup/file_dialogs.h"
#include "core/utils/app_exception.h"
#include "core/utils/error_text.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/import_worker.h"
#include "core/utils/import/picked_file_reader.h"
#include "core/utils/responsive_layout.h"
#include "features/migration/batch_import_preview_sheet.h"
#include "features/migration/migration_guide_dialog.h"
#include "features/migration/migration_operations.h"
#include "widgets/action_card.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_fonts.h"
#include "widgets/app_toast.h"
#include "widgets/file_reading_dialog.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"
#include "widgets/sheet_surface.h"

#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// What the import worker makes of a picked file: the detection, none when the file is empty.
struct PickedImport
{
    std::optional<DetectedImportResult> detected;

    // Runs on the import worker, so it touches no widgets. The same cancel object goes to reading
    // and to parsing, so either step can be stopped.
    static PickedImport of(const QString& path, const ImportCancel& cancel)
    {
        PickedImport picked;
        const PickedFile file = PickedFileReader::read(path, cancel);
        // An empty file leaves `detected` unset, which the caller reports differently from a file
        // that was parsed but held no records. The detector gets "backup" as the name when the
        // file has none.
        if (!file.text.isEmpty())
            picked.detected = ImportFormatDetector::detectAndParse(
                file.text, file.fileName.isEmpty() ? QStringLiteral("backup") : file.fileName, cancel);
        return picked;
    }
};

struct TileSpec
{
    ThirdPartyMigrationAction action;
    AppIcon icon;
    AppColorRole color;
    const char* id;
};

// Position matters: retranslate() pairs entry i with row i of its own text table, so reordering
// entries here needs the same change there.
constexpr TileSpec tiles[] = {
    {ThirdPartyMigrationAction::importFile, AppIcon::Document, AppColorRole::Accent, "migration_import_file"},
    {ThirdPartyMigrationAction::googleAuthQr, AppIcon::QrScanner, AppColorRole::ActionSky, "migration_google_qr"},
    {ThirdPartyMigrationAction::migrationGuide, AppIcon::Notes, AppColorRole::ActionViolet, "migration_guide"},
};

} // namespace

// The operations pointer is used again after suspensions, so the object must live until the
// returned task completes.
QCoro::Task<int> ThirdPartyMigrationSheet::show(QWidget* context, MigrationOperations* operations)
{
    QPointer<QWidget> guard(context);
    OverlayHost* root = OverlayHost::rootOf(context);
    // Decided once from the size of the root overlay when the sheet opens; without a root the
    // portrait layout is used.
    const bool landscape = root && ResponsiveLayout::isLandscape(QSizeF(root->size()));
    auto shown = AdaptiveModalSheet::show<ThirdPartyMigrationAction>(
        context, [landscape] { return new ThirdPartyMigrationSheet(landscape); }, 520);
    const std::optional<ThirdPartyMigrationAction> action = co_await std::move(shown);
    // No action means that the sheet was closed without a choice.
    if (!guard || !action)
        co_return 0;
    switch (*action) {
    case ThirdPartyMigrationAction::importFile: {
        auto flow = importWithAutoDetector(context, operations);
        co_return co_await std::move(flow);
    }
    case ThirdPartyMigrationAction::googleAuthQr: {
        auto flow = importFromGoogleAuthenticatorQr(context, operations);
        co_return co_await std::move(flow);
    }
    case ThirdPartyMigrationAction::migrationGuide: {
        auto guide = MigrationGuideDialog::show(context);
        co_await std::move(guide);
        co_return 0;
    }
    }
    co_return 0;
}

QCoro::Task<int> ThirdPartyMigrationSheet::importWithAutoDetector(QWidget* context, MigrationOperations* operations)
{
    QPointer<QWidget> guard(context);
    // Declared outside the try so that the catch block can still ask whether the user cancelled
    // and close the dialog.
    FileReadingDialog::Reading reading;
    try {
        auto pick = operations->fileDialogs(context).pickFile(AppLocalizations::of(context).selectFileToImport());
        const std::optional<QString> path = co_await std::move(pick);
        if (!guard || !path)
            co_return 0;
        // Opened before the worker starts, because the dialog's closed flag is what cancels the
        // worker.
        reading = FileReadingDialog::open(context, QFileInfo(*path).fileName());
        // Cancel stops the reading itself: the worker is free for the next import at once.
        auto read = ImportWorker::run(ImportCancel(reading.closedFlag()), [path = *path](const ImportCancel& cancel) {
            // The lambda holds its own copy of the path, so the worker does not depend on this
            // coroutine's locals.
            return PickedImport::of(path, cancel);
        });
        std::optional<PickedImport> reached = co_await std::move(read);
        if (!guard || !reached || reading.cancelled())
            co_return 0;
        // Closed before anything else appears, so the toasts and the preview do not share the
        // window with the reading dialog.
        reading.close();
        PickedImport& picked = *reached;
        // Thrown rather than shown here, so an empty file reaches the user through the same catch
        // as a read error.
        if (!picked.detected)
            throw AppException(AppLocalizations::of(context).selectedFileEmpty());
        DetectedImportResult& detected = *picked.detected;
        // An encrypted backup ends with a hint, before its record list is looked at; otherwise it
        // could be reported as a file without valid records.
        if (detected.isEncrypted) {
            AppToast::showInfo(context, AppLocalizations::of(context).detectedEncryptedBackupHint());
            co_return 0;
        }
        auto process = processDetectedImport(context, operations, std::move(detected.records), detected.sourceName,
                                             std::move(detected.notes));
        // Awaited inside the try, so failures in the preview or the import are also shown by the
        // catch below.
        co_return co_await std::move(process);
    } catch (...) {
        // Read before close(), so the answer reflects the user's cancel and not this closing. A
        // cancelled read shows no error.
        const bool cancelled = reading.cancelled();
        // Also reached when picking the file failed, with no dialog opened yet, and after the
        // close() above, so it has to tolerate both.
        reading.close();
        if (guard && !cancelled)
            AppToast::showError(context, ErrorText::of(std::current_exception()));
    }
    co_return 0;
}

QCoro::Task<int> ThirdPartyMigrationSheet::importFromGoogleAuthenticatorQr(QWidget* context,
                                                                          MigrationOperations* operations)
{
    QPointer<QWidget> guard(context);
    std::optional<QString> text;
    // Kept as a flag so that the context is checked before any toast, and so that a scanner
    // failure gets its own message, apart from the parse errors further down.
    bool scanFailed = false;
    try {
        auto scan = operations->scanQrCode(context);
        text = co_await std::move(scan);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("调起扫码服务失败: ") + ErrorText::of(std::current_exception());
        scanFailed = true;
    }
    if (!guard)
        co_return 0;
    const AppLocalizations texts = AppLocalizations::of(context);
    if (scanFailed) {
        AppToast::showError(context, texts.scannerLaunchFailed());
        co_return 0;
    }
    // Leaving the scanner and reading a blank code both end quietly.
    if (!text || text->trimmed().isEmpty())
        co_return 0;
    try {
        // A readable code of another kind is a user mistake, so it gets a warning and never
        // reaches the parser.
        if (!GoogleMigrationParser::isGoogleMigrationUrl(*text)) {
            AppToast::showWarning(context, texts.notGoogleMigrationQr());
            co_return 0;
        }
        ImportParseResult parsed = GoogleMigrationParser::parse(*text);
        if (parsed.records.isEmpty()) {
            AppToast::showWarning(context, texts.noTotpInGoogleQr());
            co_return 0;
        }
        // Awaited inside the try, so an exception from the preview or the import ends in the same
        // catch as a parse error.
        auto import = importGoogleMigration(context, operations, std::move(parsed));
        const int added = co_await std::move(import);
        co_return added;
    } catch (...) {
        if (guard)
            AppToast::showError(context, AppLocalizations::of(context).googleParseFailedWithReason(
                                             ErrorText::of(std::current_exception())));
    }
    co_return 0;
}

QCoro::Task<int> ThirdPartyMigrationSheet::importGoogleMigration(QWidget* context, MigrationOperations* operations,
                                                                ImportParseResult parsed)
{
    QPointer<QWidget> guard(context);
    // The batch position goes along because one Google Authenticator export can be spread over
    // several QR codes.
    auto preview = BatchImportPreviewSheet::show(context, operations->existingRecords(), std::move(parsed.records),
                                                 AppLocalizations::of(context).googleAuthenticator(),
                                                 std::move(parsed.notes), parsed.batch);
    std::optional<BatchImportConfig> config = co_await std::move(preview);
    // Without a config the preview was left unconfirmed, and nothing has been imported yet.
    if (!guard || !config)
        co_return 0;
    auto import = operations->importBackupRecords(config->records, config->merge);
    const int added = co_await std::move(import);
    // The exchange leaves the config with an empty list and hands the records to the worker, so
    // ending this coroutine does not have to destroy a long list itself.
    ImportWorker::dispose(std::exchange(config->records, {}));
    // The records are already in by now, so the real count is returned even if the window is gone;
    // only the toast is dropped.
    if (!guard)
        co_return added;
    const AppLocalizations texts = AppLocalizations::of(context);
    AppToast::showSuccess(context, config->merge ? texts.googleMergeSuccess(added) : texts.googleOverwriteSuccess(added));
    co_return added;
}

// Takes the same path as importGoogleMigration() for a source known by name. It catches nothing,
// so exceptions pass to the caller.
QCoro::Task<int> ThirdPartyMigrationSheet::processDetectedImport(QWidget* context, MigrationOperations* operations,
                                                                QList<TotpRecord> records, QString sourceName,
                                                                ImportNotes notes,
                                                                std::optional<ImportBatchPosition> batch)
{
    QPointer<QWidget> guard(context);
    // A recognised file can still yield no records; stopping here avoids an empty preview.
    if (records.isEmpty()) {
        AppToast::showWarning(context, AppLocalizations::of(context).noValidRecordsInSource(sourceName));
        co_return 0;
    }
    // The source name is passed without a move because the closing toast needs it again.
    auto preview = BatchImportPreviewSheet::show(context, operations->existingRecords(), std::move(records), sourceName,
                                                 notes, batch);
    std::optional<BatchImportConfig> config = co_await std::move(preview);
    if (!guard || !config)
        co_return 0;
    auto import = operations->importBackupRecords(config->records, config->merge);
    const int added = co_await std::move(import);
    ImportWorker::dispose(std::exchange(config->records, {}));
    if (!guard)
        co_return added;
    AppToast::showSuccess(context, AppLocalizations::of(context).importedRecordsFromSource(added, sourceName, config->merge));
    co_return added;
}

ThirdPartyMigrationSheet::ThirdPartyMigrationSheet(bool landscape, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("third_party_migration_sheet"));
    // The vertical margins are 16 and 16 in landscape, 12 and 28 in portrait.
    auto* surface = new SheetSurface(!landscape, QStringLiteral("migration_drag_handle"), 14,
                                     QMargins(20, landscape ? 16 : 12, 20, landscape ? 16 : 28));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface);
    QVBoxLayout* column = surface->column();
    auto* title = new QLabel;
    title->setObjectName(QStringLiteral("migration_title"));
    title->setFont(AppFonts::ui(18, QFont::ExtraBold));
    title->setWordWrap(true);
    column->addWidget(title);
    column->addSpacing(14);
    for (const TileSpec& spec : tiles) {
        auto* card = new ActionCard(spec.icon, spec.color, ActionCard::Look{});
        card->setObjectName(QString::fromLatin1(spec.id));
        const ThirdPartyMigrationAction action = spec.action;
        // The action passed to pop() becomes the sheet's result, which show() is waiting for. It
        // is captured by value, so each card keeps its own.
        connect(card, &QAbstractButton::clicked, this, [this, action] { OverlayLayer::pop(this, action); });
        column->addWidget(card);
        // Puts spacing between cards but not after the last. Comparing addresses works only
        // because spec is a reference into the array; a copy would never match.
        if (&spec != &tiles[std::size(tiles) - 1])
            column->addSpacing(10);
    }
    // Installed after the title and the cards exist, since retranslate() uses its lookups
    // unchecked.
    RetranslateHook::install(this);
}

void ThirdPartyMigrationSheet::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    findChild<QLabel*>(QStringLiteral("migration_title"))->setText(texts.chooseMigrationSource());
    const QString tileTexts[3][2] = {
        {texts.smartImportFile(), texts.smartImportFileSub()},
        {texts.importFromGoogle(), texts.importFromGoogleSub()},
        {texts.migrationGuide(), texts.migrationGuideSub()},
    };
    // The bound comes from tiles while the text table has three fixed rows, so a fourth tile needs
    // a fourth row or the loop reads past the end.
    for (std::size_t i = 0; i < std::size(tiles); ++i)
        findChild<ActionCard*>(QString::fromLatin1(tiles[i].id))->setTexts(tileTexts[i][0], tileTexts[i][1]);
}
