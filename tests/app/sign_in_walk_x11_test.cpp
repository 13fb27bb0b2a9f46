// A new user signs in from the window, on the real app under X: the sign-in page after
// consent, offline use and back, registration with a code the fake server hands over, the
// sign-in that keeps a record made offline, the server's refusals in the banner, the resend
// countdown that outlives the page, and the switch-account question for another account. Each
// language runs in its own process with a fresh profile. Without QD_TEST_X11_DISPLAY every
// test skips.
#include "app/quendrel_totp_app.h"
#include "features/account/login_screen.h"
#include "features/home/totp_home_screen.h"
#include "features/records/totp_record_card.h"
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
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QFloat16>
#include <QTest>
#include <memory>

using Page = QuendrelTotpApp::Page;

namespace {
constexpr const char* phaseVariable = "QD_SIGN_IN_WALK_PHASE";
// The folder where the two profiles of one account leave marks for each other.
constexpr const char* marksVariable = "QD_SIGN_IN_WALK_MARKS";
constexpr int pageTimeoutMs = 20000;
const QString sharedAccount = QStringLiteral("shared");
const QString sharedPassword = QStringLiteral("shared-pass-1");
const QString sharedRecord = QStringLiteral("Shared Mail");
const QString renamedRecord = QStringLiteral("Shared Mail Renamed");

QString markPath(const QString& name)
{
    return qEnvironmentVariable(marksVariable) + QLatin1Char('/') + name;
}
bool mark(const QString& name)
{
    QFile file(markPath(name));
    return file.open(QIODevice::WriteOnly);
}
bool waitForMark(const QString& name, int timeoutMs)
{
    return QTest::qWaitFor([&] { return QFile::exists(markPath(name)); }, timeoutMs);
}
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
    // The seconds the shown send-code button still counts down (0: it offers a code).
    int resendSeconds() const
    {
        for (AppButton* send : app->findChildren<AppButton*>(QStringLiteral("btn_login_get_code"))) {
            if (!send->isVisible())
                continue;
            const QRegularExpressionMatch seconds = QRegularExpression(QStringLiteral("(\\d+)")).match(send->label());
            return seconds.hasMatch() ? seconds.captured(1).toInt() : 0;
        }
        return 0;
    }
    SessionController* session() const { return app->session() ? app->session()->sessionController() : nullptr; }

    // A card of that title shown on the home.
    bool homeShows(const QString& title) const
    {
        for (TotpRecordCard* card : app->findChildren<TotpRecordCard*>()) {
            if (card->isVisible() && card->title() == title)
                return true;
        }
        return false;
    }

    // Scrolls the settings list to the tile, then clicks it.
    bool clickSettingsTile(const QString& name)
    {
        auto* list = X11AppRun::shownWidget<QScrollArea>(app, QStringLiteral("settings_list"), pageTimeoutMs);
        QWidget* tile = list ? list->findChild<QWidget*>(name) : nullptr;
        if (!tile)
            return false;
        list->ensureWidgetVisible(tile, 0, 40);
        QTest::qWait(100);
        return click(name);
    }

    // A fresh profile on the starter's server, signed in to the shared account from the
    // sign-in page; the home shows once it is done. (The second profile may already hold the
    // first's record by then, so the empty guide is the first's check alone.)
    void signInToTheSharedAccount()
    {
        const std::optional<ApiClientOptions> api = X11AppRun::sharedServerOptions();
        QVERIFY(api);
        app = X11AppRun::startApp(*api);
        QVERIFY(app);
        QVERIFY(QTest::qWaitForWindowExposed(app, pageTimeoutMs));
        QVERIFY(click(QStringLiteral("btn_agree_privacy")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::signIn, pageTimeoutMs);
        QVERIFY(type(QStringLiteral("input_login_account"), sharedAccount));
        QVERIFY(type(QStringLiteral("input_login_password"), sharedPassword));
        QVERIFY(click(QStringLiteral("btn_login_submit")));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user().has_value(), pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
    }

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
        QVERIFY(click(QStringLiteral("btn_forgot_password")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("reset_password_screen"), pageTimeoutMs));
        checkTexts(QStringLiteral("sign_in_walk_reset"));
        QVERIFY(click(QStringLiteral("reset_back_button")));
        QTRY_VERIFY_WITH_TIMEOUT(shownLogin(), pageTimeoutMs);
        QVERIFY(click(QStringLiteral("btn_continue_offline")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("empty_vault_title"), pageTimeoutMs));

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
        // 5a. Log-out from the settings' account card asks first, and a click outside the
        // question keeps the sign-in; confirmed, the home shows offline use with the record.
        QVERIFY(click(QStringLiteral("btn_home_settings")));
        QVERIFY(clickSettingsTile(QStringLiteral("settings_logout_tile")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("account_logout_dialog"), pageTimeoutMs));
        AppToast::hide();
        checkTexts(QStringLiteral("sign_in_walk_logout_question"));
        QTest::mouseClick(app->overlayHost()->topLayer(), Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<QWidget*>(QStringLiteral("account_logout_dialog")), pageTimeoutMs);
        QVERIFY(session()->user().has_value());
        QVERIFY(clickSettingsTile(QStringLiteral("settings_logout_tile")));
        QVERIFY(click(QStringLiteral("btn_account_logout_confirm")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user().has_value(), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!session()->isBusy(), pageTimeoutMs);
        QCOMPARE(app->currentPage(), Page::home);
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("home_offline_banner"), pageTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(homeShows(QStringLiteral("Offline Mail")), pageTimeoutMs);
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
        AppToast::hide(); // the first sync's notice is not this page's text
        checkTexts(QStringLiteral("sign_in_walk_login_refused_code"));
        // Asked again, the code goes out and the button counts down; the count goes on while
        // the page is closed, and the page opened anew shows it for that number.
        QVERIFY(click(QStringLiteral("btn_login_get_code")));
        QTRY_VERIFY_WITH_TIMEOUT(server.state().lastSmsCode(QStringLiteral("13900002222")).has_value(), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(resendSeconds() > 0, pageTimeoutMs);
        const int counted = resendSeconds();
        QVERIFY(counted <= 60);
        QVERIFY(click(QStringLiteral("login_back_button")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!shownLogin(), pageTimeoutMs);
        QTest::qWait(2200);
        QVERIFY(click(QStringLiteral("btn_banner_login_sync")));
        QVERIFY(click(QStringLiteral("tab_sms_login")));
        QVERIFY(type(QStringLiteral("input_login_phone"), QStringLiteral("13900002222")));
        QTRY_VERIFY_WITH_TIMEOUT(resendSeconds() > 0, pageTimeoutMs);
        QVERIFY2(resendSeconds() <= counted - 2, qPrintable(QString::number(resendSeconds())));
        for (AppButton* send : app->findChildren<AppButton*>(QStringLiteral("btn_login_get_code")))
            QVERIFY(!send->isVisible() || !send->isEnabled());
        checkTexts(QStringLiteral("sign_in_walk_login_code_countdown"));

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

        // Asked again, merging takes the device's record into the other account.
        QVERIFY(click(QStringLiteral("btn_login_submit")));
        QVERIFY(click(QStringLiteral("btn_switch_account_merge")));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user().has_value(), pageTimeoutMs);
        const qint64 other = session()->user()->id;
        QVERIFY(other != first);
        QTRY_VERIFY_WITH_TIMEOUT(!shownLogin(), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(homeShows(QStringLiteral("Offline Mail")), pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(server.state().records(other).size()), 1, pageTimeoutMs);
    }

    // One of two profiles signed in to the same account at once (the starter's server): the
    // first makes a record once both listen to the server, and waits for the second's rename.
    void firstProfile()
    {
        signInToTheSharedAccount();
        if (QTest::currentTestFailed())
            return;
        // The guide's title: the guide's own box may lie under its opaque list body.
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("empty_vault_title"), pageTimeoutMs));
        QVERIFY(waitForMark(QStringLiteral("streams_open"), 60000));
        waitForTask(session()->saveRecord(
            TestRecordBuilder(0, sharedRecord).secret(QStringLiteral("JBSWY3DPEHPK3PXP"))));
        QTRY_VERIFY_WITH_TIMEOUT(homeShows(sharedRecord), pageTimeoutMs);
        // The second renames once this one's upload has settled, so the rename is the one
        // change still to come.
        QTRY_VERIFY_WITH_TIMEOUT(!session()->isSyncing() && session()->pendingSyncCount() == 0, pageTimeoutMs);
        QVERIFY(mark(QStringLiteral("first_settled")));
        // Nothing is clicked from here on: the rename comes in through the event stream.
        QTRY_VERIFY_WITH_TIMEOUT(homeShows(renamedRecord), pageTimeoutMs);
        QVERIFY(!homeShows(sharedRecord));
        QVERIFY(mark(QStringLiteral("first_saw_rename")));
    }

    // The second: nothing clicked after the sign-in, the first's record shows up; its rename
    // goes back.
    void secondProfile()
    {
        signInToTheSharedAccount();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(homeShows(sharedRecord), 60000);
        checkTexts(QStringLiteral("sign_in_walk_second_profile"));
        std::optional<TotpRecord> shown;
        for (const TotpRecord& record : session()->records()) {
            if (record.name() == sharedRecord)
                shown = record;
        }
        QVERIFY(shown);
        QVERIFY(waitForMark(QStringLiteral("first_settled"), 60000));
        TotpRecordChanges rename;
        rename.name = renamedRecord;
        waitForTask(session()->saveRecord(shown->copyWith(rename)));
        QTRY_VERIFY_WITH_TIMEOUT(homeShows(renamedRecord), pageTimeoutMs);
        // Stay signed in until the first has seen it.
        QVERIFY(waitForMark(QStringLiteral("first_saw_rename"), 60000));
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
    // 3. Two profiles of one account, side by side on one server: a record made in the first
    // shows in the second without a click, and the second's rename shows in the first.
    void twoProfilesOfOneAccount_data() { signInFromTheWindow_data(); }
    void twoProfilesOfOneAccount()
    {
        QFETCH(QString, language);
        FakeServer server;
        QVERIFY(server.start());
        const qint64 user = server.state().addUser(sharedAccount, sharedPassword, QStringLiteral("13900003333"));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcessEnvironment extra = X11AppRun::shareServer(server, folder.path());
        extra.insert(QString::fromLatin1(marksVariable), folder.path());
        const std::unique_ptr<QProcess> first(X11AppRun::start(phaseVariable, QStringLiteral("firstProfile"),
                                                               folder.filePath(QStringLiteral("one")), display, language, extra));
        const std::unique_ptr<QProcess> second(X11AppRun::start(phaseVariable, QStringLiteral("secondProfile"),
                                                                folder.filePath(QStringLiteral("two")), display, language, extra));
        // Both signed in and listening: the first may make its record now.
        const auto ended = [&] { return first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning; };
        if (QTest::qWaitFor([&] { return server.openStreamCount() >= 2 || ended(); }, 90000) && !ended()) {
            QFile open(folder.filePath(QStringLiteral("streams_open")));
            QVERIFY(open.open(QIODevice::WriteOnly));
        }
        const auto [firstCode, firstOutput] = X11AppRun::finish(*first, 180000);
        const auto [secondCode, secondOutput] = X11AppRun::finish(*second, 60000);
        QVERIFY2(firstCode == 0, qPrintable(X11AppRun::failure(QStringLiteral("firstProfile"), firstOutput)));
        QVERIFY2(secondCode == 0, qPrintable(X11AppRun::failure(QStringLiteral("secondProfile"), secondOutput)));
        QCOMPARE(server.state().records(user).size(), 1);
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<SignInWalkRuns, SignInWalkX11Test>(phaseVariable, argc, argv);
}

#include "sign_in_walk_x11_test.moc"
