// A new user signs in from the window, on the real app under X: the sign-in page after
// consent, offline use and back, registration with a code the fake server hands over, the
// sign-in that keeps a record made offline, the server's refusals in the banner, the resend
// countdown that outlives the page, and the switch-account question for another account. Each
// language runs in its own process with a fresh profile. Without QD_TEST_X11_DISPLAY every
// test skips.
#include "app/quendrel_totp_app.h"
#include "features/account/login_screen.h"
#include "features/session/session_controller.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "widgets/app_button.h"
#include "widgets/app_toast.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using Page = QuendrelTotpApp::Page;

namespace {
constexpr const char* phaseVariable = "QD_SIGN_IN_WALK_PHASE";
constexpr int pageTimeoutMs = 20000;
} // namespace

class SignInWalkRuns : public QObject
{
    Q_OBJECT

    FakeServer server;
    QPointer<QuendrelTotpApp> app;

    bool click(const QString& name) { return X11AppRun::click(app, name, pageTimeoutMs); }
    bool type(const QString& name, const QString& text)
    {
        auto* field = X11AppRun::shownWidget<QLineEdit>(app, name, pageTimeoutMs);
        if (!field)
            return false;
        QTest::mouseClick(field, Qt::LeftButton);
        field->clear();
        QTest::keyClicks(field, text);
        return true;
    }
    LoginScreen* shownLogin() const
    {
        for (LoginScreen* login : app->findChildren<LoginScreen*>()) {
            if (login->isVisible())
                return login;
        }
        return nullptr;
    }
    SessionController* session() const { return app->session() ? app->session()->sessionController() : nullptr; }

    void checkTexts(const QString& name)
    {
        for (const QSize size : {QSize(440, 760), QSize(960, 680)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            QTest::qWait(300);
            const QStringList faults = TextChecker::faults(app);
            const QString shot = QStringLiteral("%1_%2_%3x%4").arg(name, QLocale().name()).arg(size.width()).arg(size.height());
            QVERIFY2(faults.isEmpty(), qPrintable(shot + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
            X11AppRun::screenImage(app, shot);
        }
    }

private slots:
    void cleanup() { delete app; }

    void signInWalk()
    {
        QVERIFY(server.start());
        app = X11AppRun::startApp(server);
        QVERIFY(app);
        QVERIFY(QTest::qWaitForWindowExposed(app, pageTimeoutMs));

        // 1. After consent the window opens on the sign-in page; offline use leads to the guide.
        QVERIFY(click(QStringLiteral("btn_agree_privacy")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::signIn, pageTimeoutMs);
        QVERIFY(shownLogin());
        checkTexts(QStringLiteral("sign_in_walk_login_password"));
        QVERIFY(click(QStringLiteral("tab_sms_login")));
        checkTexts(QStringLiteral("sign_in_walk_login_sms"));
        QVERIFY(click(QStringLiteral("tab_password_login")));
        QVERIFY(click(QStringLiteral("btn_continue_offline")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("home_empty_vault_view"), pageTimeoutMs));

        // A record made offline.
        waitForTask(session()->saveRecord(
            TestRecordBuilder(0, QStringLiteral("Offline Mail")).secret(QStringLiteral("JBSWY3DPEHPK3PXP"))));

        // The offline banner brings the sign-in page back, now with the way back to the vault.
        QVERIFY(click(QStringLiteral("btn_banner_login_sync")));
        QTRY_VERIFY_WITH_TIMEOUT(shownLogin(), pageTimeoutMs);
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("login_back_button"), pageTimeoutMs));

        // 2. Registration with the code the server sent, then the sign-in with its password.
        const QString phone = QStringLiteral("13812345678");
        QVERIFY(click(QStringLiteral("btn_register_link")));
        QVERIFY(type(QStringLiteral("input_register_phone"), phone));
        checkTexts(QStringLiteral("sign_in_walk_register"));
        QVERIFY(click(QStringLiteral("btn_register_get_code")));
        QTRY_VERIFY_WITH_TIMEOUT(server.state().lastSmsCode(phone).has_value(), pageTimeoutMs);
        QCOMPARE(server.lastRequest("POST", QStringLiteral("/api/auth/sms/send"))->json().value("purpose", std::string()),
                 std::string("register"));
        QVERIFY(type(QStringLiteral("input_register_sms_code"), *server.state().lastSmsCode(phone)));
        QVERIFY(type(QStringLiteral("input_register_password"), QStringLiteral("walk-pass-1")));
        QVERIFY(type(QStringLiteral("input_register_confirm_password"), QStringLiteral("walk-pass-1")));
        QVERIFY(click(QStringLiteral("btn_register_submit")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("register_success_dialog"), pageTimeoutMs));
        checkTexts(QStringLiteral("sign_in_walk_register_success"));
        QVERIFY(click(QStringLiteral("btn_register_go_to_login")));
        auto* account = X11AppRun::shownWidget<QLineEdit>(app, QStringLiteral("input_login_account"), pageTimeoutMs);
        QVERIFY(account);
        QCOMPARE(account->text(), phone);

        // 4a. A wrong password shows the server's message.
        QVERIFY(type(QStringLiteral("input_login_password"), QStringLiteral("wrong-pass")));
        QVERIFY(click(QStringLiteral("btn_login_submit")));
        QTRY_VERIFY_WITH_TIMEOUT(X11AppRun::shownWidget(app, QStringLiteral("login_error_banner"), 100), pageTimeoutMs);
        QCOMPARE(app->findChild<InlineMessage*>(QStringLiteral("login_error_banner"))->text(),
                 QStringLiteral("Invalid account or password"));
        checkTexts(QStringLiteral("sign_in_walk_login_error"));

        QVERIFY(type(QStringLiteral("input_login_password"), QStringLiteral("walk-pass-1")));
        QVERIFY(click(QStringLiteral("btn_login_submit")));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user().has_value(), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!shownLogin(), pageTimeoutMs);
        QVERIFY(!app->findChild<QWidget*>(QStringLiteral("switch_account_prompt_dialog")));
        const qint64 first = session()->user()->id;
        QTRY_COMPARE_WITH_TIMEOUT(int(server.state().records(first).size()), 1, pageTimeoutMs);
        QCOMPARE(session()->records().size(), 1);

        // 4b. A refused code request shows the server's text; a sent one keeps counting down
        // after the page closed and opened again.
        waitForTask(session()->logout());
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        QCOMPARE(session()->records().size(), 1);
        QVERIFY(click(QStringLiteral("btn_banner_login_sync")));
        QVERIFY(click(QStringLiteral("tab_sms_login")));
        FakeFault tooMany;
        tooMany.status = 429;
        tooMany.body = QByteArrayLiteral("{\"error\":\"Too many code requests, try later\"}");
        tooMany.times = 1;
        server.addFault("POST", QStringLiteral("/api/auth/sms/send"), tooMany);
        QVERIFY(type(QStringLiteral("input_login_phone"), QStringLiteral("13900002222"))); // the registered number is still cooling down
        QVERIFY(click(QStringLiteral("btn_login_get_code")));
        QTRY_VERIFY_WITH_TIMEOUT(X11AppRun::shownWidget(app, QStringLiteral("login_error_banner"), 100), pageTimeoutMs);
        QCOMPARE(app->findChild<InlineMessage*>(QStringLiteral("login_error_banner"))->text(),
                 QStringLiteral("Too many code requests, try later"));
        // The countdown that outlives the page is checked offscreen (sms_code_sequence_test); the
        // walk of it is still to come.
        AppToast::hide(); // the first sync's notice is not this page's text
        checkTexts(QStringLiteral("sign_in_walk_login_refused_code"));

        // 5. Another account on a device that holds records asks the three-way question, which
        // a click outside does not close; cancelling signs nobody in.
        server.state().addUser(QStringLiteral("other"), QStringLiteral("other-pass-1"), QStringLiteral("13900001111"));
        QVERIFY(click(QStringLiteral("tab_password_login")));
        QVERIFY(type(QStringLiteral("input_login_account"), QStringLiteral("other")));
        QVERIFY(type(QStringLiteral("input_login_password"), QStringLiteral("other-pass-1")));
        QVERIFY(click(QStringLiteral("btn_login_submit")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("switch_account_prompt_dialog"), pageTimeoutMs));
        OverlayHost* host = app->overlayHost();
        QTest::mouseClick(host->topLayer(), Qt::LeftButton, {}, QPoint(4, 4));
        QTest::qWait(300);
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("switch_account_prompt_dialog"), 1000));
        checkTexts(QStringLiteral("sign_in_walk_switch_account"));
        QVERIFY(click(QStringLiteral("btn_switch_account_cancel")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->isBusy(), pageTimeoutMs);
        QVERIFY(!session()->user());
        QCOMPARE(session()->records().size(), 1);
        QVERIFY(shownLogin());
    }
};

class SignInWalkX11Test : public X11RunStarter
{
    Q_OBJECT

private slots:
    void signInFromTheWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en_US");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
    }

    void signInFromTheWindow()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure =
            X11AppRun::runPhases(phaseVariable, {QStringLiteral("signInWalk")}, profile.path(), display, language);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<SignInWalkRuns, SignInWalkX11Test>(phaseVariable, argc, argv);
}

#include "sign_in_walk_x11_test.moc"
