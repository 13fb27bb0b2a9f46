/*
 * Drives both pages as a user would, finding widgets by object name, filling them, clicking, and
 * then reading error texts, recorded operations and the navigator's depth. A fresh window and
 * navigator are built for each test or data row, while one operations object serves the whole run
 * and is emptied in between. What a page does at once is compared directly; what it does through a
 * coroutine or the event loop is waited for with the QTRY macros. The object names are built from
 * the page word, "register" or "reset", so the same helpers serve both forms.
 */
#include "core/services/account/captcha_service.h"
#include "features/account/register_screen.h"
#include "features/account/reset_password_screen.h"
#include "support/fake_sign_in_operations.h"
#include "support/screen_test_fixture.h"
#include "support/shown_part.h"
#include "widgets/app_button.h"
#include "widgets/app_navigator.h"
#include "widgets/form_field_box.h"
#include "widgets/inline_message.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

// The registration and password reset pages over fake operations: their checks, what they
// send, and what they hand back when they close.
class RegisterAndResetScreensTest : public QObject
{
    Q_OBJECT

    ScreenTestFixture* _screen = nullptr;
    // Handed to the host as its content, so cleanup deletes the window alone; the pointer is valid
    // from one init to the cleanup that follows it.
    AppNavigator* _navigator = nullptr;
    // The pages hold a pointer to this, so it has to outlive them; cleanup deletes the window
    // while this member still stands.
    FakeSignInOperations _operations;

    // Callers use the result without a null check, so the page that has the field must be pushed
    // first.
    QLineEdit* field(const char* name) const { return _screen->findByName<QLineEdit>(QString::fromLatin1(name)); }
    // QVERIFY2 returns from this helper alone: a missing or hidden button marks the test as
    // failed, with its name as the message, but the calling test runs on.
    void click(const char* name) const
    {
        auto* button = _screen->findByName<QAbstractButton>(QString::fromLatin1(name));
        QVERIFY2(button && button->isVisible(), name);
        button->click();
    }
    // Walks up from the edit to the nearest FormFieldBox around it. A box without an error and an
    // edit without a box both give an empty string, which is what the tables use for "no error".
    static QString errorOf(QLineEdit* edit)
    {
        for (QWidget* w = edit; w; w = w->parentWidget()) {
            if (auto* box = qobject_cast<FormFieldBox*>(w))
                return box->error().value_or(QString());
        }
        return QString();
    }
    // Types into the four fields by setting their text, replacing what was there. For "reset" the
    // names become input_reset_phone, input_reset_sms_code, input_reset_new_password and
    // input_reset_confirm_password.
    void fill(const char* page, const QString& phone, const QString& code, const QString& password, const QString& confirm)
    {
        const QString prefix = QString::fromLatin1(page);
        field(qPrintable(QStringLiteral("input_%1_phone").arg(prefix)))->setText(phone);
        field(qPrintable(QStringLiteral("input_%1_sms_code").arg(prefix)))->setText(code);
        // The password field is the one name that does not follow the pattern: the reset page has
        // "new" in it.
        field(qPrintable(prefix == QLatin1String("register") ? QStringLiteral("input_register_password")
                                                             : QStringLiteral("input_reset_new_password")))
            ->setText(password);
        field(qPrintable(QStringLiteral("input_%1_confirm_password").arg(prefix)))->setText(confirm);
    }

private slots:
    void init()
    {
        // The tables and tests compare English texts, so the window starts in English; a test that
        // needs another language changes it before it builds its page.
        _screen = new ScreenTestFixture(QSize(960, 680), QStringLiteral("en"));
        _navigator = new AppNavigator;
        _screen->host()->setContent(_navigator);
        // The empty root counts as depth 1, so a pushed page makes 2, and a page that has closed
        // brings the depth back to 1.
        _navigator->setRoot(new QWidget);
        // The operations object is shared, and init runs before each data row too, so whatever one
        // row recorded or switched on must be undone here or the next row's counts would be wrong.
        _operations.calls.clear();
        _operations.sends.clear();
        _operations.signedIn = false;
        _operations.error.reset();
        _operations.switchAnswer.reset();
        _operations.askSwitch = false;
        _operations.failSignIn.reset();
    }
    void cleanup()
    {
        // Takes the page down with the window while the operations it points to are still alive.
        delete _screen;
        _screen = nullptr;
    }

    // An empty error column means that the field must show no error. The confirm value is chosen
    // so that a row tests one rule at a time, except for the empty row, where both fields
    // complain.
    void passwordChecks_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("confirmError");
        QTest::newRow("register five") << "register" << "12345" << "12345" << "Password must be at least 6 characters" << "";
        QTest::newRow("register empty") << "register" << "" << "" << "Please enter password" << "Please confirm password";
        // "secret1" against "secret1 " must count as different: the two are compared as typed,
        // without trimming.
        QTest::newRow("register trailing blank")
            << "register" << "secret1" << "secret1 " << "" << "Passwords do not match";
        QTest::newRow("reset five") << "reset" << "12345" << "12345" << "Password must be at least 6 characters" << "";
        QTest::newRow("reset mismatch") << "reset" << "secret1" << "secret2" << "" << "Passwords do not match";
    }
    // The phone and the code are good in each row, so the password rules alone can stop the form.
    // The errors are read right after the click, without waiting, so the check has to run inside
    // the click itself, and the empty call list shows that nothing was sent.
    void passwordChecks()
    {
        QFETCH(QString, page);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, passwordError);
        QFETCH(QString, confirmError);
        const bool reg = page == QLatin1String("register");
        if (reg)
            _navigator->push(new RegisterScreen(&_operations, CaptchaService::instance()));
        else
            _navigator->push(new ResetPasswordScreen(&_operations, CaptchaService::instance(), {}, {}));
        fill(qPrintable(page), QStringLiteral("13800000000"), QStringLiteral("123456"), password, confirm);
        click(reg ? "btn_register_submit" : "btn_reset_submit");
        QCOMPARE(errorOf(field(reg ? "input_register_password" : "input_reset_new_password")), passwordError);
        QCOMPARE(errorOf(field(reg ? "input_register_confirm_password" : "input_reset_confirm_password")), confirmError);
        QVERIFY(_operations.calls.isEmpty());
    }

    // Both forms in both languages, wide and narrow: the number's hint is shown whole, and the
    // form keeps its width while the send button counts down.
    void formsKeepTheirLooksWhileTheCodeCountsDown_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Two pages, two languages and two sizes make eight rows, with names such as "register en
        // 960".
        for (const char* page : {"register", "reset"})
            for (const char* language : {"en", "zh"})
                for (const QSize& size : {QSize(960, 680), QSize(440, 760)})
                    QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(page, language).arg(size.width())))
                        << QString::fromLatin1(page) << QString::fromLatin1(language) << size;
    }
    void formsKeepTheirLooksWhileTheCodeCountsDown()
    {
        QFETCH(QString, page);
        QFETCH(QString, language);
        QFETCH(QSize, size);
        // init made an English window of 960 by 680, so the language and the size are set before
        // the page is built.
        _screen->setLanguage(language);
        _screen->resize(size);
        if (page == QLatin1String("register")) {
            _navigator->push(new RegisterScreen(&_operations, CaptchaService::instance()));
        } else {
            _navigator->push(new ResetPasswordScreen(&_operations, CaptchaService::instance(), QString(), [] {
                // The inner lambda captures nothing, so the coroutine it starts does not depend on
                // a closure that is gone after the call. It finishes with no value; this test does
                // not submit the form.
                return []() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }();
            }));
        }
        const QByteArray name = page.toLatin1();
        QLineEdit* phone = field(qPrintable(QStringLiteral("input_%1_phone").arg(page)));
        QTRY_VERIFY(phone->isVisible());
        // The measurements below need final geometry, not the sizes from before the layouts have
        // run.
        settleLayouts(_screen->host());
        const QString tag = page + QLatin1Char('_') + language + QLatin1Char('_') + QString::number(size.width());
        _screen->checkLooks(tag);
        // The hint fits the room the field leaves for text.
        QStyleOptionFrame option;
        // The style option is filled by hand because QLineEdit keeps its own initStyleOption
        // protected. The frame's width counts only when the field draws a frame.
        option.initFrom(phone);
        option.lineWidth =
            phone->hasFrame() ? phone->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, phone) : 0;
        // The text's room is the style's contents rectangle less the margins set on the field.
        const QRect room = phone->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, phone)
                               .marginsRemoved(phone->textMargins());
        // The buttons shown inside the field (an empty field hides its clear button and keeps no
        // room for it); the hint's own second line, when it has one, is no button.
        int sideWidgets = 0;
        for (QWidget* side : phone->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Each visible button takes its width and 2 pixels of gap. With 200 pixels of room and
            // one button 24 wide, the hint may be at most 174 wide.
            if (side->isVisibleTo(phone) && side->objectName() != phone->objectName() + QStringLiteral("_hint"))
                sideWidgets += side->width() + 2;
        }
        const int hint = phone->fontMetrics().horizontalAdvance(phone->placeholderText());
        QVERIFY2(hint <= room.width() - sideWidgets,
                 qPrintable(QStringLiteral("hint %1 in %2").arg(hint).arg(room.width() - sideWidgets)));

        QWidget* form = _screen->findByName(page + QStringLiteral("_sms_fields"));
        // Taken before the click, since the button's label changes from then on and must not push
        // the form wider.
        const int before = form->width();
        phone->setText(QStringLiteral("13800000000"));
        click(qPrintable(QStringLiteral("btn_%1_get_code").arg(page)));
        QTRY_COMPARE(_operations.sends.size(), 1);
        auto* send = _screen->findByName<AppButton>(QStringLiteral("btn_%1_get_code").arg(page));
        // The button goes disabled once the countdown runs, so this wait makes sure the next
        // checks see the counting state.
        QTRY_VERIFY(!send->isEnabled());
        settleLayouts(_screen->host());
        // The countdown starts at 60, so the label is read within its first second: 60 has a 6 in
        // it, 59 has not.
        QVERIFY2(send->label().contains(QLatin1Char('6')), qPrintable(send->label()));
        QCOMPARE(form->width(), before);
        _screen->checkLooks(tag + QStringLiteral("_counting"));
        _operations.sends.clear();
    }

    // The phone and the code lose their outer blanks on the way out, while the password goes as
    // typed: six blanks are long enough for the minimum of 6 and arrive as six blanks.
    void registrationSendsBlanksAsTypedAndHandsBackTheNumber()
    {
        auto* page = new RegisterScreen(&_operations, CaptchaService::instance());
        // The spy is set up before the page is shown, so no early signal is missed.
        QSignalSpy registered(page, &RegisterScreen::registered);
        _navigator->push(page);
        field("input_register_phone")->setText(QStringLiteral(" 13800000000 "));
        click("btn_register_get_code");
        QTRY_COMPARE(_operations.sends.size(), 1);
        QCOMPARE(_operations.sends[0].purpose, QStringLiteral("register"));
        // After a send the cursor moves on to the code field without a click.
        QTRY_VERIFY(field("input_register_sms_code")->hasFocus());

        fill("register", QStringLiteral(" 13800000000 "), QStringLiteral(" 123456 "), QStringLiteral("      "),
             QStringLiteral("      "));
        click("btn_register_submit");
        QTRY_VERIFY(_screen->findByName<QWidget>(QStringLiteral("register_success_dialog")));
        // The fake records a call as its name, phone, code and password joined by bars.
        QCOMPARE(_operations.calls, QStringList{QStringLiteral("register|13800000000|123456|      ")});
        _screen->checkLooks(QStringLiteral("register_success_en_960x680"), 3);
        // Only its button closes the success dialog.
        QTest::keyClick(_screen->findByName<QWidget>(QStringLiteral("register_success_dialog")), Qt::Key_Escape);
        QVERIFY(_screen->findByName<QWidget>(QStringLiteral("register_success_dialog")));
        click("btn_register_go_to_login");
        // The signal comes after the dialog's button, not with the success itself, and carries the
        // trimmed number although the field still holds the blanks.
        QTRY_COMPARE(registered.size(), 1);
        QCOMPARE(registered[0][0].toString(), QStringLiteral("13800000000"));
        QTRY_COMPARE(_navigator->depth(), 1);
    }

    // The refusal's own text goes into the banner and the page stays open. Leaving by the back
    // button closes it without the registered signal. The one-digit code gets through to the
    // operations, so the form leaves judging it to them.
    void refusedRegistrationStaysWithTheBanner()
    {
        auto* page = new RegisterScreen(&_operations, CaptchaService::instance());
        QSignalSpy registered(page, &RegisterScreen::registered);
        _navigator->push(page);
        // Set before the click, as the submit reads it while it runs.
        _operations.failSignIn = QStringLiteral("Phone number already registered");
        fill("register", QStringLiteral("13800000000"), QStringLiteral("1"), QStringLiteral("secret1"),
             QStringLiteral("secret1"));
        click("btn_register_submit");
        auto* banner = _screen->findByName<InlineMessage>(QStringLiteral("register_error_banner"));
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->text(), QStringLiteral("Phone number already registered"));
        QCOMPARE(_navigator->depth(), 2);
        click("register_back_button");
        QCOMPARE(_navigator->depth(), 1);
        QCOMPARE(registered.size(), 0);
    }

    // The account text reaches the phone field trimmed, even when it is an e-mail address. The
    // callback answers with no value, which must leave the page open, send no resetDone and sign
    // nobody in.
    void resetStartsFromTheAccountTextAndCancelledSwitchKeepsThePage()
    {
        auto* page =
            new ResetPasswordScreen(&_operations, CaptchaService::instance(), QStringLiteral("  me@example.com "), [] {
                return []() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }();
            });
        QSignalSpy done(page, &ResetPasswordScreen::resetDone);
        _navigator->push(page);
        QCOMPARE(field("input_reset_phone")->text(), QStringLiteral("me@example.com"));
        _operations.askSwitch = true;
        fill("reset", QStringLiteral("13800000000"), QStringLiteral("1"), QStringLiteral("secret1"), QStringLiteral("secret1"));
        click("btn_reset_submit");
        // init emptied this, so a value here shows that the question was put and its answer came
        // back; the checks below have to wait for that.
        QTRY_VERIFY(_operations.switchAnswer.has_value());
        _operations.askSwitch = false;
        QCOMPARE(_navigator->depth(), 2);
        QCOMPARE(done.size(), 0);
        QVERIFY(!_operations.signedIn);
    }
};

// The moc include after it is needed because the class with Q_OBJECT is declared in a source file,
// not in a header.
QTEST_MAIN(RegisterAndResetScreensTest)
#include "register_and_reset_screens_test.moc"
