/*
 * Opens the dialog that turns vault encryption off over fake operations, and checks what it sends,
 * shows and answers. Each test builds the operations first, then the screen, then the pending
 * task, so that they are destroyed in the opposite order and the dialog's flow never outlives what
 * it uses. The fake records each call, can hold it open and can throw, which lets a test stop in
 * the busy state or force a failure. The last tests repeat the flow in two languages and two
 * window sizes for layout and appearance.
 */
#include "core/api/api_exception.h"
#include "features/vault/vault_disable_dialog.h"
#include "support/fake_vault_encryption_operations.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "widgets/app_toast.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/overlay_layer.h"
#include "widgets/secret_line_edit.h"
#include "widgets/toast_widget.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTest>

// The disable dialog: what each mode sends, the link that switches it, the cleaned failure
// texts and the answers it closes with.
class VaultDisableDialogTest : public QObject
{
    Q_OBJECT

    static VaultDisableDialog* dialogIn(const ScreenTestFixture& screen)
    {
        return screen.host()->findChild<VaultDisableDialog*>();
    }

private slots:
    void cleanup() { AppToast::hide(); }

    // The password goes as typed, the key trimmed; blank-only counts as empty for the key only.
    void whatEachModeSends_data()
    {
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        // An empty error means the call is expected to go through; otherwise the text must appear
        // and nothing may be sent, so the sent column goes unread.
        QTest::addColumn<QString>("error");
        QTest::newRow("password with blanks") << false << " pw 1 " << " pw 1 " << "";
        QTest::newRow("password of blanks") << false << "   " << "   " << "";
        QTest::newRow("password empty") << false << "" << "" << "Please enter master password";
        QTest::newRow("key with blanks") << true << "  abcd-efgh  " << "abcd-efgh" << "";
        QTest::newRow("key of blanks") << true << "   " << "" << "Please enter recovery key";
    }
    void whatEachModeSends()
    {
        QFETCH(bool, recovery);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(QString, error);
        FakeVaultEncryptionOperations ops;
        ScreenTestFixture screen;
        PendingTask<bool> pending(VaultDisableDialog::show(screen.host(), &ops));
        // The dialog opens in password mode, so only the recovery rows need the link.
        if (recovery)
            screen.findByName<QPushButton>("vault_disable_mode_link")->click();
        QCOMPARE(dialogIn(screen)->isRecoveryMode(), recovery);
        screen.findByName<SecretLineEdit>("vault_disable_field")->setText(typed);
        screen.findByName<QPushButton>("vault_disable_confirm")->click();
        // An empty entry is refused inside the click itself, hence a plain compare without
        // waiting. The dialog is still open when the test returns here.
        if (!error.isEmpty()) {
            QCOMPARE(dialogIn(screen)->errorText(), std::optional<QString>(error));
            QVERIFY(ops.disables.isEmpty());
            return;
        }
        // The call is recorded before click() returns; only the answer and the toast need the
        // event loop. In each entry, first is the recovery flag and second the secret: the row
        // "key with blanks" gives true and "abcd-efgh".
        QCOMPARE(ops.disables.size(), 1);
        QCOMPARE(ops.disables[0].first, recovery);
        QCOMPARE(ops.disables[0].second, sent);
        QTRY_VERIFY(pending.done());
        QCOMPARE(pending.value(), std::optional<bool>(true));
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Credential Encryption disabled successfully"));
    }

    // The link empties the field and the error; twice brings back the password mode.
    void modeLinkStartsOver()
    {
        FakeVaultEncryptionOperations ops;
        ScreenTestFixture screen;
        PendingTask<bool> pending(VaultDisableDialog::show(screen.host(), &ops));
        auto* field = screen.findByName<SecretLineEdit>("vault_disable_field");
        auto* link = screen.findByName<QPushButton>("vault_disable_mode_link");
        // Confirming with an empty field raises an error first, so that the link has both a text
        // and an error to clear.
        screen.findByName<QPushButton>("vault_disable_confirm")->click();
        QVERIFY(dialogIn(screen)->errorText());
        field->setText(QStringLiteral("typed"));
        link->click();
        QVERIFY(dialogIn(screen)->isRecoveryMode());
        QVERIFY(field->text().isEmpty() && !dialogIn(screen)->errorText());
        // A recovery key is shown as it is typed, so there is nothing to reveal and the eye action
        // goes away; returning to password mode masks the field again.
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        QVERIFY(!field->revealAction()->isVisible());
        field->setText(QStringLiteral("KEY"));
        link->click();
        QVERIFY(!dialogIn(screen)->isRecoveryMode());
        QVERIFY(field->text().isEmpty() && !dialogIn(screen)->errorText());
        QCOMPARE(field->echoMode(), QLineEdit::Password);
    }

    // Both markers go, the rest stays; busy disables the two buttons, not the close button.
    void failureTextIsCleaned_data()
    {
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("exception") << "Exception: Failed to retrieve vault salt" << "Failed to retrieve vault salt";
        // Only the marker is cut out of the middle, so the blank that followed its colon stays
        // behind the bracket. At the start of a text, as in the row above, no blank is left over.
        QTest::newRow("inner marker") << "Decrypt failed (Exception: bad tag)" << "Decrypt failed ( bad tag)";
    }
    void failureTextIsCleaned()
    {
        QFETCH(QString, thrown);
        QFETCH(QString, shown);
        FakeVaultEncryptionOperations ops;
        // Holding the call keeps the dialog busy long enough to look at its buttons; without it
        // the failure could arrive before the checks.
        ops.hold = true;
        ops.failure = [thrown] { throw std::runtime_error(thrown.toStdString()); };
        ScreenTestFixture screen;
        PendingTask<bool> pending(VaultDisableDialog::show(screen.host(), &ops));
        screen.findByName<SecretLineEdit>("vault_disable_field")->setText(QStringLiteral("pw"));
        screen.findByName<QPushButton>("vault_disable_confirm")->click();
        QVERIFY(!screen.findByName<QPushButton>("vault_disable_confirm")->isEnabled());
        QVERIFY(!screen.findByName<QPushButton>("vault_disable_cancel")->isEnabled());
        QVERIFY(screen.findByName<QAbstractButton>("vault_disable_close")->isEnabled());
        // Once released, the call throws. The dialog must leave the busy state, keep the typed
        // password for another try and stay open, so the task is not done yet.
        ops.hold = false;
        QTRY_VERIFY(!dialogIn(screen)->isBusy());
        QCOMPARE(dialogIn(screen)->errorText(), std::optional<QString>(shown));
        QCOMPARE(screen.findByName<SecretLineEdit>("vault_disable_field")->text(), QStringLiteral("pw"));
        QVERIFY(!pending.done());
    }

    // With room in the window, the dialog grows to its content as an error line appears:
    // nothing scrolls, so the warning's first line is never cut.
    void growsToItsContent_data() { looks_data(); }
    void growsToItsContent()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        FakeVaultEncryptionOperations ops;
        ops.failure = [] {
            throw ApiException(QStringLiteral("Invalid recovery key. Please double-check and try again."));
        };
        ScreenTestFixture screen(size, language);
        PendingTask<bool> pending(VaultDisableDialog::show(screen.host(), &ops));
        auto* body = dialogIn(screen)->findChild<DialogScrollBody*>();
        QVERIFY(body);
        // Layout changes are settled by events, so these run before measuring. The content must
        // also be exactly as wide as the viewport, which rules out a bar taking room at the side
        // or content reaching past the edge.
        const auto nothingScrolls = [&] {
            QCoreApplication::processEvents();
            return !body->verticalScrollBar()->isVisible() && body->verticalScrollBar()->value() == 0
                && body->widget()->width() == body->viewport()->width();
        };
        QTRY_VERIFY(nothingScrolls());
        // The first error comes from the empty field, without a call to the operations.
        screen.findByName<QPushButton>("vault_disable_confirm")->click();
        QVERIFY(dialogIn(screen)->errorText());
        QTRY_VERIFY(nothingScrolls());
        screen.findByName<QPushButton>("vault_disable_mode_link")->click();
        // A key that is not empty reaches the operations, which throw. This error arrives through
        // the event loop, so it is polled for, and its longer text may wrap in the narrow window.
        screen.findByName<SecretLineEdit>("vault_disable_field")->setText(QStringLiteral("ABCD"));
        screen.findByName<QPushButton>("vault_disable_confirm")->click();
        QTRY_VERIFY(dialogIn(screen)->errorText());
        QTRY_VERIFY(nothingScrolls());
        // Cancelling lets the flow finish while the operations and the screen still exist.
        screen.findByName<QPushButton>("vault_disable_cancel")->click();
        QTRY_VERIFY(pending.done());
    }

    void looks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Both widths are run in both languages, since text length and wrapping differ;
        // growsToItsContent takes the same rows.
        QTest::newRow("en wide") << "en" << QSize(960, 680);
        QTest::newRow("en narrow") << "en" << QSize(440, 760);
        QTest::newRow("zh wide") << "zh" << QSize(960, 680);
        QTest::newRow("zh narrow") << "zh" << QSize(440, 760);
    }
    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        FakeVaultEncryptionOperations ops;
        ops.failure = [] { throw ApiException(QStringLiteral("Invalid recovery key. Please double-check and try again.")); };
        ScreenTestFixture screen(size, language);
        // Keeps the names of the looks apart: the first row ends in en_960, the last in zh_440.
        const QString suffix = language + QLatin1Char('_') + QString::number(size.width());
        PendingTask<bool> pending(VaultDisableDialog::show(screen.host(), &ops));
        // Confirming the empty field puts the error line into the password look as well.
        screen.findByName<QPushButton>("vault_disable_confirm")->click();
        screen.checkLooks(QStringLiteral("vault_disable_password_") + suffix, 6);
        screen.findByName<QPushButton>("vault_disable_mode_link")->click();
        screen.findByName<SecretLineEdit>("vault_disable_field")->setText(QStringLiteral("ABCD"));
        screen.findByName<QPushButton>("vault_disable_confirm")->click();
        QTRY_VERIFY(dialogIn(screen)->errorText());
        screen.checkLooks(QStringLiteral("vault_disable_recovery_") + suffix, 6);
        screen.findByName<QPushButton>("vault_disable_cancel")->click();
        QTRY_VERIFY(pending.done());
        // Cancel answers false, where a finished disable answers true.
        QCOMPARE(pending.value(), std::optional<bool>(false));
    }
};

QTEST_MAIN(VaultDisableDialogTest)
#include "vault_disable_dialog_test.moc"
