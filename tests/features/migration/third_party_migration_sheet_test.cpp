/*
 * Drives the third-party migration flows through a test window, from picking a file or scanning a
 * code to the preview, the import and the closing toast. A fake operations object takes the place
 * of the picker, the scanner and mostly the vault, while a small wrapper starts the flow's
 * coroutine and stores its answer. The tests turn the event loop until a named widget appears,
 * click it, wait for the answer, then compare it with the recorded imports and the toast. The
 * toast is reached through a static accessor and so outlives a single window, which is why it is
 * hidden between tests. Tests about reading off the UI thread block the import worker before they
 * start the flow.
 */
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/picked_file_reader.h"
#include "features/migration/batch_import_preview_sheet.h"
#include "features/migration/controller_migration_operations.h"
#include "features/migration/migration_guide_dialog.h"
#include "features/migration/migration_operations.h"
#include "features/migration/third_party_migration_sheet.h"
#include "support/event_loop_drain.h"
#include "support/fake_file_dialogs.h"
#include "support/held_import_worker.h"
#include "support/import_test_support.h"
#include "support/screen_test_fixture.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_device_services.h"
#include "support/text_checker.h"
#include "support/ui_screenshot.h"
#include "widgets/action_card.h"
#include "widgets/app_button.h"
#include "widgets/app_toast.h"
#include "widgets/busy_spinner.h"
#include "widgets/elided_label.h"
#include "widgets/file_reading_dialog.h"
#include "widgets/inline_message.h"
#include "widgets/toast_widget.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Answers with what the test set and records every import.
class FakeMigrationOperations : public MigrationOperations
{
public:
    QList<TotpRecord> existing;
    FakeFileDialogs dialogs;
    // Unset means that the scan gave nothing, which differs from a scanned text that is blank.
    std::optional<QString> scanned;
    bool scannerFails = false;
    // The count the import claims to have stored, whatever the length of the list it got. A flow
    // that answers with this number took it from the import and did not count the preview's
    // records itself.
    int added = 0;
    // The records and the merge flag of each call, in call order. The flag is false after
    // "overwrite" was chosen in the preview.
    QList<QPair<QList<TotpRecord>, bool>> imports;

    QList<TotpRecord> existingRecords() const override { return existing; }
    QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge) override
    {
        imports.append({records, merge});
        co_return added;
    }
    FileDialogs& fileDialogs(QWidget*) override { return dialogs; }
    QCoro::Task<std::optional<QString>> scanQrCode(QWidget*) override
    {
        // Thrown inside a coroutine, so the exception is kept in the task and comes out where the
        // flow awaits it, not at the call.
        if (scannerFails)
            throw std::runtime_error("camera busy");
        std::optional<QString> answer = scanned;
        co_return answer;
    }
};

// The real session's import behind the fake picker.
class SessionMigrationOperations : public ControllerMigrationOperations
{
public:
    using ControllerMigrationOperations::ControllerMigrationOperations;
    // The picker is the one thing replaced here. Existing records and the import come from the
    // base class, so duplicates and counts are those of the controller passed in.
    FakeFileDialogs dialogs;
    FileDialogs& fileDialogs(QWidget*) override { return dialogs; }
};

// Runs a flow and keeps its answer.
struct Flow
{
    // Shared between this object and the running coroutine, so the coroutine can still write its
    // answer if a failed check leaves the test early and destroys the Flow. An empty optional
    // means that no answer has come yet.
    std::shared_ptr<std::optional<int>> result = std::make_shared<std::optional<int>>();
    // Must stay declared after result: members are built in declaration order, and the constructor
    // copies result into the coroutine that it stores here.
    QCoro::Task<void> runner;

    // QCoro tasks start at once, so the flow already runs up to its first suspension before the
    // constructor returns.
    explicit Flow(QCoro::Task<int> task) : runner(run(std::move(task), result)) {}
    bool done() const { return result->has_value(); }
    // Needs done() to be true first, since reading an empty optional is undefined. The tests
    // therefore wait on done() before they ask for the value.
    int value() const { return **result; }

    // Static with by-value parameters, so that everything it uses lives in the coroutine frame and
    // nothing hangs on the Flow's address. If the awaited task throws, the result is never set and
    // a wait on done() runs into its timeout.
    static QCoro::Task<void> run(QCoro::Task<int> task, std::shared_ptr<std::optional<int>> result)
    {
        const int value = co_await std::move(task);
        *result = value;
    }
};

// An empty string stands for no toast as well as for a toast without text; tests that need the
// difference ask AppToast::current() directly.
QString toastText()
{
    ToastWidget* toast = AppToast::current();
    return toast ? toast->message() : QString();
}

// No value means either no toast or a toast that has no icon.
std::optional<AppIcon> toastIcon()
{
    ToastWidget* toast = AppToast::current();
    return toast ? toast->icon() : std::nullopt;
}

// Null while no preview is open, so the tests can poll it. Call it again after a flow ends instead
// of keeping the pointer.
BatchImportPreviewSheet* preview(const ScreenTestFixture& screen)
{
    return screen.findByName<BatchImportPreviewSheet>(QStringLiteral("batch_import_preview_sheet"));
}

// A 2FAS backup of `count` accounts.
QByteArray twoFasFile(int count)
{
    QByteArray bytes = "{\"schemaVersion\": 4, \"services\": [";
    for (int i = 0; i < count; ++i) {
        // The comma goes before every entry but the first, which keeps the JSON valid for any
        // count, including 0.
        if (i)
            bytes += ',';
        // The index in name and account keeps the entries apart although they share one secret.
        // Digits alternate: entry 0 has 6, entry 1 has 8, so a mix-up of entries shows when
        // records are compared.
        bytes += "{\"name\": \"Site " + QByteArray::number(i) + "\", \"secret\": \"JBFHX9CSUMMI2IFV\", "
                 "\"otp\": {\"account\": \"user" + QByteArray::number(i) + "@example.com\", \"digits\": "
                 + (i % 2 ? "8" : "6") + ", \"period\": 30, \"tokenType\": \"TOTP\"}}";
    }
    return bytes + "]}";
}

// Returns the full path, or an empty string if the file can't be opened or taken in whole. The
// file object closes on return, which flushes the bytes before a flow reads them. The directory
// must outlive the flow, because its destructor deletes the file.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return dir.filePath(name);
}

// A file that can't be opened gives the same empty array as an empty file, so a missing fixture
// shows up later as a wrong toast and not here.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, and cleanup() is called after each run.
class ThirdPartyMigrationSheetTest : public QObject
{
    Q_OBJECT

private slots:
    // The guide's scroll body takes no Tab stop: its text scrolls by the page keys from the
    // close button, the guide's one stop.
    void guideScrollsByKeysFromTheCloseButton()
    {
        // Small enough that the guide's text doesn't fit; the check on the bar's maximum below
        // makes sure there is something to scroll.
        ScreenTestFixture screen(QSize(440, 560));
        screen.host()->activateWindow();
        // A widget gets real keyboard focus only in the active window, so the activation has to
        // finish before setFocus().
        QVERIFY(QTest::qWaitForWindowActive(screen.host()));
        auto shown = MigrationGuideDialog::show(screen.host());
        QTRY_VERIFY(screen.findByName<QToolButton>(QStringLiteral("migration_guide_close")));
        auto* close = screen.findByName<QToolButton>(QStringLiteral("migration_guide_close"));
        QScrollBar* bar = screen.findByName<QScrollArea>(QStringLiteral("migration_guide_scroll"))->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        close->setFocus(Qt::TabFocusReason);
        // The keys are sent to the button and not to the scroll area, so a moving bar proves that
        // the dialog passes them on. Page Up is tried from the very end, where any upward step
        // shows as a value below the maximum.
        QTest::keyClick(close, Qt::Key_PageDown);
        QVERIFY(bar->value() > 0);
        QTest::keyClick(close, Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(close, Qt::Key_PageUp);
        QVERIFY(bar->value() < bar->maximum());
        QTest::keyClick(close, Qt::Key_Home);
        QCOMPARE(bar->value(), 0);
        close->click();
        QTRY_VERIFY(shown.isReady());
    }

    // Also runs between the rows of a data-driven test, so a row that expects no toast can't meet
    // the one before it.
    void cleanup() { AppToast::hide(); }

    void sheetTilesStartTheirFlows()
    {
        ScreenTestFixture screen(QSize(960, 680));
        FakeMigrationOperations ops;
        // Picking nothing ends the file flow with 0 and no toast.
        Flow file(ThirdPartyMigrationSheet::show(screen.host(), &ops));
        QTRY_VERIFY(screen.findByName<ActionCard>(QStringLiteral("migration_import_file")));
        screen.findByName<ActionCard>(QStringLiteral("migration_import_file"))->click();
        QTRY_VERIFY(file.done());
        QCOMPARE(file.value(), 0);
        // Proves that the picker was opened. An answer of 0 alone would also come from a tile that
        // did nothing.
        QCOMPARE(ops.dialogs.pickTitles.size(), 1);
        QVERIFY(!AppToast::current());
        // The sheet itself must be gone as well, or the next flow would start on top of a leftover
        // layer.
        QVERIFY(!screen.host()->hasLayers());

        // The guide opens and closes; the flow answers 0.
        Flow guide(ThirdPartyMigrationSheet::show(screen.host(), &ops));
        QTRY_VERIFY(screen.findByName<ActionCard>(QStringLiteral("migration_guide")));
        screen.findByName<ActionCard>(QStringLiteral("migration_guide"))->click();
        QTRY_VERIFY(screen.findByName(QStringLiteral("migration_guide_dialog")));
        QTRY_VERIFY(screen.findByName<QToolButton>(QStringLiteral("migration_guide_close")));
        screen.findByName<QToolButton>(QStringLiteral("migration_guide_close"))->click();
        QTRY_VERIFY(guide.done());
        QCOMPARE(guide.value(), 0);

        // Dismissing the sheet gives 0.
        Flow dismissed(ThirdPartyMigrationSheet::show(screen.host(), &ops));
        QTRY_VERIFY(screen.host()->hasLayers());
        screen.host()->closeAll();
        QTRY_VERIFY(dismissed.done());
        QCOMPARE(dismissed.value(), 0);
    }

    void fileFlowEndsInAToast_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fileName");
        // The icon travels as an int and is cast back to AppIcon in the test.
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("message");
        // Fixtures are found through the QD_TEST_SOURCE_DIR environment variable. Without it the
        // path is wrong and the row gets empty bytes.
        const auto backup = [](const QString& name) {
            return fileBytes(qEnvironmentVariable("QD_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/backup/") + name);
        };
        // The file holds three bytes but no text, so the flow must judge emptiness after the mark
        // is taken off and still report 0 KB.
        QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << "a.txt" << int(AppIcon::ErrorOutline)
                                              << "Selected file is empty (0 KB)";
        // The byte E9 is "é" in Latin-1. In UTF-8 it opens a three-byte sequence, and the "?"
        // after it can't continue one, so strict decoding has to fail.
        QTest::newRow("not UTF-8") << QByteArray("otpauth://totp/Jos\xE9?secret=JBFHX9CSUMMI2IFV") << "a.txt"
                                   << int(AppIcon::ErrorOutline) << "The selected file is not UTF-8 text and cannot be read.";
        // A recognised file that belongs elsewhere: the user gets a pointer to the right page with
        // the info icon, not an error.
        QTest::newRow("legacy three-piece backup") << backup(QStringLiteral("legacy_password.txt")) << "b.txt"
                                                   << int(AppIcon::InfoOutline)
                                                   << "Quendrel encrypted backup detected. Please import under \"Data & Backup -> Import & Restore\".";
        // The format is recognised but its single entry has an empty secret. That leaves no
        // records, which is a warning naming the app and not an unknown-format error.
        QTest::newRow("aegis without usable entries")
            << QByteArray(R"({"version":1,"header":{"slots":null,"params":null},"db":{"version":2,"entries":[{"type":"totp","name":"x","issuer":"y","info":{"secret":"","digits":6,"period":30,"algo":"SHA1"}}]}})")
            << "aegis.json" << int(AppIcon::WarningTriangle) << "No valid 2FA records found in Aegis Authenticator";
    }

    void fileFlowEndsInAToast()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fileName);
        QFETCH(int, icon);
        QFETCH(QString, message);
        QTemporaryDir dir;
        ScreenTestFixture screen(QSize(960, 680));
        FakeMigrationOperations ops;
        ops.dialogs.pickAnswer = dir.filePath(fileName);
        QFile file(*ops.dialogs.pickAnswer);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes; the flow opens the same path on its own and would
        // otherwise see a short file.
        file.close();
        // Enters the file flow directly, without the sheet and its tiles.
        Flow flow(ThirdPartyMigrationSheet::importWithAutoDetector(screen.host(), &ops));
        QTRY_VERIFY(flow.done());
        QCOMPARE(flow.value(), 0);
        QCOMPARE(toastText(), message);
        QCOMPARE(toastIcon(), std::optional(AppIcon(icon)));
        QVERIFY(ops.imports.isEmpty());
    }

    void currentBackupIsNotAnotherAppsExport()
    {
        // A "v3:" backup belongs to the restore, not here: the detector does not know it.
        QTemporaryDir dir;
        ScreenTestFixture screen(QSize(960, 680));
        FakeMigrationOperations ops;
        ops.dialogs.pickAnswer = qEnvironmentVariable("QD_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/backup/v3_password.txt");
        Flow flow(ThirdPartyMigrationSheet::importWithAutoDetector(screen.host(), &ops));
        QTRY_VERIFY(flow.done());
        // The exact wording is left open: the toast has to be an error with some text, and it must
        // not be the hint given for the legacy backup.
        QCOMPARE(toastIcon(), std::optional(AppIcon::ErrorOutline));
        QVERIFY(!toastText().isEmpty());
        QVERIFY(!toastText().contains(QLatin1String("Quendrel encrypted backup detected")));
    }

    void oversizeFileIsRefused()
    {
        QTemporaryDir dir;
        ScreenTestFixture screen(QSize(960, 680));
        FakeMigrationOperations ops;
        ops.dialogs.pickAnswer = dir.filePath(QStringLiteral("huge.csv"));
        QFile file(*ops.dialogs.pickAnswer);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over the limit. Resizing sets the length without the test having to build 64
        // MiB of content in memory.
        QVERIFY(file.resize(PickedFileReader::maxBytes + 1));
        file.close();
        Flow flow(ThirdPartyMigrationSheet::importWithAutoDetector(screen.host(), &ops));
        QTRY_VERIFY(flow.done());
        QCOMPARE(toastText(), QStringLiteral("The file is larger than 64 MiB and cannot be imported."));
    }

    void fileFlowPreviewsAndImports()
    {
        // The closing round has to come first: it expects no toast, while the confirming round
        // leaves one behind and cleanup() doesn't run between rounds.
        for (const bool confirm : {false, true}) {
            ScreenTestFixture screen(QSize(960, 680));
            FakeMigrationOperations ops;
            ops.added = 2;
            ops.dialogs.pickAnswer = import_test::fixturePath(QStringLiteral("aegis_plain.json"));
            Flow flow(ThirdPartyMigrationSheet::importWithAutoDetector(screen.host(), &ops));
            QTRY_VERIFY(preview(screen));
            QVERIFY(preview(screen)->selection().size() > 0);
            if (confirm) {
                // Choosing overwrite is what turns the recorded merge flag to false and makes the
                // toast say "restored" where a merge says "merged".
                screen.findByName<QAbstractButton>(QStringLiteral("batch_import_overwrite"))->click();
                screen.findByName<AppButton>(QStringLiteral("batch_import_confirm"))->click();
            } else {
                screen.findByName<QToolButton>(QStringLiteral("batch_import_close"))->click();
            }
            QTRY_VERIFY(flow.done());
            if (!confirm) {
                // Closing the preview imports nothing and says nothing.
                QCOMPARE(flow.value(), 0);
                QVERIFY(ops.imports.isEmpty());
                QVERIFY(!AppToast::current());
                continue;
            }
            QCOMPARE(flow.value(), 2);
            QCOMPARE(ops.imports.size(), 1);
            QCOMPARE(ops.imports[0].second, false);
            QCOMPARE(toastText(), QStringLiteral("Successfully restored 2 records from Aegis Authenticator"));
        }
    }

    // The picked file is read and parsed on the import worker. While that worker is held (a
    // job that waits for the test goes first), the window turns its event loop and says that
    // the file is being read; once let go, the preview lists what the detector makes of the
    // file here on the UI thread.
    void aPickedFileIsReadOffTheUiThread()
    {
        // A wide and a narrow window, each in English and Chinese, because the reading dialog's
        // text has to fit in all four.
        const QList<QPair<QSize, QString>> views{{QSize(960, 680), QStringLiteral("en")},
                                                 {QSize(960, 680), QStringLiteral("zh")},
                                                 {QSize(440, 760), QStringLiteral("en")},
                                                 {QSize(440, 760), QStringLiteral("zh")}};
        for (const auto& [size, language] : views) {
            QTemporaryDir dir;
            const QByteArray bytes = twoFasFile(20000);
            ScreenTestFixture screen(size, language);
            FakeMigrationOperations ops;
            // The markup in the name must appear literally in the dialog, which the comparison
            // with the label's full text checks.
            ops.dialogs.pickAnswer = writeFile(dir, QStringLiteral("accounts <b>x.2fas"), bytes);
            // Made before the flow starts, since only a job queued ahead of the reading can hold
            // it back.
            auto worker = std::make_unique<HeldImportWorker>();
            Flow flow(ThirdPartyMigrationSheet::importWithAutoDetector(screen.host(), &ops));
            QTRY_VERIFY(screen.findByName<FileReadingDialog>(QStringLiteral("file_reading_dialog")));
            QCOMPARE(screen.findByName<ElidedLabel>(QStringLiteral("file_reading_name"))->fullText(),
                     QStringLiteral("accounts <b>x.2fas"));
            QVERIFY(screen.findByName<BusySpinner>(QStringLiteral("file_reading_spinner"))->isVisible());
            QCOMPARE(screen.findByName<QLabel>(QStringLiteral("file_reading_title"))->text(),
                     language == QLatin1String("en") ? QStringLiteral("Reading the file...") : u"正在读取文件..."_qs);
            QCOMPARE(TextChecker::faults(screen.host()), QStringList());
            saveUiScreenshot(screen.host(), QStringLiteral("file_reading_%1_%2").arg(language).arg(size.width()));

            // A zero-interval timer fires on each turn of the event loop. Five ticks while the
            // worker is held show that the UI thread isn't waiting for it.
            int ticks = 0;
            QTimer ticker;
            connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
            ticker.start(0);
            QTRY_VERIFY(ticks >= 5);
            QVERIFY(!preview(screen));
            QVERIFY(!flow.done());

            worker->release();
            // Parsing and listing 20000 accounts may take longer than the default wait of
            // QTRY_VERIFY, hence the limit of one minute.
            QTRY_VERIFY_WITH_TIMEOUT(preview(screen), 60000);
            QTRY_VERIFY(!screen.findByName<QWidget>(QStringLiteral("file_reading_dialog")));
            // The reference result: the same bytes and file name parsed here directly. Comparing
            // descriptions of all records catches lost, changed or reordered entries that the
            // count alone would miss.
            const DetectedImportResult direct = ImportFormatDetector::detectAndParse(
                QString::fromUtf8(bytes), QStringLiteral("accounts <b>x.2fas"));
            QCOMPARE(preview(screen)->selection().size(), 20000);
            QCOMPARE(import_test::describeAll(preview(screen)->selection().records()),
                     import_test::describeAll(direct.records));
            screen.findByName<QToolButton>(QStringLiteral("batch_import_close"))->click();
            QTRY_VERIFY(flow.done());
        }
    }

    // Cancel on the reading, or the screen that started it going away, while the file is
    // still read: once the reading ends the flow ends quietly, with no preview and no toast.
    void aLeftReadingDropsItsResult()
    {
        for (const bool closeScreen : {false, true}) {
            QTemporaryDir dir;
            // Held by pointer so that the round with closeScreen can destroy the whole window
            // while the flow is still suspended.
            auto screen = std::make_unique<ScreenTestFixture>(QSize(960, 680));
            // The host owns this widget once it is set as content. The QPointer turns null when
            // the window takes it down, which shows that the flow's context is really gone before
            // the worker resumes.
            QPointer<QWidget> context = new QWidget;
            screen->host()->setContent(context);
            FakeMigrationOperations ops;
            ops.dialogs.pickAnswer = writeFile(dir, QStringLiteral("a.2fas"), twoFasFile(3));
            HeldImportWorker worker;
            Flow flow(ThirdPartyMigrationSheet::importWithAutoDetector(context, &ops));
            QTRY_VERIFY(screen->findByName<FileReadingDialog>(QStringLiteral("file_reading_dialog")));
            if (closeScreen) {
                screen.reset();
                QVERIFY(!context);
            } else {
                screen->findByName<AppButton>(QStringLiteral("file_reading_cancel"))->click();
                // The dialog closes on the click itself, while the worker is still held;
                // cancelling doesn't wait for the reading to end.
                QTRY_VERIFY(!screen->host()->hasLayers());
            }
            worker.release();
            QTRY_VERIFY(flow.done());
            QCOMPARE(flow.value(), 0);
            // Handles events that are still queued, so a preview or toast opened late would be
            // there for the checks that follow.
            EventLoopDrain::run();
            // With the window destroyed there is nothing left to search, so that round rests on
            // the answer and the empty import list.
            if (screen) {
                QVERIFY(!preview(*screen));
                QVERIFY(!screen->host()->hasLayers());
                QVERIFY(!AppToast::current());
            }
            QVERIFY(ops.imports.isEmpty());
        }
    }

    // Cancel on the reading of a 60 MiB file (seconds of parsing) stops the parse: a small CSV
    // picked right after reaches its preview about as soon as on an idle worker, and the
    // given-up reading ends quietly.
    void aCancelledReadingHoldsNoLaterImport()
    {
        QTemporaryDir dir;
        ScreenTestFixture screen(QSize(960, 680));
        FakeMigrationOperations ops;
        // An entry takes about 148 bytes, so 430000 of them make some 63.4 million bytes: above 60
        // MiB (62914560) and still below the reader's limit of 64 MiB, which would refuse the file
        // before any parsing.
        ops.dialogs.pickAnswer = writeFile(dir, QStringLiteral("big.2fas"), twoFasFile(430000));
        QVERIFY(QFileInfo(*ops.dialogs.pickAnswer).size() > qint64(60) * 1024 * 1024);
        const QString small = writeFile(dir, QStringLiteral("small.csv"),
                                        "name,issuer,secret\nalice,Acme,JBFHX9CSUMMI2IFV\nbob,Acme,KRSXG5CTMVRXEZLU\n");
        Flow first(ThirdPartyMigrationSheet::importWithAutoDetector(screen.host(), &ops));
        QTRY_VERIFY(screen.findByName<FileReadingDialog>(QStringLiteral("file_reading_dialog")));
        // The file is read and its parse well under way by now.
        QTest::qWait(800);
        // If the first flow had already ended, the cancel would stop nothing and the timing below
        // would prove nothing.
        QVERIFY(!first.done());
        screen.findByName<AppButton>(QStringLiteral("file_reading_cancel"))->click();
        // Started right after the click, so the measured time covers picking, reading and parsing
        // the small file plus whatever the cancelled parse still holds up.
        QElapsedTimer sinceCancel;
        sinceCancel.start();
        // The first flow has its path already, so the changed answer reaches the second one alone.
        ops.dialogs.pickAnswer = small;
        Flow second(ThirdPartyMigrationSheet::importWithAutoDetector(screen.host(), &ops));
        QTRY_VERIFY(preview(screen));
        const qint64 waited = sinceCancel.elapsed();
        QVERIFY2(waited < 1500, qPrintable(QStringLiteral("the preview opened %1 ms after the cancel").arg(waited)));
        // Two records identify the small CSV; a preview of the cancelled file would list 430000.
        QCOMPARE(preview(screen)->selection().size(), 2);
        QTRY_VERIFY(first.done());
        QCOMPARE(first.value(), 0);
        screen.findByName<QToolButton>(QStringLiteral("batch_import_close"))->click();
        QTRY_VERIFY(second.done());
        EventLoopDrain::run();
        QVERIFY(!AppToast::current());
        QVERIFY(ops.imports.isEmpty());
    }

    void importFailureShowsItsMessage()
    {
        ScreenTestFixture screen(QSize(960, 680));
        struct Failing : FakeMigrationOperations
        {
            QCoro::Task<int> importBackupRecords(QList<TotpRecord>, bool) override
            {
                // The co_return after the throw is never reached, but it makes this function a
                // coroutine. Without it the exception would leave at the call instead of through
                // the awaited task.
                throw AppException(QStringLiteral("Vault is locked"));
                co_return 0;
            }
        } ops;
        ops.dialogs.pickAnswer = import_test::fixturePath(QStringLiteral("aegis_plain.json"));
        Flow flow(ThirdPartyMigrationSheet::importWithAutoDetector(screen.host(), &ops));
        QTRY_VERIFY(preview(screen));
        screen.findByName<AppButton>(QStringLiteral("batch_import_confirm"))->click();
        QTRY_VERIFY(flow.done());
        QCOMPARE(toastText(), QStringLiteral("Vault is locked"));
    }

    void googleFlow_data()
    {
        QTest::addColumn<bool>("scannerFails");
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<QString>("toast");
        QTest::newRow("scanner cannot start") << true << "" << "Failed to launch system scanner. Please check camera permission or enter manually.";
        // An empty column leaves the scan unset in the test below, whereas the next row delivers a
        // real text made of spaces. Both must end silently.
        QTest::newRow("nothing scanned") << false << "" << "";
        QTest::newRow("blank") << false << "   " << "";
        // A valid code for a single account, but its scheme is otpauth and not otpauth-migration,
        // so the flow explains how to get an export code.
        QTest::newRow("plain otpauth code") << false << "otpauth://totp/GitHub:alice?secret=JBFHX9CSUMMI2IFV"
                                            << "This is not a Google Authenticator export QR. (In Google Authenticator tap \"Transfer accounts -> Export\")";
        // The expected text stops after the colon because the parser's own detail follows it.
        QTest::newRow("broken migration code") << false << "otpauth-migration://offline?data=%%%"
                                               << "Failed to parse Google migration code: ";
    }

    void googleFlow()
    {
        QFETCH(bool, scannerFails);
        QFETCH(QString, scanned);
        QFETCH(QString, toast);
        ScreenTestFixture screen(QSize(960, 680));
        FakeMigrationOperations ops;
        ops.scannerFails = scannerFails;
        if (!scanned.isEmpty())
            ops.scanned = scanned;
        Flow flow(ThirdPartyMigrationSheet::importFromGoogleAuthenticatorQr(screen.host(), &ops));
        QTRY_VERIFY(flow.done());
        QCOMPARE(flow.value(), 0);
        // The empty case needs its own branch: every text starts with an empty string, so the
        // prefix check would pass with any toast.
        if (toast.isEmpty())
            QVERIFY2(toastText().isEmpty(), qPrintable(toastText()));
        else
            QVERIFY2(toastText().startsWith(toast), qPrintable(toastText()));
    }

    void googleFlowImportsTheCode()
    {
        ScreenTestFixture screen(QSize(960, 680));
        FakeMigrationOperations ops;
        ops.scanned = import_test::migrationLinks().value(QStringLiteral("accounts"));
        ops.added = 1;
        Flow flow(ThirdPartyMigrationSheet::importFromGoogleAuthenticatorQr(screen.host(), &ops));
        QTRY_VERIFY(preview(screen));
        // "Source: Google Authenticator" is 28 characters long; whatever the label adds after the
        // name is ignored.
        QCOMPARE(screen.findByName<QLabel>(QStringLiteral("batch_import_source"))->text().left(28),
                 QStringLiteral("Source: Google Authenticator"));
        // The code's place in its export and what the parser left out are in the header.
        QVERIFY(screen.findByName<InlineMessage>(QStringLiteral("batch_import_batch"))->text().contains(QLatin1String("1/3")));
        QVERIFY(!screen.findByName<InlineMessage>(QStringLiteral("batch_import_notes"))->text().isEmpty());
        screen.findByName<AppButton>(QStringLiteral("batch_import_confirm"))->click();
        QTRY_VERIFY(flow.done());
        QCOMPARE(flow.value(), 1);
        // Overwrite wasn't chosen, so the preview's default must reach the import as a merge.
        QVERIFY(ops.imports[0].second);
        QCOMPARE(toastText(), QStringLiteral("Successfully imported 1 accounts from Google Authenticator"));
    }

    void sameFileTwiceAddsNothing()
    {
        SessionTestFixture session;
        auto controller = session.bootstrap();
        ScreenTestFixture screen(QSize(960, 680));
        // One controller serves both rounds, so the second preview is checked against what the
        // first import stored.
        SessionMigrationOperations ops(controller.get(), TestDeviceServices().services());
        ops.dialogs.pickAnswer = import_test::fixturePath(QStringLiteral("aegis_plain.json"));
        int firstCount = 0;
        for (int round = 0; round < 2; ++round) {
            Flow flow(ThirdPartyMigrationSheet::importWithAutoDetector(screen.host(), &ops));
            QTRY_VERIFY(preview(screen));
            BatchImportPreviewSheet* sheet = preview(screen);
            // Checked before confirming, while the sheet still exists. Round 0 meets an empty
            // vault and must flag nothing; round 1 must flag every entry.
            for (qsizetype i = 0; i < sheet->selection().size(); ++i)
                QCOMPARE(sheet->isDuplicate(i), round == 1);
            screen.findByName<AppButton>(QStringLiteral("batch_import_confirm"))->click();
            // The import goes through a real session here, so it gets more time than the fakes
            // need.
            QTRY_VERIFY_WITH_TIMEOUT(flow.done(), 30000);
            if (round == 0) {
                firstCount = flow.value();
                QVERIFY(firstCount > 0);
                QCOMPARE(controller->records().size(), firstCount);
            } else {
                // The merge skips all the duplicates: the answer is 0 and the record count stays
                // as it was, yet the flow still reports success with a count of 0.
                QCOMPARE(flow.value(), 0);
                QCOMPARE(controller->records().size(), firstCount);
                QCOMPARE(toastText(), QStringLiteral("Successfully merged 0 records from Aegis Authenticator"));
            }
        }
    }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ThirdPartyMigrationSheetTest)
#include "third_party_migration_sheet_test.moc"
