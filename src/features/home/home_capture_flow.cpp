/*
 * Brings records into the vault from the home screen: typed in the editor, scanned from a QR code,
 * read from the clipboard or imported as a batch. Whatever text comes in is sorted by its form; a
 * single account opens the editor as a draft and is stored only when the editor returns it, while
 * an export goes to the migration sheet. Saves and successful batches can end in the review
 * prompt, which _reviewPromptOpen guards. The steps are coroutines that may be resumed after the
 * screen is gone, so they hold a QPointer to the flow and check it after a wait before using
 * members.
 */
#include "features/home/home_capture_flow.h"

#include "core/localization/app_localizations.h"
#include "core/models/otp_auth_data.h"
#include "core/services/capture/camera_permission_helper.h"
#include "core/services/capture/fido_qr_handler.h"
#include "core/services/platform/clipboard_text_source.h"
#include "core/services/telemetry/sentry_privacy_filter.h"
#include "core/utils/error_text.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/clipboard_import_reader.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/import/import_worker.h"
#include "core/utils/secret_bytes.h"
#include "features/editor/password_generator_sheet.h"
#include "features/editor/totp_edit_screen.h"
#include "features/growth/growth_nudge_service.h"
#include "features/growth/highlight_review_dialog.h"
#include "features/home/home_flow_operations.h"
#include "features/home/home_operations.h"
#include "features/home/home_quick_action_sheet.h"
#include "features/home/home_record_filter.h"
#include "features/migration/migration_operations.h"
#include "features/migration/third_party_migration_sheet.h"
#include "features/records/record_actions.h"
#include "features/scanner/passkey_qr_guide_dialog.h"
#include "features/scanner/qr_scanner_screen.h"
#include "widgets/app_colors.h"
#include "widgets/app_toast.h"
#include "widgets/file_reading_dialog.h"

#include <QDebug>
#include <QWidget>
#include <algorithm>
#include <memory>

// The screen is the QObject parent, so the flow is deleted together with it; that deletion is what
// clears the QPointers the coroutines check.
HomeCaptureFlow::HomeCaptureFlow(QWidget* screen, HomeOperations* operations, RecordActions* records,
                                 const DeviceServices& devices, std::function<void()> redraw)
    : QObject(screen), _screen(screen), _operations(operations), _devices(devices), _records(records),
      _redraw(std::move(redraw))
{
}

// Answers true only when the vault was open at the time of the call. Callers stop on false and
// show nothing themselves, because the sign-in request or the unlock has already taken over.
QCoro::Task<bool> HomeCaptureFlow::passVaultLock()
{
    if (!_operations)
        co_return false;
    // Comes before the lock check: sealed records of a signed-out user ask for a sign-in, and no
    // unlock is offered for them.
    if (_operations->hasSignedOutSealedRecords()) {
        emit signInRequested();
        co_return false;
    }
    if (!_operations->isVaultLocked())
        co_return true;
    QPointer<HomeCaptureFlow> self(this);
    auto unlock = _operations->unlockVault(_screen, false);
    const bool unlocked = co_await std::move(unlock);
    if (self && unlocked)
        _redraw();
    // False even after a successful unlock: the screen is redrawn with the opened vault, and the
    // user starts the action again.
    co_return false;
}

// The scan and clipboard actions pass the vault gate once more inside their own methods, and
// createRecord checks the lock itself, so a vault that locks while the sheet is open is noticed
// there.
QCoro::Task<void> HomeCaptureFlow::showQuickActions()
{
    QPointer<HomeCaptureFlow> self(this);
    auto gate = passVaultLock();
    const bool open = co_await std::move(gate);
    if (!self || !open)
        co_return;
    auto task = HomeQuickActionSheet::show(_screen);
    const std::optional<HomeQuickAction> action = co_await std::move(task);
    if (!self || !action)
        co_return;
    // An empty action has returned above, so the sheet closed without a choice does not reach the
    // switch.
    switch (*action) {
    case HomeQuickAction::addCredential: {
        auto create = createRecord();
        co_await std::move(create);
        break;
    }
    case HomeQuickAction::randomPassword: {
        // Standalone: the sheet copies the password itself and says whether the copy landed.
        auto generate = PasswordGeneratorSheet::show(_screen, _devices.clipboard, _devices.passwordRandom);
        co_await std::move(generate);
        break;
    }
    case HomeQuickAction::scanQr: {
        auto scan = _openScanner();
        co_await std::move(scan);
        break;
    }
    case HomeQuickAction::importClipboard: {
        auto paste = _importFromClipboard();
        co_await std::move(paste);
        break;
    }
    }
}

QCoro::Task<void> HomeCaptureFlow::createRecord()
{
    auto task = editAndPersist(std::nullopt);
    co_await std::move(task);
}

// The record is taken by value: the coroutine keeps its own copy across the waits, where a
// reference to the caller's record could dangle.
QCoro::Task<void> HomeCaptureFlow::editRecord(TotpRecord record)
{
    auto task = editAndPersist(std::move(record));
    co_await std::move(task);
}

// Shared by new records (initial is empty), edits and the drafts made from scanned or pasted text.
// Unlike passVaultLock it goes on after a successful unlock, so a draft that meets a locked vault
// still reaches the editor.
QCoro::Task<void> HomeCaptureFlow::editAndPersist(std::optional<TotpRecord> initial)
{
    QPointer<HomeCaptureFlow> self(this);
    if (_operations && _operations->hasSignedOutSealedRecords()) {
        emit signInRequested();
        co_return;
    }
    if (_operations && _operations->isVaultLocked()) {
        auto unlock = _operations->unlockVault(_screen, false);
        const bool unlocked = co_await std::move(unlock);
        if (!self || !unlocked)
            co_return;
    }
    // The folder names are collected here, after the unlock, so that the editor offers those of
    // the opened vault.
    auto edit = TotpEditScreen::show(_screen, _devices.clipboard, _devices.passwordRandom, existingFolders(),
                                     std::move(initial));
    const std::optional<TotpRecord> record = co_await std::move(edit);
    // No record means the editor was left without a result: nothing is stored.
    if (!self || !record)
        co_return;
    auto persist = persistRecord(*record);
    co_await std::move(persist);
}

QCoro::Task<void> HomeCaptureFlow::persistRecord(TotpRecord record)
{
    QPointer<HomeCaptureFlow> self(this);
    auto persist = _records->persist(std::move(record));
    const bool saved = co_await std::move(persist);
    // Not awaited: the save is done; the prompt lives on its own.
    if (self && saved)
        _maybeShowHighlightReview();
}

// Runs in three steps: load the growth state, ask whether a prompt is due for the present number
// of records, show the dialog. The flag is held during the load and again while the dialog is
// open.
QCoro::Task<void> HomeCaptureFlow::_maybeShowHighlightReview()
{
    if (!_operations || _reviewPromptOpen)
        co_return;
    QPointer<HomeCaptureFlow> self(this);
    // Claimed before the stored flag is read: a second save meanwhile asks no second prompt.
    _reviewPromptOpen = true;
    bool due = false;
    // A failed load is swallowed and the question below is still put to the growth service; only a
    // failure there ends the attempt.
    try {
        auto load = _devices.growth.ensureLoaded();
        co_await std::move(load);
    } catch (...) {
    }
    if (!self)
        co_return;
    _reviewPromptOpen = false;
    // Decided on the records and the page of this moment, not of the save that asked: the
    // modal prompt over another page, or for a count that no longer holds, would take the
    // clicks meant for what the user sees.
    if (!_operations || !_screen || !_screen->isVisible())
        co_return;
    const int count = int(_operations->activeRecords().size());
    try {
        auto ask = _devices.growth.shouldShowHighlightReview(count);
        due = co_await std::move(ask);
    } catch (...) {
        co_return;
    }
    // The answer belongs to the count it was asked for. If it was asked for 5 records and one was
    // deleted during the wait, 4 is not 5 and no prompt appears.
    if (!self || !due || !_operations || !_screen || !_screen->isVisible()
        || int(_operations->activeRecords().size()) != count)
        co_return;
    _reviewPromptOpen = true;
    auto prompt = HighlightReviewDialog::show(_screen, _devices.growth, _devices.clipboard,
                                              _operations->flowOperations().feedbackOperations(), count);
    co_await std::move(prompt);
    if (self)
        _reviewPromptOpen = false;
}

// Redraws and considers the review prompt only if at least one record came in; a sheet closed with
// 0 imported leaves the page as it is.
QCoro::Task<void> HomeCaptureFlow::_showMigrationSheet()
{
    QPointer<HomeCaptureFlow> self(this);
    auto gate = passVaultLock();
    const bool open = co_await std::move(gate);
    if (!self || !open)
        co_return;
    // _operations needs no null check here, since passVaultLock does not answer true without it.
    MigrationOperations* migration = _operations->flowOperations().migrationOperations();
    if (!migration)
        co_return;
    auto sheet = ThirdPartyMigrationSheet::show(_screen, migration);
    const int imported = co_await std::move(sheet);
    if (!self || imported <= 0)
        co_return;
    _redraw();
    auto review = _maybeShowHighlightReview();
    co_await std::move(review);
}

QStringList HomeCaptureFlow::existingFolders() const
{
    return HomeRecordFilter::folderNames(_operations ? _operations->allRecords() : QList<TotpRecord>());
}

// Goes through the vault gate, the camera permission and the scanner in that order, so the
// permission is asked only when the vault is open and only when it is not granted yet.
QCoro::Task<void> HomeCaptureFlow::_openScanner()
{
    QPointer<HomeCaptureFlow> self(this);
    auto gate = passVaultLock();
    const bool open = co_await std::move(gate);
    if (!self || !open)
        co_return;
    auto check = CameraPermissionHelper::hasCameraPermission(_devices.qrScanner);
    const bool permitted = co_await std::move(check);
    if (!self)
        co_return;
    if (!permitted) {
        auto ask = QrScannerScreen::askCameraPermission(_screen, _devices.qrScanner);
        const bool granted = co_await std::move(ask);
        if (!self || !granted)
            co_return;
    }

    std::optional<QString> text;
    // Tells a scanner that could not start from a scan that was given up: the first offers manual
    // input, the second leaves the text empty and ends silently.
    bool launchFailed = false;
    try {
        auto scan = QrScannerScreen::scan(_screen, _devices);
        text = co_await std::move(scan);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("调起扫码服务失败: ") + ErrorText::of(std::current_exception());
        launchFailed = true;
    }
    if (!self)
        co_return;
    if (launchFailed) {
        const AppLocalizations texts = AppLocalizations::of(_screen);
        // The toast's button can be pressed after the flow is gone, hence the QPointer in the
        // lambda rather than a bare this.
        AppToast::showError(_screen, texts.scannerLaunchFailed(),
                            {.durationMs = 4000, .actionLabel = texts.manualInput(), .onAction = [self] {
                                 if (self)
                                     self->createRecord();
                             }});
        co_return;
    }
    if (!text || text->trimmed().isEmpty())
        co_return;
    // Passkey codes are sorted out first, because takeScannedText would treat one as an otpauth
    // link and fail to parse it.
    if (FidoQrHandler::isFidoPasskeyUri(*text)) {
        auto passkey = _handleFidoPasskeyQr(*text);
        co_await std::move(passkey);
        co_return;
    }
    auto take = takeScannedText(*text);
    co_await std::move(take);
}

// A Google migration code becomes a batch import, any other text is parsed as a single otpauth
// link. A FormatException means the code holds nothing usable and gives a warning; other failures,
// including those from the editor or the import awaited here, are reported and shown as errors.
QCoro::Task<void> HomeCaptureFlow::takeScannedText(QString text)
{
    QPointer<HomeCaptureFlow> self(this);
    // Watched apart from the flow: a failure that arrives after the flow is gone can still be
    // reported as long as the operations exist.
    QPointer<HomeOperations> operations(_operations);
    try {
        if (GoogleMigrationParser::isGoogleMigrationUrl(text)) {
            // A code that parses but brings no records is turned into a FormatException, so it
            // ends in the same warning as an unreadable one.
            ImportParseResult parsed = GoogleMigrationParser::parse(text);
            if (parsed.records.isEmpty())
                throw FormatException(AppLocalizations::of(_screen).noTotpInGoogleQr());
            auto import = importGoogleMigration(std::move(parsed));
            co_await std::move(import);
        } else {
            const TotpRecord draft = parseOtpAuthUrl(text).toDraftRecord();
            auto edit = editAndPersist(draft);
            co_await std::move(edit);
        }
    } catch (const FormatException& error) {
        if (self)
            AppToast::showWarning(
                _screen, error.message().isEmpty() ? AppLocalizations::of(_screen).noValid2faQr() : error.message());
    } catch (...) {
        const QString message = ErrorText::of(std::current_exception());
        // The message may quote the scanned text, so it is redacted before it goes into the
        // report.
        if (operations)
            operations->flowOperations().reportCaptureFailure(QStringLiteral("QR scan or parse failure: ")
                                             + SentryPrivacyFilter::redact(message));
        if (self)
            AppToast::showError(_screen, message);
    }
}

// Used for scanned codes and for clipboard exports. It does not check the lock itself;
// _openScanner and _importFromClipboard do that before they read anything.
QCoro::Task<void> HomeCaptureFlow::importGoogleMigration(ImportParseResult parsed)
{
    MigrationOperations* migration = _operations ? _operations->flowOperations().migrationOperations() : nullptr;
    if (!migration)
        co_return;
    QPointer<HomeCaptureFlow> self(this);
    auto import = ThirdPartyMigrationSheet::importGoogleMigration(_screen, migration, std::move(parsed));
    const int imported = co_await std::move(import);
    if (!self || imported <= 0)
        co_return;
    _redraw();
    auto review = _maybeShowHighlightReview();
    co_await std::move(review);
}

// Hands the code to the system and turns the outcome into feedback; no record is made from a
// passkey code. A successful launch shows nothing here, as the system has taken over.
QCoro::Task<void> HomeCaptureFlow::_handleFidoPasskeyQr(QString text)
{
    QPointer<HomeCaptureFlow> self(this);
    auto launch = FidoQrHandler::launchPasskeyQr(std::move(text));
    const FidoQrLaunchResult result = co_await std::move(launch);
    if (!self)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(_screen);
    switch (result.status) {
    case FidoQrLaunchStatus::launched:
        break;
    case FidoQrLaunchStatus::noSystemHandler:
        AppToast::showWarning(_screen, texts.passkeyQrNoHandler());
        break;
    case FidoQrLaunchStatus::iosSystemRestricted: {
        auto guide = PasskeyQrGuideDialog::show(_screen);
        co_await std::move(guide);
        break;
    }
    case FidoQrLaunchStatus::unsupportedPlatform:
        AppToast::showInfo(_screen, texts.passkeyQrUseMobileHint());
        break;
    case FidoQrLaunchStatus::invalidUri:
    case FidoQrLaunchStatus::failed:
        AppToast::showWarning(_screen, texts.passkeyQrLaunchFailed());
        break;
    }
}

// Works in stages: gate, reading dialog, clipboard text, parsing on a worker, then the editor or a
// batch import by what was found. A cancel at any wait after the dialog opens ends it without a
// message.
QCoro::Task<void> HomeCaptureFlow::_importFromClipboard()
{
    QPointer<HomeCaptureFlow> self(this);
    auto gate = passVaultLock();
    const bool open = co_await std::move(gate);
    if (!self || !open)
        co_return;
    // The dialog is on the screen before the clipboard is asked: a text of tens of megabytes
    // takes seconds to arrive, and its Cancel works meanwhile.
    FileReadingDialog::Reading reading = FileReadingDialog::openClipboard(_screen);
    reading.paintNow();
    // One flag stops both the clipboard fetch and the worker. It is shared, so the worker can
    // still read it after the dialog and this flow are gone.
    const std::shared_ptr<const std::atomic_bool> closed = reading.closedFlag();
    auto fetch = _devices.clipboardText.text(closed);
    QString text;
    try {
        text = co_await std::move(fetch);
    } catch (...) {
        // A text larger than the import takes in: the failure a file that large gets.
        if (self && !reading.cancelled()) {
            reading.close();
            AppToast::showError(_screen, ErrorText::of(std::current_exception()));
        }
        co_return;
    }
    // The text has arrived but nobody wants it any more: it is wiped here, since the worker that
    // would otherwise do so is not started.
    if (!self || reading.cancelled()) {
        SecretBytes::wipe(text);
        co_return;
    }
    // all_of is true for an empty range, so an empty clipboard and one with only blanks both end
    // here. The test reads the characters in place and makes no trimmed copy.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); })) {
        reading.close();
        AppToast::show(_screen, AppLocalizations::of(_screen).clipboardEmptyNotice(), {.icon = AppIcon::InfoOutline});
        co_return;
    }
    // The text may hold secrets: wiped once read, also when the reading is cancelled. The
    // reader gets it trimmed, so that it makes no trimmed copy of its own that would outlive it
    // unwiped. Cancel stops the reading itself: the worker is free for the next import at once.
    auto read = ImportWorker::run(ImportCancel(closed), [text = std::make_shared<QString>(std::move(text))](
                                                            const ImportCancel& cancel) {
        QString trimmed = text->trimmed();
        SecretBytes::wipe(*text);
        *text = QString();
        // Optional, so that the reading can be filled inside the try and returned after the
        // trimmed text is wiped; the catch wipes it too before passing the failure on.
        std::optional<ClipboardImportReading> found;
        try {
            found = ClipboardImportReader::read(trimmed, cancel);
        } catch (...) {
            SecretBytes::wipe(trimmed);
            throw;
        }
        SecretBytes::wipe(trimmed);
        return std::move(*found);
    });
    std::optional<ClipboardImportReading> reached = co_await std::move(read);
    // No result is treated like a cancel: the import ends silently.
    if (!self || !reached || reading.cancelled())
        co_return;
    reading.close();
    ClipboardImportReading& found = *reached;

    // A link or a bare secret carries one draft, which the user completes in the editor; the two
    // export kinds carry many records and go to the batch import.
    switch (found.kind) {
    case ClipboardImportReading::Kind::link:
    case ClipboardImportReading::Kind::bareSecret: {
        auto edit = editAndPersist(std::move(*found.draft));
        co_await std::move(edit);
        break;
    }
    case ClipboardImportReading::Kind::googleExport:
    case ClipboardImportReading::Kind::detectedExport: {
        auto batch = takeClipboardBatch(std::move(found));
        co_await std::move(batch);
        break;
    }
    case ClipboardImportReading::Kind::nothing:
        AppToast::show(_screen, AppLocalizations::of(_screen).noSecretInClipboard(),
                       {.icon = AppIcon::WarningTriangle, .iconColor = AppColors::warning()});
        break;
    }
}

// A Google export takes the same way as a scanned migration code; for other detected exports the
// sheet also gets the source's name and the parser's notes.
QCoro::Task<void> HomeCaptureFlow::takeClipboardBatch(ClipboardImportReading found)
{
    MigrationOperations* migration = _operations ? _operations->flowOperations().migrationOperations() : nullptr;
    if (!migration)
        co_return;
    QPointer<HomeCaptureFlow> self(this);
    try {
        if (found.kind == ClipboardImportReading::Kind::googleExport) {
            auto import = importGoogleMigration(std::move(found.parsed));
            co_await std::move(import);
        } else {
            auto process = ThirdPartyMigrationSheet::processDetectedImport(
                _screen, migration, std::move(found.parsed.records), found.sourceName, std::move(found.parsed.notes));
            co_await std::move(process);
        }
    } catch (...) {
        // The user chose to import: a failure here is no "nothing found".
        if (self)
            AppToast::showError(_screen, ErrorText::of(std::current_exception()));
    }
}
