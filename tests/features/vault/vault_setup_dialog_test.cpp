/*
 * Takes the vault's set-up dialog through its two steps: choosing a password, then showing the
 * recovery key that the encryption returned. Each test starts show() and keeps its task in a
 * PendingTask, submits passwords through the helper, and waits for step 2 or for an error in step
 * 1. The fake vault can be told to fail or to hold its answer, which lets the tests look at the
 * dialog while it is busy or close it in the middle. Fake and screen are local to each test, but
 * the toast is shared and is hidden after each one.
 */
#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "features/vault/vault_setup_dialog.h"
#include "support/event_loop_drain.h"
#include "support/fake_clipboard.h"
#include "support/fake_vault_encryption_operations.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "widgets/app_toast.h"
#include "widgets/check_row.h"
#include "widgets/overlay_layer.h"
#include "widgets/toast_widget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The set-up dialog: the password rules, the recovery key shown only in the dialog and copied
// only through the sensitive clipboard, Finish behind the box, and no way out by accident.
class VaultSetupDialogTest : public QObject
{
    Q_OBJECT

    static VaultSetupDialog* dialogIn(const ScreenTestFixture& screen)
    {
        // Gives null once the dialog is gone, so the pointer itself serves as the check that it is
        // still open.
        return screen.host()->findChild<VaultSetupDialog*>();
    }
    // Returns right after the click on Next. The vault's answer may still be on its way, so
    // callers wait for step 2 or for the busy state to end.
    static void submit(const ScreenTestFixture& screen, const QString& password, const QString& confirmation)
    {
        screen.findByName<QLineEdit>("vault_setup_password_field")->setText(password);
        screen.findByName<QLineEdit>("vault_setup_confirm_field")->setText(confirmation);
        screen.findByName<QPushButton>("vault_setup_next")->click();
    }

private slots:
    // A toast left over from one test would break those that check that none is showing.
    void cleanup() { AppToast::hide(); }

    // Length in UTF-16 units, blanks kept, compared as typed.
    void passwordRules_data()
    {
        // An empty error column marks a password that must be accepted.
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("error");
        QTest::newRow("7") << "1234567" << "1234567" << "Master password must be at least 8 characters";
        QTest::newRow("8") << "12345678" << "12345678" << "";
        // Eight UTF-16 units but 24 bytes in UTF-8, so the row would catch a limit raised on bytes
        // as little as on letters; what it proves is that two words repeated in Chinese are
        // enough.
        QTest::newRow("8 Chinese") << "密码密码密码密码" << "密码密码密码密码" << "";
        QTest::newRow("7 plus a blank") << " 1234567" << " 1234567" << "";
        // 9 units against 8: both are long enough, so the length rule passes and the comparison
        // decides. Trimming either field would make them equal and lose the error.
        QTest::newRow("blank differs") << "12345678 " << "12345678" << "Passwords do not match";
    }
    void passwordRules()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, error);
        FakeVaultEncryptionOperations ops;
        ScreenTestFixture screen;
        // Holds the running dialog's task for the length of the test, so its end and its answer
        // can be asked for later.
        PendingTask<bool> pending(VaultSetupDialog::show(screen.host(), &ops, ClipboardGuardService::instance()));
        submit(screen, password, confirmation);
        if (!error.isEmpty()) {
            QCOMPARE(dialogIn(screen)->errorText(), std::optional<QString>(error));
            // A refused password must not reach the vault at all.
            QVERIFY(ops.enables.isEmpty());
            QCOMPARE(dialogIn(screen)->step(), 1);
            return;
        }
        // The password arrives exactly as typed, with the leading blank of " 1234567" still there.
        QCOMPARE(ops.enables, QStringList{password});
        QTRY_COMPARE(dialogIn(screen)->step(), 2);
        QCOMPARE(screen.findByName<QLabel>("vault_setup_recovery_key")->text(), ops.recoveryKey);
    }

    // A failure keeps step 1 with what was typed and the text without "Exception:".
    void failureStaysOnStepOne()
    {
        FakeVaultEncryptionOperations ops;
        // Thrown from the fake's enable call, so the dialog meets it as it would a real failure
        // while sealing the vault.
        ops.failure = [] { throw std::runtime_error("Exception: upload refused"); };
        ScreenTestFixture screen(QSize(440, 760), QStringLiteral("zh"));
        PendingTask<bool> pending(VaultSetupDialog::show(screen.host(), &ops, ClipboardGuardService::instance()));
        submit(screen, QStringLiteral("password1"), QStringLiteral("password1"));
        QTRY_VERIFY(!dialogIn(screen)->isBusy());
        QCOMPARE(dialogIn(screen)->errorText(), std::optional<QString>(QStringLiteral("upload refused")));
        QCOMPARE(dialogIn(screen)->step(), 1);
        QCOMPARE(screen.findByName<QLineEdit>("vault_setup_password_field")->text(), QStringLiteral("password1"));
        // Next must be on again after the failure, or the user could not retry with the text that
        // was kept.
        QVERIFY(screen.findByName<QPushButton>("vault_setup_next")->isEnabled());
    }

    // Neither a tap outside nor Escape closes it, in either step; while the derivation runs
    // both buttons are off.
    void notDismissible()
    {
        FakeVaultEncryptionOperations ops;
        // Holds back the vault's answer, so that the busy state lasts until the test releases it.
        ops.hold = true;
        ScreenTestFixture screen;
        PendingTask<bool> pending(VaultSetupDialog::show(screen.host(), &ops, ClipboardGuardService::instance()));
        OverlayLayer* layer = screen.host()->topLayer();
        // The point is 3 pixels from the layer's corner, which lies outside the dialog on the
        // barrier.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::keyClick(layer, Qt::Key_Escape);
        QVERIFY(dialogIn(screen));
        submit(screen, QStringLiteral("password1"), QStringLiteral("password1"));
        QVERIFY(dialogIn(screen)->isBusy());
        QVERIFY(!screen.findByName<QPushButton>("vault_setup_next")->isEnabled());
        QVERIFY(!screen.findByName<QPushButton>("vault_setup_cancel")->isEnabled());
        // Lets the held call finish. The same two ways out are then tried again on step 2, where
        // closing would lose sight of the recovery key.
        ops.hold = false;
        QTRY_COMPARE(dialogIn(screen)->step(), 2);
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::keyClick(layer, Qt::Key_Escape);
        // Gives a dismissal that was only queued the chance to run, so that the check below
        // doesn't pass merely by being early.
        QCoreApplication::processEvents();
        QVERIFY(!pending.done());
    }

    // Finish follows the box; ticking and clearing it again turns it off. Finishing says the
    // encryption is on.
    void finishFollowsTheBox_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("zh") << QStringLiteral("zh");
    }
    void finishFollowsTheBox()
    {
        QFETCH(QString, language);
        FakeVaultEncryptionOperations ops;
        ScreenTestFixture screen(QSize(960, 680), language);
        PendingTask<bool> pending(VaultSetupDialog::show(screen.host(), &ops, ClipboardGuardService::instance()));
        submit(screen, QStringLiteral("password1"), QStringLiteral("password1"));
        QTRY_COMPARE(dialogIn(screen)->step(), 2);
        auto* finish = screen.findByName<QPushButton>("vault_setup_finish");
        auto* box = screen.findByName<QCheckBox>("vault_setup_backed_up_box");
        // Off from the start of step 2, before the box has been touched.
        QVERIFY(!finish->isEnabled());
        box->click();
        QVERIFY(finish->isEnabled());
        box->click();
        QVERIFY(!finish->isEnabled());
        // The label flips it too.
        QTest::mouseClick(screen.findByName<CheckRow>("vault_setup_backed_up")->label(), Qt::LeftButton);
        QVERIFY(finish->isEnabled());
        // Shows that ticking the box announces nothing, so the toast found after the click on
        // Finish belongs to finishing.
        QVERIFY(!AppToast::current());
        finish->click();
        QTRY_VERIFY(pending.done());
        QCOMPARE(pending.value(), std::optional<bool>(true));
        QVERIFY(AppToast::current());
        // The expected text is looked up in the row's own language, so a toast in the wrong
        // language fails.
        QCOMPARE(AppToast::current()->message(), AppLocalizations(language).vaultSetupEnabled());
        // A picture only: the toast's party emoji has no glyph without a colour emoji font.
        QTRY_COMPARE(AppToast::current()->opacity(), 1.0);
        screen.screenshot(QStringLiteral("vault_setup_finished_") + language);
    }

    // "Copy Key" and Ctrl+C put the key on the sensitive clipboard only, never the plain one.
    void keyLeavesOnlyThroughTheSensitiveClipboard()
    {
        // Installed before the dialog is made, because the dialog is given this fake's own service
        // and not the shared instance.
        auto clipboard = FakeClipboard::install();
        clipboard->host = FakeClipboard::Host::accepts;
        {
            // The inner block destroys the task, the screen and the dialog before uninstall()
            // below, so none of them outlives the clipboard service it was given.
            FakeVaultEncryptionOperations ops;
            ScreenTestFixture screen;
            PendingTask<bool> pending(VaultSetupDialog::show(screen.host(), &ops, clipboard->service()));
            submit(screen, QStringLiteral("password1"), QStringLiteral("password1"));
            QTRY_COMPARE(dialogIn(screen)->step(), 2);
            screen.findByName<QPushButton>("vault_setup_copy_key")->click();
            QTRY_COMPARE(clipboard->hostWrites, QStringList{ops.recoveryKey});
            QTRY_VERIFY(AppToast::current());
            QCOMPARE(AppToast::current()->message(), QStringLiteral("Recovery key copied to clipboard"));

            auto* key = screen.findByName<QLabel>("vault_setup_recovery_key");
            // The label's text can't be selected, so Qt's own copy, which would write to the plain
            // clipboard, has no part in the Ctrl+C below; the dialog has to handle the keys
            // itself.
            QCOMPARE(key->textInteractionFlags(), Qt::NoTextInteraction);
            key->setFocus();
            QTest::keySequence(key, QKeySequence::Copy);
            QTRY_COMPARE(clipboard->hostWrites.size(), 2);
            QCOMPARE(clipboard->hostWrites.last(), ops.recoveryKey);
            // From the box as well.
            QTest::keySequence(screen.findByName<QCheckBox>("vault_setup_backed_up_box"), QKeySequence::Copy);
            QTRY_COMPARE(clipboard->hostWrites.size(), 3);
            // Checked after all three copies, so it covers the button, the key label and the box
            // together.
            QVERIFY(clipboard->systemWrites.isEmpty());
        }
        FakeClipboard::uninstall();
    }

    // The dialog closed while the vault was being sealed: the key that arrives is not kept or
    // shown anywhere, and nothing fails.
    void resultAfterCloseIsIgnored()
    {
        FakeVaultEncryptionOperations ops;
        ops.hold = true;
        ScreenTestFixture screen;
        PendingTask<bool> pending(VaultSetupDialog::show(screen.host(), &ops, ClipboardGuardService::instance()));
        submit(screen, QStringLiteral("password1"), QStringLiteral("password1"));
        // A QPointer turns null when the dialog is destroyed, which lets the test wait for the
        // real end and not just for the layer to close.
        QPointer<VaultSetupDialog> dialog = dialogIn(screen);
        QVERIFY(dialog->isBusy());
        screen.host()->topLayer()->finish();
        QTRY_VERIFY(pending.done());
        // Tests the optional and not the bool: closing the layer from outside leaves no answer,
        // which differs from an answer of false.
        QVERIFY(!pending.value());
        // The dialog must be destroyed before the hold is released, or the key would arrive while
        // it still exists and the case would not be tested.
        QTRY_VERIFY(!dialog);
        ops.hold = false;
        // The held call ends here: left waiting, its timer would fire in the next test and read
        // a fake that is gone.
        QTRY_COMPARE(ops.answered, 1);
        // Runs what the answer left in the event loop, so a late label or toast would be there for
        // the checks below.
        EventLoopDrain::run();
        QCOMPARE(ops.enables.size(), 1);
        for (QLabel* label : screen.host()->findChildren<QLabel*>())
            QVERIFY(!label->text().contains(ops.recoveryKey));
        QVERIFY(!AppToast::current());
    }

    void looks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Two languages times two sizes give four rows, such as "en wide" and "zh narrow".
        for (const char* language : {"en", "zh"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 wide").arg(QLatin1String(language))))
                << QString::fromLatin1(language) << QSize(960, 680);
            QTest::newRow(qPrintable(QStringLiteral("%1 narrow").arg(QLatin1String(language))))
                << QString::fromLatin1(language) << QSize(440, 760);
        }
    }
    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        FakeVaultEncryptionOperations ops;
        ScreenTestFixture screen(size, language);
        const QString suffix = language + QLatin1Char('_') + QString::number(size.width());
        PendingTask<bool> pending(VaultSetupDialog::show(screen.host(), &ops, ClipboardGuardService::instance()));
        // Seven characters are one too few, so the picture of step 1 includes the error text.
        submit(screen, QStringLiteral("1234567"), QStringLiteral("1234567"));
        screen.checkLooks(QStringLiteral("vault_setup_step1_") + suffix, 7);
        // A valid password typed over the refused one moves the same dialog on, so one run gives
        // the pictures of both steps.
        submit(screen, QStringLiteral("password1"), QStringLiteral("password1"));
        QTRY_COMPARE(dialogIn(screen)->step(), 2);
        screen.checkLooks(QStringLiteral("vault_setup_step2_") + suffix, 6);
    }
};

QTEST_MAIN(VaultSetupDialogTest)
#include "vault_setup_dialog_test.moc"
