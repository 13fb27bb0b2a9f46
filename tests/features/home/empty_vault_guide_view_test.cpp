/*
 * Checks what the cards of the empty-vault guide lead to: an import, a restore, a dialog, a toast
 * or the callback for arrived records. Most tests put the view over a fake whose outcomes are set
 * beforehand and whose counters show which path was taken. One test runs the restore card over a
 * real session, with fixture files chosen in the file dialog. The restore card takes a different
 * path on mobile and on desktop, so those tests set the platform before the click and cleanup()
 * takes the setting back.
 */
#include "core/services/backup/rescue_backup_service.h"
#include "core/utils/platform_utils.h"
#include "features/home/controller_empty_vault_guide_operations.h"
#include "features/home/empty_vault_guide_view.h"
#include "features/records/record_view_test_support.h"
#include "support/event_loop_drain.h"
#include "support/fake_empty_vault_guide_operations.h"
#include "support/import_test_support.h"
#include "support/screen_test_fixture.h"
#include "support/session_test_fixture.h"
#include "support/test_device_services.h"
#include "support/test_record_builder.h"
#include "widgets/action_card.h"
#include "widgets/app_button.h"
#include "widgets/inline_message.h"
#include "widgets/secret_line_edit.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

namespace {
// Depends on QD_TEST_SOURCE_DIR. If it is unset the path starts at "/tests" and the fixture is not
// found.
QString backupFixture(const QString& name)
{
    return qEnvironmentVariable("QD_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/backup/") + name;
}

// A picked file as the backup service hands it on.
InspectedBackup pickedFile(const QString& content, int deviceRecords = 0)
{
    // With deviceRecords at 0 only the text is filled in and the payload stays empty. With 2 the
    // file is marked as bound to the device and carries records with ids 1 and 2, named device0
    // and device1.
    InspectedBackup file;
    file.fileName = QStringLiteral("picked.txt");
    file.content = content;
    file.isDeviceBound = deviceRecords > 0;
    for (int i = 0; i < deviceRecords; ++i)
        file.payload.records.append(
            TestRecordBuilder(i + 1, QStringLiteral("device%1").arg(i)).secret(QStringLiteral("JBFHX9CSUMMI2IFV")));
    return file;
}

// A file that cannot be opened gives an empty string. In the desktop table that means "cancelled",
// so a missing fixture shows up as a row that never gets its expected dialog.
QString fixtureText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

class EmptyVaultGuideViewTest : public QObject
{
    Q_OBJECT

private slots:
    // The callback tells that records arrived, not how many: 3 imported records still mean one
    // call, and 0 mean none.
    void importsCallBackOnlyWhenRecordsCame_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("imported");
        QTest::addColumn<int>("callbacks");
        QTest::newRow("google, 3") << "empty_guide_google_import" << 3 << 1;
        QTest::newRow("google, cancelled") << "empty_guide_google_import" << 0 << 0;
        QTest::newRow("other apps, 3") << "empty_guide_third_party_import" << 3 << 1;
        QTest::newRow("other apps, none") << "empty_guide_third_party_import" << 0 << 0;
    }
    void importsCallBackOnlyWhenRecordsCame()
    {
        QFETCH(QString, card);
        QFETCH(int, imported);
        ScreenTestFixture screen(QSize(440, 760));
        FakeEmptyVaultGuideOperations ops;
        ops.imported = imported;
        int callbacks = 0;
        screen.host()->setContent(new EmptyVaultGuideView(&ops, [&callbacks] { ++callbacks; }));
        screen.findByName<ActionCard>(card)->click();
        QTRY_COMPARE(ops.calls, 1);
        // The operation has been called by now, but its result may still be on its way to the
        // view. This gives a wrong callback in the zero rows the chance to be counted.
        QCoreApplication::processEvents();
        // Compares the counter with the "callbacks" column of the current row, without fetching it
        // first.
        QTEST(callbacks, "callbacks");
    }

    // The platform override is process-wide; left in place it would steer the tests that follow.
    void cleanup() { PlatformUtils::setOperatingSystemForTesting(std::nullopt); }

    // Where the platform has a rescue-file picker of its own, the guide leaves the pick to it.
    void mobileRestoreEndsWithAToast()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        // Each pass has its own window and fake, and the two expected texts differ, so a toast
        // from the first pass cannot satisfy the second.
        for (bool restored : {true, false}) {
            ScreenTestFixture screen(QSize(440, 760));
            FakeEmptyVaultGuideOperations ops;
            ops.restored = restored;
            screen.host()->setContent(new EmptyVaultGuideView(&ops, {}));
            screen.findByName<ActionCard>(QStringLiteral("empty_guide_restore_backup"))->click();
            QTRY_COMPARE(RecordViewHarness::toastText(), restored ? QStringLiteral("Offline vault restored successfully!")
                                                                  : QStringLiteral("No valid backup imported or cancelled"));
            // No file was picked through the app's own dialog; the desktop test expects the
            // reverse, one pick and no call.
            QCOMPARE(ops.picks, 0);
        }
    }

    void leavingBeforeTheRestoreEndsShowsNoToast()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        ScreenTestFixture screen(QSize(960, 680));
        FakeEmptyVaultGuideOperations ops;
        // Keeps the restore pending until released is set, which leaves time to take the view away
        // in between.
        ops.holdRestore = true;
        // The host may or may not delete the old content when it is replaced. The guarded pointer
        // turns null if it does, and deleting null does nothing, so the view is gone either way.
        QPointer<EmptyVaultGuideView> guide = new EmptyVaultGuideView(&ops, {});
        screen.host()->setContent(guide);
        screen.findByName<ActionCard>(QStringLiteral("empty_guide_restore_backup"))->click();
        // The restore has to be under way before the view goes; otherwise the test would not cover
        // a result that arrives too late.
        QTRY_COMPARE(ops.calls, 1);
        screen.host()->setContent(new QWidget);
        delete guide;
        ops.released = true;
        // First the restore ends, then the event loop is drained, so that a toast sent by mistake
        // would be up before the check.
        QTRY_COMPARE(ops.restoresEnded, 1);
        EventLoopDrain::run();
        QVERIFY(!AppToast::current());
    }

    // On the desktop the card opens the app's file dialog, and the picked file decides.
    void desktopRestoreFollowsThePickedFile_data()
    {
        QTest::addColumn<QString>("file"); // "": cancelled, "!": unreadable, else the text
        QTest::addColumn<int>("deviceRecords");
        QTest::addColumn<int>("rescue"); // -1 no rescue copy, 0 restored nothing, 1 restored
        QTest::addColumn<QString>("dialog"); // the import dialog that opens, if any
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("imported");
        const QString v3 = fixtureText(backupFixture(QStringLiteral("v3_password.txt")));
        const QString aegis = import_test::readFixture(QStringLiteral("aegis_plain.json"));
        const QString neither =
            QStringLiteral("This file is neither an offline vault copy nor an encrypted backup of this app");
        QTest::newRow("cancelled") << "" << 0 << -1 << ""
                                   << "No valid backup imported or cancelled" << 0;
        QTest::newRow("unreadable") << "!" << 0 << -1 << ""
                                    << "Import failed: Selected backup file is empty (0 KB)" << 0;
        QTest::newRow("rescue copy") << "r3:copy" << 0 << 1 << ""
                                     << "Offline vault restored successfully!" << 0;
        QTest::newRow("rescue copy of nothing") << "r3:copy" << 0 << 0 << ""
                                                << "No accounts could be restored from this offline vault copy" << 0;
        // This row and the next use the same text. Without device records it asks for the password
        // and brings the 3 accounts of the fixture; with 2 device records it asks only for
        // confirmation and brings those 2.
        QTest::newRow("password backup") << v3 << 0 << -1 << "import_password_dialog"
                                         << "Successfully merged and imported 3 accounts" << 3;
        QTest::newRow("this device's backup") << v3 << 2 << -1 << "device_bound_import_dialog"
                                              << "Successfully merged and imported 2 accounts" << 2;
        QTest::newRow("another app's export") << aegis << 0 << -1 << "" << neither << 0;
        // The rescue rows use a text with a colon too, so this one shows that a colon alone does
        // not make a file acceptable.
        QTest::newRow("plain words with a colon") << "note: nothing here" << 0 << -1 << "" << neither << 0;
        // A one-time-password link is refused as well: this card takes only the app's own copies
        // and backups.
        QTest::newRow("link") << "otpauth://totp/a:b?secret=JBFHX9CSUMMI2IFV" << 0 << -1 << "" << neither << 0;
    }
    void desktopRestoreFollowsThePickedFile()
    {
        QFETCH(QString, file);
        QFETCH(int, deviceRecords);
        QFETCH(int, rescue);
        QFETCH(QString, dialog);
        QFETCH(QString, toast);
        QFETCH(int, imported);
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("windows"));
        ScreenTestFixture screen(QSize(960, 680));
        FakeEmptyVaultGuideOperations ops;
        // Three outcomes of the pick: "!" makes it fail with a message, an empty text leaves
        // picked unset as after a cancel, and other text becomes the picked file.
        if (file == QLatin1String("!"))
            ops.pickFails = QStringLiteral("Selected backup file is empty (0 KB)");
        else if (!file.isEmpty())
            ops.picked = pickedFile(file, deviceRecords);
        // At -1 the field keeps its default, which stands for a text that is no rescue copy; 0 and
        // 1 say whether such a copy restored something.
        if (rescue >= 0)
            ops.rescueRestored = rescue == 1;
        int callbacks = 0;
        screen.host()->setContent(new EmptyVaultGuideView(&ops, [&callbacks] { ++callbacks; }));
        screen.findByName<ActionCard>(QStringLiteral("empty_guide_restore_backup"))->click();
        if (dialog == QLatin1String("import_password_dialog")) {
            QTRY_VERIFY(screen.findByName(dialog));
            screen.findByName<SecretLineEdit>(QStringLiteral("import_password_field"))
                ->setText(QStringLiteral("Tr0ub4dor & 密码 "));
            screen.findByName<AppButton>(QStringLiteral("import_confirm"))->click();
        } else if (!dialog.isEmpty()) {
            QTRY_VERIFY(screen.findByName(dialog));
            screen.findByName<AppButton>(QStringLiteral("device_import_confirm"))->click();
        }
        // The toast comes last in each row, so waiting for it lets the checks below read final
        // counters.
        QTRY_COMPARE(RecordViewHarness::toastText(), toast);
        QCOMPARE(ops.picks, 1);
        QCOMPARE(ops.calls, 0);
        // Only a file that was picked is offered to the rescue restore.
        QCOMPARE(ops.rescueTexts.size(), ops.picked ? 1 : 0);
        // Without an import the count is 0; otherwise it is the number of records in the first
        // one, such as 3 for the password backup.
        QCOMPARE(ops.imports.isEmpty() ? 0 : int(ops.imports.first().first.size()), imported);
        // A restored rescue copy has imported at 0, so it shows its success toast but does not
        // trigger the callback.
        QCOMPARE(callbacks, imported > 0 ? 1 : 0);
        QVERIFY(!screen.host()->hasLayers());
    }

    // Over the real session: the card opens the app's file dialog; a rescue copy of this
    // device is restored, this app's password backup is imported after its password (a wrong
    // one first keeps the dialog open with the file still chosen).
    void restoresAPickedFileOverTheSession_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("toast");
        QTest::newRow("rescue copy") << "rescue_r3.txt" << QStringList{"rescued"}
                                     << "Offline vault restored successfully!";
        QTest::newRow("password backup") << "v3_password.txt"
                                         << QStringList{"alice@example.com", "张三", "passkey only"}
                                         << "Successfully merged and imported 3 accounts";
    }
    void restoresAPickedFileOverTheSession()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, names);
        QFETCH(QString, toast);
        SessionTestFixture fixture;
        std::unique_ptr<SessionController> session = fixture.bootstrap();
        // The session has to start empty, since the final comparison expects exactly the names
        // from the file.
        QVERIFY(session->records().isEmpty());
        ScreenTestFixture screen(QSize(960, 680));
        ControllerEmptyVaultGuideOperations ops(session.get(), TestDeviceServices().services());
        screen.host()->setContent(new EmptyVaultGuideView(&ops, {}));
        screen.findByName<ActionCard>(QStringLiteral("empty_guide_restore_backup"))->click();
        QFileDialog* dialog = nullptr;
        // The assignment sits inside the polled expression, so the lookup is repeated until the
        // dialog exists and the pointer is then ready for use.
        QTRY_VERIFY((dialog = screen.findByName<QFileDialog>(QStringLiteral("file_pick_dialog"))));
        // This is the name Qt gives the file name field in its own dialog; a native system dialog
        // has no such child. Typing the full path and pressing Return picks the file without
        // browsing.
        auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        fileName->setText(backupFixture(file));
        QTest::keyClick(fileName, Qt::Key_Return);
        // Only the password backup needs this step; the rescue copy goes on without a question.
        if (file.startsWith(QLatin1String("v3_"))) {
            SecretLineEdit* password = nullptr;
            QTRY_VERIFY((password = screen.findByName<SecretLineEdit>(QStringLiteral("import_password_field"))));
            password->setText(QStringLiteral("not-the-password"));
            screen.findByName<AppButton>(QStringLiteral("import_confirm"))->click();
            QTRY_COMPARE(screen.findByName<InlineMessage>(QStringLiteral("import_password_error"))->text(),
                         QStringLiteral("Decryption failed: incorrect password or tampered backup file"));
            // After the wrong password the field is emptied and no record has been added, so the
            // second try starts from the same state.
            QVERIFY(password->text().isEmpty());
            QVERIFY(session->records().isEmpty());
            // Typed with its Chinese characters and its trailing space, so more than plain ASCII
            // goes through the field to the decryption.
            password->setText(QStringLiteral("Tr0ub4dor & 密码 "));
            screen.findByName<AppButton>(QStringLiteral("import_confirm"))->click();
        }
        QTRY_COMPARE(RecordViewHarness::toastText(), toast);
        QStringList restored;
        for (const TotpRecord& record : session->records())
            restored.append(record.name());
        // The order of the records is not under test, so both lists are sorted. QFETCH made names
        // a local copy, which may be changed.
        restored.sort();
        names.sort();
        QCOMPARE(restored, names);
        QVERIFY(!screen.host()->hasLayers());
    }

    void textsFitInBothLanguages()
    {
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")})
            for (const QSize& size : {QSize(960, 680), QSize(440, 760)}) {
                ScreenTestFixture screen(size, language);
                FakeEmptyVaultGuideOperations ops;
                screen.host()->setContent(new EmptyVaultGuideView(&ops, {}));
                QCoreApplication::processEvents();
                screen.screenshot(QStringLiteral("empty_guide_%1_%2").arg(language).arg(size.width()));
                QStringList faults = screen.textFaults();
                QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
                // The refusal of a file that is no backup, in full.
                PlatformUtils::setOperatingSystemForTesting(QStringLiteral("linux"));
                ops.picked = pickedFile(QStringLiteral("just words"));
                screen.findByName<ActionCard>(QStringLiteral("empty_guide_restore_backup"))->click();
                QTRY_VERIFY(!RecordViewHarness::toastText().isEmpty());
                // Waits until the toast has fully faded in, so the screenshot and the text check
                // see it as the user does.
                QTRY_COMPARE(AppToast::current()->opacity(), 1.0);
                screen.screenshot(QStringLiteral("empty_guide_not_a_backup_%1_%2").arg(language).arg(size.width()));
                faults = screen.textFaults();
                QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
            }
    }
};

QTEST_MAIN(EmptyVaultGuideViewTest)
#include "empty_vault_guide_view_test.moc"
