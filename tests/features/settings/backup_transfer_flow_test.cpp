/*
 * Drives the backup import and export through their dialogs and checks what the user sees and what
 * is written or imported. A test first sets the records and the picker's and save dialog's answers
 * on the shared _ops, then calls open() to build a window with a flow on it, starts a handler and
 * works the widgets by object name while the event loop turns. Results are read from the toast,
 * the dialogs still open, the files on disk and the imports that _ops recorded. The flow gets a
 * plain pointer to _ops, so _ops has to exist before open() and go only after the screen.
 */
#include "core/services/backup/backup_restore_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/platform_utils.h"
#include "features/settings/backup_transfer_flow.h"
#include "support/fake_backup_transfer_operations.h"
#include "support/event_loop_drain.h"
#include "support/fake_device_host.h"
#include "support/held_import_worker.h"
#include "support/import_test_support.h"
#include "support/screen_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"
#include "support/test_record_builder.h"
#include "widgets/app_button.h"
#include "widgets/app_toast.h"
#include "widgets/inline_message.h"
#include "widgets/list_tile.h"
#include "widgets/secret_line_edit.h"
#include "widgets/toast_widget.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// Gives an empty string when no toast is up, so it can be polled before one appears and also used
// to assert that none did.
QString toastText()
{
    ToastWidget* toast = AppToast::current();
    return toast ? toast->message() : QString();
}

// Active ids count up from 1 and archived ones from 1000, so they stay apart for fewer than 1000
// active records. recordsOf(2, 1) gives the ids 1, 2 and 1000, the three accounts that the import
// tests count.
QList<TotpRecord> recordsOf(int active, int archived)
{
    QList<TotpRecord> records;
    for (int i = 0; i < active; ++i)
        records.append(
            TestRecordBuilder(i + 1, QStringLiteral("active%1").arg(i)).secret(QStringLiteral("JBFHX9CSUMMI2IFV")));
    for (int i = 0; i < archived; ++i)
        records.append(TestRecordBuilder(1000 + i, QStringLiteral("old%1").arg(i))
                           .secret(QStringLiteral("JBFHX9CSUMMI2IFV"))
                           .archived());
    return records;
}
} // namespace

// The backup export and import over a fake session with the real backup format behind a fake
// picker and save dialog: where each file goes, and what each export writes.
class BackupTransferFlowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScreenTestFixture> _screen;
    // Holds the scripted dialog answers, the backup service, the records to export and the list of
    // imports received. It is made anew for each test, so counts start at zero.
    std::unique_ptr<FakeBackupTransferOperations> _ops;
    // Nothing here deletes the flow: it is built on the view, and cleanup() only clears the
    // pointer once the screen is gone.
    BackupTransferFlow* _flow = nullptr;

    void open()
    {
        // The locale is fixed to English because the tests compare whole English messages.
        _screen = std::make_unique<ScreenTestFixture>(QSize(960, 680), QStringLiteral("en"));
        auto* view = new QWidget;
        _screen->host()->setContent(view);
        _flow = new BackupTransferFlow(_ops.get(), view);
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return _screen->findByName<T>(name);
    }

private slots:
    void init()
    {
        TestAppStorage::useFreshMemory();
        // Pinned so that the flow takes the same platform branch on whatever machine runs the
        // tests; cleanup() lifts it again.
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("linux"));
        _ops = std::make_unique<FakeBackupTransferOperations>();
    }

    void cleanup()
    {
        // The screen goes before _ops, since the flow on its view still points there.
        _screen.reset();
        _flow = nullptr;
        _ops.reset();
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        TestAppStorage::useFreshMemory();
    }

    void importRoutesEachFileKind_data()
    {
        // A plain name is a fixture file, while a leading @ marks a file that the test locates or
        // makes itself. The route names the branch at the end of the test that checks the outcome.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("route");
        QTest::newRow("aegis") << "aegis_plain.json"
                               << "preview";
        QTest::newRow("2fas") << "two_fas.2fas"
                              << "preview";
        QTest::newRow("bitwarden json") << "bitwarden.json"
                                        << "preview";
        QTest::newRow("bitwarden csv") << "bitwarden.csv"
                                       << "preview";
        QTest::newRow("generic csv") << "generic.csv"
                                     << "preview";
        QTest::newRow("otpauth links") << "links.txt"
                                       << "preview";
        QTest::newRow("encrypted aegis") << "aegis_encrypted.json"
                                         << "guidance";
        QTest::newRow("encrypted 2fas") << "two_fas_encrypted.2fas"
                                        << "guidance";
        QTest::newRow("encrypted bitwarden") << "bitwarden_encrypted.json"
                                             << "guidance";
        QTest::newRow("password backup") << "@v3_password"
                                         << "password";
        QTest::newRow("device-bound backup") << "@device"
                                             << "confirm";
        // The right password: a payload that is no JSON reads as a damaged file, and the dialog
        // stays; one that is JSON but holds a value of the wrong kind fails the import.
        QTest::newRow("password backup, a number out of range") << "@v3_out_of_range"
                                                                << "tampered";
        QTest::newRow("password backup, an entry of the wrong kind") << "@v3_wrong_kind"
                                                                     << "wrong kind";
        QTest::newRow("one migration link") << "@migration"
                                            << "preview";
        QTest::newRow("unrecognised text") << "@words"
                                           << "unrecognised";
        // An empty file is refused by the picker's inspection itself, before any detection.
        QTest::newRow("empty file") << "@empty"
                                    << "failed";
    }
    void importRoutesEachFileKind()
    {
        QFETCH(QString, file);
        QFETCH(QString, route);
        auto host = FakeDeviceHost::install();
        QTemporaryDir dir;
        // This holds for the plain fixture names; each @ marker replaces it below.
        QString path = import_test::fixturePath(file);
        // The file object is destroyed when the lambda returns, which closes the file and flushes
        // its bytes before the flow reads it. The file lies in the temporary directory and is
        // removed with it.
        const auto write = [&dir](const QString& name, const QByteArray& bytes) {
            QFile out(dir.filePath(name));
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            return dir.filePath(name);
        };
        if (file == QLatin1String("@v3_password")) {
            path =
                qEnvironmentVariable("QD_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/backup/v3_password.txt");
        } else if (file == QLatin1String("@device")) {
            // The service's own export makes this file, under the same device host that will later
            // import it. The save answer has to be set first, because the export asks the fake
            // dialog where to write; the path it returns becomes the picked file.
            _ops->dialogs.saveAnswer = dir.filePath(QStringLiteral("device.txt"));
            path =
                *TaskWaiter::wait(_ops->backupService.exportBackup(std::nullopt, recordsOf(2, 1), std::nullopt, true));
        } else if (file == QLatin1String("@v3_out_of_range") || file == QLatin1String("@v3_wrong_kind")) {
            // 1e400 lies beyond the largest double, about 1.8e308, so the first payload does not
            // parse at all. The second one parses, but its second entry gives digits as the string
            // "8" instead of a number. The valid entry before it shows that one bad entry keeps
            // the whole file from being imported.
            const QString payload = file == QLatin1String("@v3_out_of_range")
                ? QStringLiteral(R"({"entries":[{"name":"a","secret":"JBSWY3DPEHPK3PXP","period":1e400}]})")
                : QStringLiteral(R"({"entries":[{"name":"a","secret":"JBSWY3DPEHPK3PXP"},)"
                                 R"({"username":"bad","secret":"JBSWY3DPEHPK3PXP","digits":"8"}]})");
            // Sealed with the same password that the test types later, so decryption succeeds and
            // the error comes from the content alone.
            path = write(QStringLiteral("backup.txt"),
                         BackupRestoreService::encryptAuthenticatedData(payload, QStringLiteral("pw")).toUtf8());
        } else if (file == QLatin1String("@migration")) {
            const QString link = import_test::migrationLinks().value(QStringLiteral("accounts"));
            // An empty link would be written as an empty file and turn this row into the
            // empty-file case, so the row stops here with the real cause.
            QVERIFY(!link.isEmpty());
            path = write(QStringLiteral("migration.txt"), link.toUtf8());
        } else if (file == QLatin1String("@words")) {
            path = write(QStringLiteral("words.txt"), QByteArrayLiteral("just some words"));
        } else if (file == QLatin1String("@empty")) {
            path = write(QStringLiteral("empty.txt"), QByteArray());
        }
        _ops->dialogs.pickAnswer = path;
        open();
        // The task is not awaited: the coroutine starts at once, runs up to its first wait and
        // goes on as the event loop turns. The checks below therefore poll with the QTRY macros
        // for whatever shows up next.
        _flow->handleImportBackup();
        if (route == QLatin1String("preview")) {
            QTRY_VERIFY(find(QStringLiteral("batch_import_preview_sheet")));
            QVERIFY(!find(QStringLiteral("import_password_dialog")));
        } else if (route == QLatin1String("guidance")) {
            // An encrypted export of another app is not met with a password prompt; the flow
            // answers with advice in a toast that stays for 4000 ms.
            QTRY_VERIFY(toastText().contains(QLatin1String("Please")));
            QCOMPARE(AppToast::current()->durationMs(), 4000);
            QVERIFY(!find(QStringLiteral("import_password_dialog")));
        } else if (route == QLatin1String("confirm")) {
            QTRY_VERIFY(find(QStringLiteral("device_bound_import_dialog")));
            QVERIFY(!find(QStringLiteral("import_password_dialog")));
            find<AppButton>(QStringLiteral("device_import_confirm"))->click();
            QTRY_COMPARE(_ops->imports.size(), 1);
            // Three records arrive from two active and one archived, so archived ones survive the
            // round trip through the file.
            QCOMPARE(_ops->imports.first().first.size(), 3);
            QTRY_COMPARE(toastText(), QStringLiteral("Successfully merged and imported 3 accounts"));
        } else if (route == QLatin1String("failed")) {
            QTRY_VERIFY(toastText().startsWith(QLatin1String("Import failed: ")));
            QVERIFY(!find(QStringLiteral("import_password_dialog")));
        } else if (route == QLatin1String("tampered") || route == QLatin1String("wrong kind")) {
            QTRY_VERIFY(find(QStringLiteral("import_password_dialog")));
            find<SecretLineEdit>(QStringLiteral("import_password_field"))->setText(QStringLiteral("pw"));
            find<AppButton>(QStringLiteral("import_confirm"))->click();
            if (route == QLatin1String("tampered")) {
                // The dialog may be destroyed while the event loop turns. A QPointer then reads as
                // null and fails the check, where a raw pointer would dangle.
                QPointer<InlineMessage> error = find<InlineMessage>(QStringLiteral("import_password_error"));
                QTRY_VERIFY(error && !error->text().isEmpty());
                QCOMPARE(error->text(), QStringLiteral("Decryption failed: incorrect password or tampered backup file"));
                QVERIFY(find(QStringLiteral("import_password_dialog")));
            } else {
                // Unlike the damaged payload, this one closes the dialog, and the toast names the
                // field at fault.
                QTRY_COMPARE(toastText(), QStringLiteral("Import failed: Invalid data: \"digits\" has the wrong type"));
                QVERIFY(!find(QStringLiteral("import_password_dialog")));
            }
            // In both cases the password was right, yet nothing may reach the import.
            QVERIFY(_ops->imports.isEmpty());
        } else if (route == QLatin1String("unrecognised")) {
            // No password opens it: the dialog closes on the first one, with the reason.
            QTRY_VERIFY(find(QStringLiteral("import_password_dialog")));
            // The text is of no matter, because the file lacks the signature that is looked for
            // before a password can count.
            find<SecretLineEdit>(QStringLiteral("import_password_field"))->setText(QStringLiteral("any"));
            find<AppButton>(QStringLiteral("import_confirm"))->click();
            QTRY_COMPARE(toastText(),
                         QStringLiteral("Import failed: Invalid backup format: missing encryption signature"));
            QVERIFY(!find(QStringLiteral("import_password_dialog")));
            QVERIFY(_ops->imports.isEmpty());
        } else {
            // A wrong password keeps the dialog and the file: the error, an empty field with
            // the focus, and the right password then imports without a second pick.
            QTRY_VERIFY(find(QStringLiteral("import_password_dialog")));
            // Held across both attempts on purpose: if the dialog were rebuilt after the wrong
            // password, these pointers would turn null and the checks below would fail.
            QPointer<SecretLineEdit> password = find<SecretLineEdit>(QStringLiteral("import_password_field"));
            QPointer<InlineMessage> error = find<InlineMessage>(QStringLiteral("import_password_error"));
            password->setText(QStringLiteral("not-the-password"));
            find<AppButton>(QStringLiteral("import_confirm"))->click();
            QTRY_VERIFY(error && !error->text().isEmpty());
            QCOMPARE(error->text(), QStringLiteral("Decryption failed: incorrect password or tampered backup file"));
            QVERIFY(password && find(QStringLiteral("import_password_dialog")));
            QVERIFY(password->text().isEmpty());
            // Asks the window for its focus widget, which also holds when the window is not the
            // active one, as can happen in a test run.
            QCOMPARE(password->window()->focusWidget(), password);
            QVERIFY(_ops->imports.isEmpty());
            password->setText(QStringLiteral("Tr0ub4dor & 密码 "));
            find<AppButton>(QStringLiteral("import_confirm"))->click();
            QTRY_COMPARE(toastText(), QStringLiteral("Successfully merged and imported 3 accounts"));
            QCOMPARE(_ops->imports.size(), 1);
            // One pick for two attempts: the second password was tried on the file already chosen.
            QCOMPARE(_ops->dialogs.pickTitles.size(), 1);
            QVERIFY(!find(QStringLiteral("import_password_dialog")));
        }
    }

    // Settings -> import backup reads, opens and detects the picked file on the import
    // worker: while it is held the window turns its event loop and shows the reading, and
    // the file's own question follows once it is let go. Leaving the reading drops the file.
    void importReadsTheFileOffTheUiThread()
    {
        // The first pass lets the reading finish, the second cancels it. init() runs once per test
        // function, so the loop itself has to renew the screen and _ops between the passes.
        for (const bool cancel : {false, true}) {
            auto host = FakeDeviceHost::install();
            QTemporaryDir dir;
            _ops->dialogs.saveAnswer = dir.filePath(QStringLiteral("device.txt"));
            _ops->dialogs.pickAnswer =
                *TaskWaiter::wait(_ops->backupService.exportBackup(std::nullopt, recordsOf(2, 1), std::nullopt, true));
            open();
            // The worker has to be held before the handler starts, or the reading could be over
            // before the dialog is looked for.
            auto worker = std::make_unique<HeldImportWorker>();
            // The task is kept so that the test can ask whether the flow has ended, and not only
            // what it shows.
            QCoro::Task<void> flow = _flow->handleImportBackup();
            QTRY_VERIFY(find(QStringLiteral("file_reading_dialog")));
            int ticks = 0;
            QTimer ticker;
            connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
            // A timer with interval 0 fires each time the event loop comes round. Five ticks while
            // the worker is held show that the UI thread is free; were it waiting for the file,
            // the count would stand still.
            ticker.start(0);
            QTRY_VERIFY(ticks >= 5);
            QVERIFY(!find(QStringLiteral("device_bound_import_dialog")));
            // The cancel is given while the worker is still held, so the result of the reading can
            // only arrive after the user has left.
            if (cancel)
                QTest::keyClick(find(QStringLiteral("file_reading_cancel")), Qt::Key_Escape);
            // Let go in both passes, as the held work has to finish even when nobody wants its
            // result.
            worker->release();
            if (cancel) {
                QTRY_VERIFY(!_screen->host()->hasLayers());
                QTRY_VERIFY(flow.isReady());
                // Handles what is still queued, so that a dialog or toast raised by the late
                // result would be there for the two checks that follow.
                EventLoopDrain::run();
                QVERIFY(!find(QStringLiteral("device_bound_import_dialog")));
                QVERIFY(toastText().isEmpty());
            } else {
                QTRY_VERIFY(find(QStringLiteral("device_bound_import_dialog")));
                QVERIFY(!find(QStringLiteral("file_reading_dialog")));
                find<AppButton>(QStringLiteral("device_import_confirm"))->click();
                QTRY_COMPARE(_ops->imports.size(), 1);
                QCOMPARE(_ops->imports.first().first.size(), 3);
                QTRY_VERIFY(flow.isReady());
            }
            worker.reset();
            // The old screen goes first because its flow points to the _ops that the next line
            // replaces.
            _screen.reset();
            _ops = std::make_unique<FakeBackupTransferOperations>();
        }
    }

    void exportFlows()
    {
        auto host = FakeDeviceHost::install();
        QTemporaryDir dir;
        // One window serves all the steps below. They only change the records and the save answer
        // in _ops, which the flow consults on each call.
        open();
        // Nothing to export: a warning, no sheet.
        _flow->handleExportBackup();
        QTRY_COMPARE(toastText(), QStringLiteral("No records available to export"));
        QVERIFY(!find(QStringLiteral("export_format_sheet")));

        // Archived records alone are exported. Declining the CSV warning writes nothing.
        _ops->records = recordsOf(0, 2);
        // Set before the warning is declined, so that a missing file means the flow stopped, not
        // that it had nowhere to save.
        _ops->dialogs.saveAnswer = dir.filePath(QStringLiteral("codes.csv"));
        _flow->handleExportBackup();
        QTRY_VERIFY(find<ListTile>(QStringLiteral("export_format_csv")));
        find<ListTile>(QStringLiteral("export_format_csv"))->click();
        QTRY_VERIFY(find(QStringLiteral("csv_export_warning_cancel")));
        find<AppButton>(QStringLiteral("csv_export_warning_cancel"))->click();
        QTRY_VERIFY(!find(QStringLiteral("csv_export_warning")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("codes.csv"))));
        // No title was recorded, so the save dialog was not even opened.
        QVERIFY(_ops->dialogs.saveTitles.isEmpty());

        // The same export again with the same records and target, this time confirming the
        // warning.
        _flow->handleExportBackup();
        QTRY_VERIFY(find<ListTile>(QStringLiteral("export_format_csv")));
        find<ListTile>(QStringLiteral("export_format_csv"))->click();
        QTRY_VERIFY(find(QStringLiteral("csv_export_warning_confirm")));
        find<AppButton>(QStringLiteral("csv_export_warning_confirm"))->click();
        // The second line of the toast carries the bare file name, not the full path.
        QTRY_COMPARE(toastText(), QStringLiteral("Successfully exported 2 accounts to CSV\ncodes.csv"));
        QVERIFY(AppToast::current()->hasAction());
        QFile csv(dir.filePath(QStringLiteral("codes.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The mask keeps only the read bits of group and others; an empty result means that
        // neither may read the exported file.
        QCOMPARE(csv.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // Three line breaks for two records: a heading line and one line for each record.
        QCOMPARE(QString::fromUtf8(csv.readAll()).count(QLatin1Char('\n')), 3);

        // A device-bound backup of twelve records.
        _ops->records = recordsOf(12, 0);
        _ops->dialogs.saveAnswer = dir.filePath(QStringLiteral("vault.txt"));
        _flow->handleExportBackup();
        QTRY_VERIFY(find<ListTile>(QStringLiteral("export_format_encrypted")));
        find<ListTile>(QStringLiteral("export_format_encrypted"))->click();
        QTRY_VERIFY(find(QStringLiteral("export_password_dialog")));
        // Confirmed without typing a password, which is what makes this backup device-bound.
        find<AppButton>(QStringLiteral("export_confirm"))->click();
        QTRY_COMPARE(toastText(), QStringLiteral("Local secure backup created and mirror synced (12)\nvault.txt"));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("vault.txt"))));
    }
};

// Unlike a guiless main, this creates a full QApplication, which the widgets, key clicks and focus
// checks need.
QTEST_MAIN(BackupTransferFlowTest)
#include "backup_transfer_flow_test.moc"
