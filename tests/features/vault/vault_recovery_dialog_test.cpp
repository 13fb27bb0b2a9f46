/*
 * Tests the dialog that unlocks a vault by password or biometrics, or resets the password with a
 * recovery key. A fake records what the dialog passes on and answers as each test sets it, while
 * open() builds a fresh screen and run() stores the dialog's answer when it closes. The tests type
 * into fields found by name, press a button or Enter, and compare the error text, the recorded
 * calls and the stored answer. Many of them compare straight after the click, which works because
 * the fake answers without suspending unless a delay is set.
 */
#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "features/vault/vault_recovery_dialog.h"
#include "features/vault/vault_unlock_operations.h"
#include "support/screen_test_fixture.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_host.h"
#include "widgets/toast_widget.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <chrono>

namespace {
// Each call is recorded on entry, before any delay or failure, so a test can count the calls that
// were started even while they still run or when they end badly.
class FakeOperations : public VaultUnlockOperations
{
public:
    QStringList passwords;
    QList<QPair<QString, QString>> resets;
    int biometricCalls = 0;
    bool unlockAnswer = true;
    bool biometricAnswer = false;
    // Left empty, the reset succeeds. When set, it is expected to throw; the exception then leaves
    // the coroutine and reaches whoever awaits the reset.
    std::function<void()> resetFailure;
    // Each operation takes this long, as the key derivation does.
    std::chrono::milliseconds delay{0};

    QCoro::Task<bool> unlockVaultWithPassword(QString password) override
    {
        passwords << password;
        // Skipped at zero delay, because even a sleep of no length would go back to the event
        // loop, and the tests that compare right after a click would look before the answer is in.
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        co_return unlockAnswer;
    }
    QCoro::Task<bool> tryUnlockVaultWithBiometrics() override
    {
        ++biometricCalls;
        co_return biometricAnswer;
    }
    QCoro::Task<void> resetVaultPasswordWithRecoveryKey(QString newPassword, QString recoveryKey) override
    {
        resets << qMakePair(newPassword, recoveryKey);
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        // Runs after the delay, so a refused reset keeps the dialog busy for as long as a
        // successful one.
        if (resetFailure)
            resetFailure();
        co_return;
    }
};
} // namespace

// One object serves all the test functions, so its members carry over from one to the next: init()
// renews the fake, open() renews the screen, the result and the dialog pointer, and cleanup()
// drops the screen.
class VaultRecoveryDialogTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScreenTestFixture> screen;
    // The dialog gets the address of this member, so cleanup() must destroy the screen before
    // init() assigns a new value here.
    FakeOperations ops;
    // The outer optional tells whether the dialog has closed, the inner one what it answered.
    // After Cancel it holds false; after a tap outside it holds an empty inner value; while the
    // dialog is open the outer one is empty.
    std::optional<std::optional<bool>> result;
    QPointer<VaultRecoveryDialog> dialog;

    // The task is not kept by open(). A QCoro task starts at once and goes on after its handle is
    // dropped, so this runs up to the wait inside show() and stores the answer later.
    QCoro::Task<void> run(bool recovery)
    {
        result = co_await VaultRecoveryDialog::show(screen->host(), &ops, recovery);
    }
    // May be called twice in one test: the new screen replaces the old one, and the result is
    // cleared before run() so that an earlier answer can't pass for the new one.
    void open(bool recovery = false)
    {
        screen = std::make_unique<ScreenTestFixture>(QSize(600, 700));
        result.reset();
        run(recovery);
        dialog = screen->host()->findChild<VaultRecoveryDialog*>();
        QVERIFY(dialog);
    }
    // Finds the fields of both modes whichever is showing; the Enter test fills the recovery key
    // field in password mode too.
    QLineEdit* field(const char* name) { return dialog->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    // No error reads as an empty string here. Tests that must tell the two apart ask errorText()
    // itself.
    QString error() { return dialog->errorText().value_or(QString()); }

private slots:
    void init()
    {
        ops = FakeOperations();
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
    }
    void cleanup()
    {
        // Toast and locale override are reached through static calls and not through the screen,
        // so dropping the screen alone would leave them to the next test.
        AppToast::hide();
        screen.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void newPasswordNeedsEightCharacters_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("7") << QStringLiteral("1234567") << false;
        QTest::newRow("8") << QStringLiteral("12345678") << true;
        // Blanks count towards the eight and are not trimmed, unlike those around the recovery
        // key.
        QTest::newRow("8 spaces") << QStringLiteral("        ") << true;
    }
    void newPasswordNeedsEightCharacters()
    {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        open(true);
        QVERIFY(dialog->isRecoveryMode());
        // The outer blanks are cut and the inner one stays, so the reset must receive "abcd efgh".
        // That is 9 characters, not 24: the dialog leaves the key's length to the operation.
        field("vault_recovery_key_field")->setText(QStringLiteral("  abcd efgh  "));
        field("vault_new_password_field")->setText(password);
        dialog->findChild<QPushButton*>(QStringLiteral("vault_primary_button"))->click();
        if (!accepted) {
            QCOMPARE(error(), QStringLiteral("New password must be at least 8 characters"));
            QVERIFY(ops.resets.isEmpty());
            return;
        }
        QCOMPARE(ops.resets.size(), 1);
        QCOMPARE(ops.resets[0].first, password);
        QCOMPARE(ops.resets[0].second, QStringLiteral("abcd efgh"));
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, std::optional<bool>(true));
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Vault reset and unlocked via recovery key"));
    }

    void emptyRecoveryKeyIsRefused()
    {
        open(true);
        field("vault_recovery_key_field")->setText(QStringLiteral("   "));
        // The password is long enough, so the refusal can come only from the key, whose three
        // blanks trim to nothing.
        field("vault_new_password_field")->setText(QStringLiteral("12345678"));
        dialog->findChild<QPushButton*>(QStringLiteral("vault_primary_button"))->click();
        QCOMPARE(error(), QStringLiteral("Please enter 24-char recovery key"));
        QVERIFY(ops.resets.isEmpty());
    }

    void wrongRecoveryKeyShowsTheResetsOwnText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << QStringLiteral("zh") << QStringLiteral("应急恢复密钥不正确，请核对后重试");
        QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("Invalid recovery key. Please double-check and try again.");
    }
    void wrongRecoveryKeyShowsTheResetsOwnText()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        // Set before open(), so the language is in force while the dialog is built.
        AppLocaleState::setOverrideLocale(language);
        ops.resetFailure = [text] { throw ApiException(text); };
        open(true);
        field("vault_recovery_key_field")->setText(QStringLiteral("AAAA-BBBB-CCCC-DDDD-EEEE-FFFF"));
        field("vault_new_password_field")->setText(QStringLiteral("new-password"));
        // Goes in by Enter in the last field instead of the button, so that way of submitting is
        // covered as well.
        emit field("vault_new_password_field")->returnPressed();
        QCOMPARE(error(), text);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("vault_error_text"))->text(), text);
        // After a refused reset the dialog must stay open and accept another try.
        QVERIFY(!dialog->isSubmitting());
        QVERIFY(!result.has_value());
    }

    void passwordOfSpacesGoesToTheUnlock()
    {
        ops.unlockAnswer = false;
        open();
        // An empty password is stopped in the dialog and never reaches the fake, while three
        // blanks are passed on as typed.
        field("vault_password_field")->setText(QString());
        dialog->findChild<QPushButton*>(QStringLiteral("vault_primary_button"))->click();
        QCOMPARE(error(), QStringLiteral("Enter master password"));
        QVERIFY(ops.passwords.isEmpty());
        field("vault_password_field")->setText(QStringLiteral("   "));
        dialog->findChild<QPushButton*>(QStringLiteral("vault_primary_button"))->click();
        QCOMPARE(ops.passwords, QStringList{QStringLiteral("   ")});
        QCOMPARE(error(), QStringLiteral("Incorrect master password, please try again"));
        // The field is not filled again: the second try works only if the text survived the failed
        // one, since an empty field would be refused before the unlock.
        ops.unlockAnswer = true;
        dialog->findChild<QPushButton*>(QStringLiteral("vault_primary_button"))->click();
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, std::optional<bool>(true));
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Vault unlocked successfully"));
    }

    // Enter in a field while an unlock or reset runs starts nothing more.
    void enterWhileRunningStartsOneOperation_data()
    {
        QTest::addColumn<bool>("recovery");
        QTest::newRow("unlock") << false;
        QTest::newRow("reset") << true;
    }
    void enterWhileRunningStartsOneOperation()
    {
        QFETCH(bool, recovery);
        // Keeps the first operation running while the other presses arrive. With no delay it would
        // be over before the second press, and every press would rightly start its own.
        ops.delay = std::chrono::milliseconds(100);
        // Both modes are made to fail, so the dialog stays open and its state and error can still
        // be read once the operation ends.
        ops.unlockAnswer = false;
        ops.resetFailure = [] { throw ApiException(QStringLiteral("refused")); };
        open(recovery);
        QLineEdit* submitted = field(recovery ? "vault_new_password_field" : "vault_password_field");
        field("vault_recovery_key_field")->setText(QStringLiteral("AAAA-BBBB-CCCC-DDDD-EEEE-FFFF"));
        submitted->setText(QStringLiteral("a long password"));
        for (int press = 0; press < 3; ++press)
            emit submitted->returnPressed();
        QTRY_VERIFY(!dialog->isSubmitting());
        // One list fills in each mode, so the sum must be 1: three presses, one call, and none to
        // the other operation.
        QCOMPARE(ops.passwords.size() + ops.resets.size(), 1);
        QCOMPARE(error(), recovery ? QStringLiteral("refused") : QStringLiteral("Incorrect master password, please try again"));
    }

    void failedBiometricsOnlyReEnablesTheControls()
    {
        open();
        dialog->findChild<QToolButton*>(QStringLiteral("vault_biometric_button"))->click();
        QCOMPARE(ops.biometricCalls, 1);
        // A refused or cancelled biometric check is no wrong password, so it leaves no message
        // behind.
        QVERIFY(!dialog->errorText());
        QVERIFY(!dialog->isSubmitting());
        QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("vault_primary_button"))->isEnabled());
    }

    void linksSwitchModesKeepTextAndClearTheError()
    {
        open(true);
        // The key is given and the new password left empty, so the click below yields an error for
        // the mode switch to clear.
        field("vault_recovery_key_field")->setText(QStringLiteral("KEY"));
        dialog->findChild<QPushButton*>(QStringLiteral("vault_primary_button"))->click();
        QVERIFY(dialog->errorText());
        dialog->findChild<QPushButton*>(QStringLiteral("vault_back_link"))->click();
        QVERIFY(!dialog->isRecoveryMode());
        QVERIFY(!dialog->errorText());
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("vault_dialog_title"))->text(),
                 QStringLiteral("Unlock Encrypted Vault"));
        dialog->findChild<QPushButton*>(QStringLiteral("vault_forgot_link"))->click();
        QCOMPARE(field("vault_recovery_key_field")->text(), QStringLiteral("KEY"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("vault_dialog_title"))->text(), QStringLiteral("Recovery Key Reset"));
    }

    void cancelAnswersFalseOutsideAnswersNothing()
    {
        open();
        dialog->findChild<QPushButton*>(QStringLiteral("vault_cancel_button"))->click();
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, std::optional<bool>(false));
        // A second dialog on a new screen, for the way out that gives no answer at all. Callers
        // can tell it from the false of Cancel.
        open();
        screen->host()->layers().first()->requestDismiss(OverlayDismissReason::Barrier);
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->has_value());
    }

    void failureTextDropsExceptionMarkers()
    {
        // The marker goes wherever it stands, not just at the start. Cutting both "Exception:"
        // leaves " Format bad key", and trimming gives the expected text; the "Format" of the
        // inner name remains.
        const auto text = VaultRecoveryDialog::failureMessage(
            std::make_exception_ptr(std::runtime_error("Exception: FormatException: bad key")));
        QCOMPARE(text, QStringLiteral("Format bad key"));
    }
};

QTEST_MAIN(VaultRecoveryDialogTest)
#include "vault_recovery_dialog_test.moc"
