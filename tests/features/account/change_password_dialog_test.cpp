/*
 * Opens the change-password dialog on a test screen with a fake set of account operations, fills
 * it in by object name and checks what reaches the fake. Whether the fake has a phone number
 * decides which proof the dialog starts with: the SMS code or the current password. The fake
 * records each change request and can throw in answer to it, so both the accepted and the refused
 * path run without a server. A PendingTask holds the dialog's result and tells a closed dialog
 * from one that is still open.
 */
#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/services/account/captcha_service.h"
#include "features/account/change_password_dialog.h"
#include "support/fake_account_dialog_operations.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "widgets/app_toast.h"
#include "widgets/choice_chip.h"
#include "widgets/form_field_box.h"
#include "widgets/inline_message.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The change-password dialog: the two ways to prove the request, the field checks, what is
// sent (the code trimmed, the passwords as typed) and a refusal shown in its banner.
class ChangePasswordDialogTest : public QObject
{
    Q_OBJECT

    static ChangePasswordDialog* dialogIn(const ScreenTestFixture& screen)
    {
        // Looks the dialog up afresh on each call, so no test keeps a pointer to a dialog that may
        // already be closed; the result is null when there is none.
        return screen.host()->findChild<ChangePasswordDialog*>();
    }
    static void type(const ScreenTestFixture& screen, const char* name, const QString& text)
    {
        // Replaces the field's whole text in one step, blanks included, rather than simulating
        // keystrokes.
        screen.findByName<QLineEdit>(QString::fromLatin1(name))->setText(text);
    }

private slots:
    void cleanup() { AppToast::hide(); }

    void maskPhone_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("shown");
        // An 11-digit number keeps its first three and last four digits and shows four asterisks
        // between them. The 10-character row shows that another length comes back unmasked.
        QTest::newRow("11 digits") << "13812345678" << "138****5678";
        QTest::newRow("10 characters") << "1381234567" << "1381234567";
    }
    void maskPhone()
    {
        QFETCH(QString, phone);
        QFETCH(QString, shown);
        QCOMPARE(ChangePasswordDialog::maskPhone(phone), shown);
    }

    // Without a phone only the current password proves the request.
    void withoutPhoneOnlyTheCurrentPassword()
    {
        FakeAccountDialogOperations ops;
        ScreenTestFixture screen;
        // No phone number is set on the fake, so the dialog has to start with the current
        // password. The task is declared after the fake and the screen and is therefore destroyed
        // before them, while what the dialog uses still exists.
        PendingTask<bool> pending(ChangePasswordDialog::show(screen.host(), &ops, CaptchaService::instance()));
        QCOMPARE(dialogIn(screen)->method(), ChangePasswordDialog::Method::oldPassword);
        // The SMS widgets exist but are hidden, so they can be looked up and the check is on their
        // visibility.
        QVERIFY(!screen.findByName<ChoiceChip>("change_password_via_sms")->isVisible());
        QVERIFY(!screen.findByName<QLineEdit>("change_password_sms_code")->isVisible());
        type(screen, "change_password_current", QStringLiteral(" old "));
        // Six blanks are a valid password here: they are long enough, and they must be neither
        // trimmed nor taken for an empty field.
        type(screen, "change_password_new", QStringLiteral("      "));
        type(screen, "change_password_confirm", QStringLiteral("      "));
        screen.findByName<QPushButton>("change_password_submit")->click();
        QTRY_VERIFY(pending.done());
        QCOMPARE(pending.value(), std::optional<bool>(true));
        QCOMPARE(ops.changes.size(), 1);
        QCOMPARE(ops.changes[0].newPassword, QStringLiteral("      "));
        QCOMPARE(ops.changes[0].oldPassword, std::optional<QString>(QStringLiteral(" old ")));
        // One proof is sent at a time: with the current password filled in, the code has to be
        // absent, not an empty string.
        QVERIFY(!ops.changes[0].smsCode);
    }

    // Each error is its own row of the table, in both languages ("too short" shares its
    // English with another row, not its Chinese).
    void fieldChecks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QStringList>("errors");
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            // The expected texts come from the same localisation class for the row's language, so
            // the table checks which error each field gets without repeating its wording.
            const AppLocalizations texts(language);
            // The language goes into the row name, which keeps the names distinct and later
            // becomes part of the name passed to checkLooks.
            const QByteArray tag = ' ' + language.toLatin1();
            // The errors are listed in the order code, new password, confirmation. An empty string
            // means that the field must show no error, and here all three fields fail at once.
            QTest::newRow("all empty" + tag) << language << ""
                                             << ""
                                             << ""
                                             << QStringList{texts.pleaseEnterSmsCode(), texts.passwordEmptyError(),
                                                            texts.confirmPasswordEmptyError()};
            // The code "1" is enough to pass, so the code is checked for presence and not for
            // length. Five characters are one short of the accepted six, and the matching
            // confirmation gets no error of its own.
            QTest::newRow("five characters" + tag) << language << "1"
                                                   << "12345"
                                                   << "12345" << QStringList{"", texts.passwordTooShortError(), ""};
            // "123456" has six characters and passes the length check, so the differing "1234567"
            // puts the error on the confirmation alone.
            QTest::newRow("mismatch" + tag) << language << "1"
                                            << "123456"
                                            << "1234567" << QStringList{"", "", texts.passwordsDoNotMatchError()};
        }
    }
    void fieldChecks()
    {
        QFETCH(QString, language);
        QFETCH(QString, code);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(QStringList, errors);
        FakeAccountDialogOperations ops;
        // A phone number makes the dialog start with the SMS method, which the code field's error
        // depends on.
        ops.phoneNumber = QStringLiteral("13812345678");
        ScreenTestFixture screen(QSize(960, 680), language);
        PendingTask<bool> pending(ChangePasswordDialog::show(screen.host(), &ops, CaptchaService::instance()));
        QCOMPARE(dialogIn(screen)->method(), ChangePasswordDialog::Method::sms);
        type(screen, "change_password_sms_code", code);
        type(screen, "change_password_new", newPassword);
        type(screen, "change_password_confirm", confirmation);
        screen.findByName<QPushButton>("change_password_submit")->click();
        const QStringList fields{"change_password_sms_code", "change_password_new", "change_password_confirm"};
        for (int i = 0; i < fields.size(); ++i) {
            QWidget* box = screen.findByName<QLineEdit>(fields[i]);
            // The error belongs to the FormFieldBox around the line edit, so the loop climbs the
            // parents until it meets one. It ends with null if there is none, which the next check
            // reports under the field's name.
            while (box && !qobject_cast<FormFieldBox*>(box))
                box = box->parentWidget();
            QVERIFY2(box, qPrintable(fields[i]));
            // A field without an error holds an empty optional; value_or turns it into the empty
            // string used in the table.
            QCOMPARE(static_cast<FormFieldBox*>(box)->error().value_or(QString()), errors[i]);
        }
        screen.checkLooks(QStringLiteral("change_password_checks_") + QString::fromLatin1(QTest::currentDataTag()), 8);
        // Input that fails a check must be stopped in the dialog and never reach the account
        // operations.
        QVERIFY(ops.changes.isEmpty());
    }

    // The code is trimmed, the passwords not; a refusal stays in the banner with the input;
    // switching the method clears the banner and keeps the texts.
    void smsRoad()
    {
        FakeAccountDialogOperations ops;
        ops.phoneNumber = QStringLiteral("13812345678");
        // The fake throws this in answer to the request. The request is still recorded, which is
        // why one change is expected below although it was refused.
        ops.failure = [] { throw ApiException(QStringLiteral("Invalid verification code"), 400); };
        ScreenTestFixture screen;
        PendingTask<bool> pending(ChangePasswordDialog::show(screen.host(), &ops, CaptchaService::instance()));
        QCOMPARE(screen.findByName<QLabel>("change_password_phone")->text(), QStringLiteral("Mobile Phone: 138****5678"));
        type(screen, "change_password_sms_code", QStringLiteral(" 123456 "));
        type(screen, "change_password_new", QStringLiteral(" new pw "));
        type(screen, "change_password_confirm", QStringLiteral(" new pw "));
        screen.findByName<QPushButton>("change_password_submit")->click();
        // A refusal leaves the dialog open, so the wait is for the end of the submission and not
        // for the task.
        QTRY_VERIFY(!dialogIn(screen)->isSubmitting());
        QCOMPARE(ops.changes.size(), 1);
        QCOMPARE(ops.changes[0].smsCode, std::optional<QString>(QStringLiteral("123456")));
        QCOMPARE(ops.changes[0].newPassword, QStringLiteral(" new pw "));
        QVERIFY(!ops.changes[0].oldPassword);
        QCOMPARE(screen.findByName<InlineMessage>("change_password_error")->text(), QStringLiteral("Invalid verification code"));
        QVERIFY(!pending.done());
        screen.findByName<ChoiceChip>("change_password_via_old")->click();
        QVERIFY(!screen.findByName<InlineMessage>("change_password_error")->isVisible());
        QVERIFY(screen.findByName<QLineEdit>("change_password_current")->isVisible());
        screen.findByName<ChoiceChip>("change_password_via_sms")->click();
        // Trimming applies to the value that is sent; the field itself keeps its blanks.
        QCOMPARE(screen.findByName<QLineEdit>("change_password_sms_code")->text(), QStringLiteral(" 123456 "));
    }

    // "Get Code" asks for a "change_password" code for the normalised number without a
    // captcha on the desktop, then counts down.
    void getCode()
    {
        FakeAccountDialogOperations ops;
        ops.phoneNumber = QStringLiteral("13812345678");
        ScreenTestFixture screen;
        PendingTask<bool> pending(ChangePasswordDialog::show(screen.host(), &ops, CaptchaService::instance()));
        auto* send = screen.findByName<QPushButton>("change_password_send_code");
        QVERIFY(send->isEnabled());
        send->click();
        // The click only starts the request, so the test waits until the fake has seen it.
        QTRY_COMPARE(ops.sms.sends.size(), 1);
        QCOMPARE(ops.sms.sends[0].purpose, QStringLiteral("change_password"));
        QCOMPARE(ops.sms.sends[0].phone, QStringLiteral("13812345678"));
        QCOMPARE(ops.sms.captchaConfigRequests, 0);
        QTRY_VERIFY(!send->isEnabled());
        // The countdown is already running and its exact value depends on timing, hence a lower
        // bound instead of an equality.
        QVERIFY(dialogIn(screen)->smsCooldown() > 50);
    }

    void looks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Each language is shown at a wide and a narrow size, so long texts and wrapping are
        // covered in both.
        QTest::newRow("en wide") << "en" << QSize(960, 680);
        QTest::newRow("en narrow") << "en" << QSize(440, 760);
        QTest::newRow("zh wide") << "zh" << QSize(960, 680);
        QTest::newRow("zh narrow") << "zh" << QSize(440, 760);
    }
    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        FakeAccountDialogOperations ops;
        ops.phoneNumber = QStringLiteral("13812345678");
        ScreenTestFixture screen(size, language);
        PendingTask<bool> pending(ChangePasswordDialog::show(screen.host(), &ops, CaptchaService::instance()));
        // The width alone tells the two sizes apart, giving names such as
        // "change_password_en_960".
        screen.checkLooks(QStringLiteral("change_password_") + language + QLatin1Char('_') + QString::number(size.width()), 8);
    }
};

QTEST_MAIN(ChangePasswordDialogTest)
#include "change_password_dialog_test.moc"
