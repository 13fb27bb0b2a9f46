/*
 * Checks the export, import, device-bound import and rescue dialogs by the answers they give. Each
 * show() call returns a coroutine task, held by PendingTask when it yields a configuration and by
 * Done when it yields nothing; the test then works the dialog through its named fields and buttons
 * and waits for the task to end. A dismissed dialog ends its task with an empty result, so tests
 * look at both whether it is done and what it holds. The screen fixture comes first in every test,
 * because the dialogs are shown over its host.
 */
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/error_text.h"
#include "features/backup/device_bound_import_confirm_dialog.h"
#include "features/backup/export_password_dialog.h"
#include "features/backup/import_password_dialog.h"
#include "features/backup/rescue_backup_prompt_dialog.h"
#include "support/event_loop_drain.h"
#include "support/fake_rescue_prompt_operations.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "widgets/app_button.h"
#include "widgets/app_toast.h"
#include "widgets/inline_message.h"
#include "widgets/secret_line_edit.h"
#include "widgets/toast_widget.h"

#include <QTest>

namespace {

// Tells when a task without a value has ended. A QCoro task starts running as soon as it is
// called, so the constructor already sets the wait going.
struct Done
{
    // Must stay declared before runner: members are initialized in this order, and runner's
    // initializer copies the flag. It is shared because destroying a QCoro task does not stop its
    // coroutine, which may thus write the flag after this object has gone.
    std::shared_ptr<bool> flag = std::make_shared<bool>(false);
    QCoro::Task<void> runner;
    explicit Done(QCoro::Task<void> task) : runner(run(std::move(task), flag)) {}
    // Static and with parameters by value, so the coroutine frame holds its own task and flag and
    // does not depend on a Done object.
    static QCoro::Task<void> run(QCoro::Task<void> task, std::shared_ptr<bool> flag)
    {
        // If the task throws, the next line is not reached: the flag stays false and a test
        // waiting for it times out.
        co_await std::move(task);
        *flag = true;
    }
};

} // namespace

class BackupDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    // The "not now" case of rescuePrompt expects no toast at all, so none may be left over from an
    // earlier test.
    void cleanup() { AppToast::hide(); }

    void exportChoices_data()
    {
        // The two error columns matter only in rows where the dialog stays open; rows that close
        // return before reading them.
        QTest::addColumn<bool>("passwordOption");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("confirmError");
        // Submitted by Enter in the confirmation field instead of the button.
        QTest::addColumn<bool>("enter");
        // "abc" is too short and differs from "xyz", so either check would refuse it; the export
        // goes through because neither applies to the device-bound option.
        QTest::newRow("device-bound ignores the hidden fields") << false << "abc"
                                                                << "xyz" << true << ""
                                                                << "" << false;
        // Spaces count as characters and are not trimmed: six of them meet the minimum of six,
        // while "abcde" in the next row is one short.
        QTest::newRow("six spaces") << true << "      "
                                    << "      " << true << ""
                                    << "" << false;
        QTest::newRow("five characters") << true << "abcde"
                                         << "abcde" << false << "Password must be at least 6 characters"
                                         << "" << false;
        // The comparison is exact: "secret1" has seven characters and the confirmation eight, so
        // only the mismatch is reported.
        QTest::newRow("trailing space in the confirmation") << true << "secret1"
                                                            << "secret1 " << false << ""
                                                            << "Passwords do not match" << false;
        // Both checks run even when the first one fails: three characters are too few, and "abc"
        // differs from "abd", so both messages show together.
        QTest::newRow("both wrong") << true << "abc"
                                    << "abd" << false << "Password must be at least 6 characters"
                                    << "Passwords do not match" << false;
        // The Enter rows go through the same checks as the button: one closes the dialog, one
        // reports the mismatch and one the length.
        QTest::newRow("Enter, matching") << true << "secret1"
                                         << "secret1" << true << ""
                                         << "" << true;
        QTest::newRow("Enter, mismatched") << true << "secret1"
                                           << "secret2" << false << ""
                                           << "Passwords do not match" << true;
        QTest::newRow("Enter, too short") << true << "abc"
                                          << "abc" << false << "Password must be at least 6 characters"
                                          << "" << true;
    }

    void exportChoices()
    {
        QFETCH(bool, passwordOption);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(bool, closes);
        QFETCH(bool, enter);
        ScreenTestFixture screen(QSize(960, 680));
        PendingTask<ExportConfig> result(ExportPasswordDialog::show(screen.host()));
        // Everything below uses the dialog's widgets without null checks, so it has to be on
        // screen first.
        QTRY_VERIFY(screen.findByName(QStringLiteral("export_password_dialog")));
        auto* primary = screen.findByName<AppButton>(QStringLiteral("export_confirm"));
        // The button's label follows the chosen option: this is the text before the password
        // option is picked, and "Confirm Export" the one after it.
        QCOMPARE(primary->label(), QStringLiteral("Export Backup Now"));
        // Type under the password option, then maybe switch back: the texts stay.
        screen.findByName<QAbstractButton>(QStringLiteral("export_option_password"))->click();
        QCOMPARE(primary->label(), QStringLiteral("Confirm Export"));
        screen.findByName<SecretLineEdit>(QStringLiteral("export_password_field"))->setText(password);
        screen.findByName<SecretLineEdit>(QStringLiteral("export_confirm_field"))->setText(confirmation);
        if (!passwordOption)
            screen.findByName<QAbstractButton>(QStringLiteral("export_option_device"))->click();
        if (enter) {
            auto* field = screen.findByName<SecretLineEdit>(QStringLiteral("export_confirm_field"));
            // The key event is sent to the confirmation field, with the focus there as for someone
            // who has just typed in it.
            field->setFocus(Qt::TabFocusReason);
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            primary->click();
        }
        if (closes) {
            QTRY_VERIFY(result.done());
            QVERIFY(result.value());
            QCOMPARE(result.value()->isDeviceBound, !passwordOption);
            // Under the device-bound option the password is absent, not empty, although "abc" is
            // still in the hidden field.
            QCOMPARE(result.value()->password, passwordOption ? std::optional(password) : std::nullopt);
            return;
        }
        // Gives a dialog that was wrongly closing the chance to finish its task; without it the
        // next check could pass too early.
        QCoreApplication::processEvents();
        QVERIFY(!result.done());
        QTEST(screen.findByName<InlineMessage>(QStringLiteral("export_password_error"))->text(), "passwordError");
        QTEST(screen.findByName<InlineMessage>(QStringLiteral("export_confirm_error"))->text(), "confirmError");
        // Closing from outside must end the task too, with no configuration, even though both
        // fields hold text.
        screen.host()->closeAll();
        QTRY_VERIFY(result.done());
        QVERIFY(!result.value());
    }

    void importPassword()
    {
        ScreenTestFixture screen(QSize(960, 680));
        PendingTask<ImportConfig> result(ImportPasswordDialog::show(screen.host()));
        QTRY_VERIFY(screen.findByName(QStringLiteral("import_password_dialog")));
        auto* confirm = screen.findByName<AppButton>(QStringLiteral("import_confirm"));
        // Pressed with the field still empty: the dialog reports it and stays open, and the same
        // dialog is then used for the valid answer.
        confirm->click();
        QCOMPARE(screen.findByName<InlineMessage>(QStringLiteral("import_password_error"))->text(),
                 QStringLiteral("Please enter decryption password"));
        QVERIFY(!result.done());
        screen.findByName<SecretLineEdit>(QStringLiteral("import_password_field"))->setText(QStringLiteral(" x "));
        screen.findByName<QAbstractButton>(QStringLiteral("import_option_overwrite"))->click();
        confirm->click();
        QTRY_VERIFY(result.done());
        // The password comes back with its spaces, since trimming would change the key derived
        // from it. Choosing overwrite is what turns merge off.
        QCOMPARE(result.value()->password, QStringLiteral(" x "));
        QVERIFY(!result.value()->merge);
    }

    // With a check, a password that does not open the file keeps the dialog open: the reason,
    // the field emptied (nothing to undo) and focused, the choice kept; the next try closes it.
    void importPasswordTriedWhileOpen()
    {
        ScreenTestFixture screen(QSize(960, 680));
        // Declared before the task because the check below holds a reference to it and writes to
        // it on each try.
        QStringList tried;
        // The check answers with no value to accept the password, or with the text to show in
        // order to refuse it.
        PendingTask<ImportConfig> result(
            ImportPasswordDialog::show(screen.host(), [&tried](ImportConfig answer) -> QCoro::Task<std::optional<QString>> {
                tried.append(answer.password);
                co_return answer.password == QLatin1String("right")
                    ? std::nullopt
                    : std::optional<QString>(QStringLiteral("Wrong password"));
            }));
        QTRY_VERIFY(screen.findByName(QStringLiteral("import_password_dialog")));
        auto* field = screen.findByName<SecretLineEdit>(QStringLiteral("import_password_field"));
        auto* confirm = screen.findByName<AppButton>(QStringLiteral("import_confirm"));
        // Chosen before the wrong try and not touched again, so merge being false at the end shows
        // that the choice survived the refusal.
        screen.findByName<QAbstractButton>(QStringLiteral("import_option_overwrite"))->click();
        field->setText(QStringLiteral("wrong"));
        confirm->click();
        // The check never suspends, so one round of events is enough for its refusal to reach the
        // dialog.
        QCoreApplication::processEvents();
        QVERIFY(!result.done());
        QCOMPARE(screen.findByName<InlineMessage>(QStringLiteral("import_password_error"))->text(),
                 QStringLiteral("Wrong password"));
        QVERIFY(field->text().isEmpty());
        QVERIFY(!field->isUndoAvailable());
        // Asks the window for its focus widget rather than the application, which reports one only
        // while a window is active.
        QCOMPARE(field->window()->focusWidget(), field);
        field->setText(QStringLiteral("right"));
        confirm->click();
        QTRY_VERIFY(result.done());
        // One check per press, in order; the result then carries the accepted password and not the
        // first one.
        QCOMPARE(tried, (QStringList{QStringLiteral("wrong"), QStringLiteral("right")}));
        QCOMPARE(result.value()->password, QStringLiteral("right"));
        QVERIFY(!result.value()->merge);
    }

    void deviceBoundConfirmation()
    {
        ScreenTestFixture screen(QSize(960, 680));
        PendingTask<ImportConfig> result(
            DeviceBoundImportConfirmDialog::show(screen.host(), QStringLiteral("totp_device_secure_1.txt"), 12));
        QTRY_VERIFY(screen.findByName(QStringLiteral("device_bound_import_dialog")));
        QCOMPARE(screen.findByName<InlineMessage>(QStringLiteral("device_bound_import_notice"))->text(),
                 QStringLiteral("File: totp_device_secure_1.txt\nDecrypted with on-device hardware key. Contains 12 2FA accounts."));
        screen.findByName<AppButton>(QStringLiteral("device_import_confirm"))->click();
        QTRY_VERIFY(result.done());
        // There is no password to ask for here, so the answer has an empty one, and it always
        // merges.
        QVERIFY(result.value()->password.isEmpty());
        QVERIFY(result.value()->merge);
    }

    void dismissingGivesNothing()
    {
        ScreenTestFixture screen(QSize(960, 680));
        PendingTask<ExportConfig> exported(ExportPasswordDialog::show(screen.host()));
        QTRY_VERIFY(screen.host()->hasLayers());
        // A tap on the scrim, outside the card.
        QTest::mouseClick(screen.host()->topLayer(), Qt::LeftButton, {}, QPoint(5, 5));
        // The first dialog has to be over before the second opens; otherwise hasLayers() below
        // could be true because of the old one.
        QTRY_VERIFY(exported.done());
        QVERIFY(!exported.value());
        PendingTask<ImportConfig> imported(ImportPasswordDialog::show(screen.host()));
        QTRY_VERIFY(screen.host()->hasLayers());
        screen.findByName<AppButton>(QStringLiteral("import_cancel"))->click();
        QTRY_VERIFY(imported.done());
        QVERIFY(!imported.value());
    }

    void rescuePrompt()
    {
        // "Not now" comes first because it expects no toast, while each of the other two leaves
        // one.
        for (const int choice : {0, 1, 2}) { // not now, restored, nothing restored
            ScreenTestFixture screen(QSize(960, 680));
            // Passed by pointer, so it must outlive the prompt; waiting for the flag below makes
            // sure that the task has ended before the loop body does.
            FakeRescuePromptOperations ops;
            ops.restored = choice == 1;
            Done done(RescueBackupPromptDialog::show(screen.host(), &ops));
            QTRY_VERIFY(screen.findByName(QStringLiteral("rescue_prompt_dialog")));
            // Neither a tap outside nor Escape closes it.
            QTest::mouseClick(screen.host()->topLayer(), Qt::LeftButton, {}, QPoint(5, 5));
            QTest::keyClick(screen.host()->topLayer(), Qt::Key_Escape);
            // A close set off by the tap or by Escape may come only with later events, so they run
            // before the layer is checked.
            QCoreApplication::processEvents();
            QVERIFY(screen.host()->hasLayers());
            screen.findByName<AppButton>(choice == 0 ? QStringLiteral("rescue_not_now") : QStringLiteral("rescue_restore"))->click();
            QTRY_VERIFY(*done.flag);
            // Dismissed counts only "not now": a restore that finds nothing still counts as one
            // restore and no dismissal.
            QCOMPARE(ops.dismissed, choice == 0 ? 1 : 0);
            QCOMPARE(ops.restores, choice == 0 ? 0 : 1);
            // No toast is read as an empty text, which is what the first case expects.
            const QString toast = AppToast::current() ? AppToast::current()->message() : QString();
            QCOMPARE(toast, choice == 0   ? QString()
                            : choice == 1 ? QStringLiteral("🎉 Successfully restored offline vault!")
                                          : QStringLiteral("No backup file selected or valid data found"));
        }
    }

    void looks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char* language : {"en", "zh"}) {
            QTest::addRow("%s wide", language) << QString::fromLatin1(language) << QSize(960, 680);
            QTest::addRow("%s narrow", language) << QString::fromLatin1(language) << QSize(440, 760);
        }
    }

    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        ScreenTestFixture screen(size, language);
        // Shared by the four dialogs: waits for one to be up, checks its texts, takes the picture
        // and closes it, so the next is checked alone.
        const auto check = [&](const QString& name) {
            QTRY_VERIFY(screen.host()->hasLayers());
            EventLoopDrain::run();
            // Counts the texts looked at. A dialog that drew none would have no faults either, so
            // at least four are required.
            int checked = 0;
            const QStringList faults = screen.textFaults(&checked);
            QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
            QVERIFY(checked > 3);
            // For example "export_password_dialog_zh_440"; language and width keep the pictures of
            // the four rows apart.
            screen.screenshot(name + QLatin1Char('_') + language + QLatin1Char('_') + QString::number(size.width()));
            screen.host()->closeAll();
        };
        PendingTask<ExportConfig> exported(ExportPasswordDialog::show(screen.host()));
        QTRY_VERIFY(screen.findByName<QAbstractButton>(QStringLiteral("export_option_password")));
        screen.findByName<QAbstractButton>(QStringLiteral("export_option_password"))->click();
        screen.findByName<AppButton>(QStringLiteral("export_confirm"))->click(); // shows both messages
        check(QStringLiteral("export_password_dialog"));
        // After a wrong password: the decryption's reason under the emptied field.
        PendingTask<ImportConfig> imported(
            ImportPasswordDialog::show(screen.host(), [](ImportConfig answer) -> QCoro::Task<std::optional<QString>> {
                // Stays empty unless decryption throws, and an empty refusal would accept the
                // password and close the dialog.
                std::optional<QString> refusal;
                try {
                    BackupRestoreService::decryptData(QStringLiteral("v3:AAAA"), answer.password);
                } catch (...) {
                    // The exception is turned into text inside the handler, because
                    // std::current_exception() gives null once the handler is left.
                    refusal = ErrorText::of(std::current_exception());
                }
                co_return refusal;
            }));
        QTRY_VERIFY(screen.findByName<SecretLineEdit>(QStringLiteral("import_password_field")));
        screen.findByName<SecretLineEdit>(QStringLiteral("import_password_field"))->setText(QStringLiteral("wrong"));
        screen.findByName<AppButton>(QStringLiteral("import_confirm"))->click();
        // Makes sure that the refusal is really on show before the picture; without it the check
        // could pass on a dialog with no message.
        QVERIFY(screen.findByName<InlineMessage>(QStringLiteral("import_password_error"))->isVisibleTo(screen.host()));
        check(QStringLiteral("import_password_dialog"));
        PendingTask<ImportConfig> device(
            DeviceBoundImportConfirmDialog::show(screen.host(), QStringLiteral("totp_device_secure_20250101120000.txt"), 3));
        check(QStringLiteral("device_bound_import_dialog"));
        // Declared before the task that holds its address, so it is destroyed after it.
        FakeRescuePromptOperations ops;
        Done rescue(RescueBackupPromptDialog::show(screen.host(), &ops));
        check(QStringLiteral("rescue_prompt_dialog"));
    }
};

// Supplies main() with a QApplication. The moc include below is needed because the Q_OBJECT class
// is declared in a .cpp.
QTEST_MAIN(BackupDialogsTest)
#include "backup_dialogs_test.moc"
