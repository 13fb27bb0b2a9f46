/*
 * Runs the app's root widget through consent, splash, sign-in, home, storage error and start
 * failure, checking which page shows and when a session is started. A test first seeds the stored
 * consent, or leaves it out, then builds the app with a coroutine that supplies the session and a
 * lifecycle it can set by hand. From there it changes the session's state, emits changed(), and
 * waits on the event loop for the page that follows. Storage, locale and the local authenticator
 * are shared by the whole process, so the per-test setup and cleanup must reset them.
 */
#include "app/controller_root_session.h"
#include "app/quendrel_totp_app.h"
#include "core/localization/app_locale_state.h"
#include "core/services/app_lock/pam_local_auth.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/telemetry/privacy_service.h"
#include "features/consent/privacy_agreement_dialog.h"
#include "support/event_loop_drain.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_local_auth.h"
#include "support/test_app_storage.h"
#include "support/ui_screenshot.h"
#include "widgets/app_colors.h"
#include "widgets/inline_message.h"
#include "widgets/secret_line_edit.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QPushButton>
#include <QFloat16>
#include <QTest>

using Page = QuendrelTotpApp::Page;

namespace {
// A session the test drives, with pages of its own in place of the real screens: a sign-in
// page whose one button chooses offline use, and an empty home.
class FakeRootSession : public RootSession
{
public:
    // Plain state that a test writes directly. Writing it signals nothing, so the test must emit
    // changed() afterwards for the app to look again.
    bool signedIn = false;
    int records = 0;
    bool offline = false;
    int foregroundRuns = 0;
    // Three states: true and false are explicit choices, while empty means no preference and hands
    // the app back to the system's palette.
    std::optional<bool> dark;
    std::optional<bool> prefersDarkTheme() const override { return dark; }
    bool isSignedIn() const override { return signedIn; }
    int recordCount() const override { return records; }
    bool hasEnteredOfflineMode() const override { return offline; }
    // Unlike a direct write to the field, this also emits changed(), so a click on the button
    // moves the app on without help from the test.
    void enterOfflineMode() override
    {
        offline = true;
        emit changed();
    }
    // Has no co_await, so a call completes without suspending and the count can be compared right
    // after a lifecycle change.
    QCoro::Task<void> onForeground() override
    {
        ++foregroundRuns;
        co_return;
    }
    // The page is returned without a parent, so the caller has to take it over. The local button
    // hides the member of the same name; the member is set through enterOfflineMode(). The test
    // finds the button by its object name, which must therefore stay the same.
    QWidget* buildSignInPage() override
    {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("fake_sign_in"));
        auto* offline = new QPushButton(QStringLiteral("Offline"), page);
        offline->setObjectName(QStringLiteral("btn_continue_offline"));
        QObject::connect(offline, &QPushButton::clicked, this, [this] { enterOfflineMode(); });
        return page;
    }
    QWidget* buildHomePage() override
    {
        auto* blank = new QWidget;
        blank->setObjectName(QStringLiteral("home_placeholder"));
        return blank;
    }
};
} // namespace

// Qt Test runs the private slots in order on one object, so the members outlive each test and
// init() has to put them back.
class QuendrelTotpAppTest : public QObject
{
    Q_OBJECT

    FakeAppLifecycle lifecycle;
    int starts = 0;
    // The test keeps its own reference, so it can go on changing the session after the app has
    // received it.
    std::shared_ptr<FakeRootSession> fake;

    // The lambda reads the current session when it is called, not when it is made. The count goes
    // up on entry, so a start shows even if nobody looks at its result. The local variable
    // converts the pointer to the base type that the task returns.
    RootSessionStarter fakeStarter()
    {
        return [this]() -> QCoro::Task<std::shared_ptr<RootSession>> {
            ++starts;
            std::shared_ptr<RootSession> session = fake;
            co_return session;
        };
    }

    // Polls while events run, for up to 3000 ms. On a timeout the macro records the failure and
    // returns from this helper, not from the test that called it.
    static void waitForPage(QuendrelTotpApp& app, Page page)
    {
        QTRY_COMPARE_WITH_TIMEOUT(app.currentPage(), page, 3000);
    }

private slots:
    // Runs before each test and each data row. Empty storage means no consent is carried over, and
    // English is fixed because tests compare visible text.
    void init()
    {
        TestAppStorage::useFreshMemory();
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        starts = 0;
        fake = std::make_shared<FakeRootSession>();
    }
    // Qt Test calls this after a failed test too, so overrides do not reach the next one.
    void cleanup()
    {
        AppLocaleState::setOverrideLocale(std::nullopt);
        FakeLocalAuth::uninstall();
    }

    void firstStartAsksForConsentAndStartsNothing()
    {
        QuendrelTotpApp app({}, fakeStarter(), nullptr, &lifecycle);
        app.resize(960, 680);
        QCOMPARE(app.objectName(), QStringLiteral("app_root_view"));
        QCOMPARE(app.windowTitle(), QStringLiteral("Quendrel"));
        QCOMPARE(app.currentPage(), Page::consent);
        QVERIFY(app.findChild<QPushButton*>(QStringLiteral("btn_agree_privacy")));
        QVERIFY(!app.authGuard());
        // Lets queued work run first; otherwise a start merely posted for later would escape the
        // zero check below.
        EventLoopDrain::run();
        QCOMPARE(starts, 0);
        // Showing the consent page must not itself record acceptance.
        QVERIFY(!AppStorage::instance().getStringSync(QString::fromLatin1(PrivacyService::storageKey)));
    }

    void aDamagedStoreShowsItsPageAndStartsNothingUntilMovedAside()
    {
        QTemporaryDir dir;
        AppStorageOptions options;
        options.applicationSupportFolder = dir.path();
        options.mappedStoreFolder = dir.filePath(QStringLiteral("kvstore"));
        AppStorage::initializeSync(options);
        // Puts an accepted consent into the real store, so that the consent page at the end proves
        // the old data is no longer read.
        AppStorage::instance().setStringSync(QString::fromLatin1(PrivacyService::storageKey), QStringLiteral("2.0.0"));
        // Switches to another store before the file is cut, so the second initializeSync has to
        // open the damaged file anew.
        TestAppStorage::useFreshMemory();
        // Cuts the file to 4096 bytes instead of deleting it: the store is still found, but is
        // truncated, which is the reason the page has to give.
        QVERIFY(QFile(dir.filePath(QStringLiteral("kvstore/data.mdb"))).resize(4096));
        AppStorage::initializeSync(options);
        QVERIFY(AppStorage::startupFailure());

        QuendrelTotpApp app({}, fakeStarter(), nullptr, &lifecycle);
        app.resize(960, 680);
        QCOMPARE(app.currentPage(), Page::storageError);
        auto* text = app.findChild<QLabel*>(QStringLiteral("storage_error_text"));
        QVERIFY(text);
        // The folder and the reason, in both languages whatever the locale.
        for (const QString& part : {dir.path(), QStringLiteral("shorter than it should be"), QStringLiteral("可能已被截断")})
            QVERIFY2(text->text().contains(part), qPrintable(part));
        const QString moveAside = app.findChild<QPushButton*>(QStringLiteral("btn_storage_move_aside"))->text();
        QVERIFY(moveAside.contains(QStringLiteral("Move the damaged store aside and start empty")));
        QVERIFY(moveAside.contains(QStringLiteral("将损坏的存储移到一旁")));
        EventLoopDrain::run();
        QCOMPARE(starts, 0);

        // Retry with nothing changed: the page stays and says so.
        QTest::mouseClick(app.findChild<QPushButton*>(QStringLiteral("btn_storage_retry")), Qt::LeftButton);
        QCOMPARE(app.currentPage(), Page::storageError);
        QTRY_VERIFY(app.findChild<QLabel*>(QStringLiteral("storage_error_notice"))->text().contains(QStringLiteral("still cannot")));

        // Moving it aside starts empty: consent again, the damaged store kept beside.
        QTest::mouseClick(app.findChild<QPushButton*>(QStringLiteral("btn_storage_move_aside")), Qt::LeftButton);
        // The acceptance saved earlier went aside with the damaged store, so the new one holds
        // none and the app asks again.
        waitForPage(app, Page::consent);
        // The new store is a mapped one again, not a fallback in memory.
        QVERIFY(AppStorage::usesMappedStore());
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("kvstore.damaged-*")}).size(), 1);
        QCOMPARE(starts, 0);
    }

    void agreeingShowsSplashThenSignInAndOfflineLeadsHome()
    {
        // This starter waits 80 ms before it answers, so the splash page exists long enough to be
        // seen as a step of its own.
        QuendrelTotpApp app({}, [this]() -> QCoro::Task<std::shared_ptr<RootSession>> {
            ++starts;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(80);
            // The lambda suspends here and reads the session through its captured pointer after
            // resuming. Captures live in the lambda object, not in the coroutine frame, so that
            // object must outlive the wait.
            co_await timer;
            std::shared_ptr<RootSession> session = fake;
            co_return session;
        }, nullptr, &lifecycle);
        app.resize(960, 680);
        app.show();
        QList<Page> pages;
        // Connected after construction, so the list begins with the first change away from
        // consent. The exact comparison below also catches a page shown twice.
        connect(&app, &QuendrelTotpApp::pageChanged, this, [&pages](Page p) { pages << p; });
        auto* agree = app.findChild<QPushButton*>(QStringLiteral("btn_agree_privacy"));
        agree->click();
        // A second tap while the first is being handled does not start a second session.
        agree->click();
        waitForPage(app, Page::signIn);
        QCOMPARE(pages, (QList<Page>{Page::splash, Page::signIn}));
        QCOMPARE(starts, 1);
        QCOMPARE(app.sessionStarts(), 1);
        QVERIFY(app.authGuard() && app.authGuard()->hasForegroundHook());
        // Agreeing stores the same version string that other tests write beforehand to skip the
        // consent page.
        QCOMPARE(AppStorage::instance().getStringSync(QString::fromLatin1(PrivacyService::storageKey)),
                 std::optional<QString>(QStringLiteral("2.0.0")));

        app.findChild<QPushButton*>(QStringLiteral("btn_continue_offline"))->click();
        waitForPage(app, Page::home);
        QVERIFY(app.findChild<QWidget*>(QStringLiteral("home_placeholder")));
        // Clearing the last record while signed out and without offline use leads back.
        fake->offline = false;
        // With offline cleared, no sign-in and 0 records, nothing is left that leads home.
        emit fake->changed();
        waitForPage(app, Page::signIn);
    }

    // The session frame follows the session's theme choice down to the page's own labels,
    // and back to the system's palette.
    void theFrameFollowsTheSessionTheme()
    {
        AppStorage::instance().setStringSync(QString::fromLatin1(PrivacyService::storageKey), QStringLiteral("2.0.0"));
        QuendrelTotpApp app({}, fakeStarter(), nullptr, &lifecycle);
        app.resize(960, 680);
        app.show();
        waitForPage(app, Page::signIn);
        // Taken while the session has no theme preference, so it is the system's colour that the
        // last step must find again.
        const QColor systemWindow = app.palette().color(QPalette::Window);
        auto* button = app.findChild<QPushButton*>(QStringLiteral("btn_continue_offline"));
        QVERIFY(button);
        // The fake page sets no palette of its own, so whatever colours it shows were inherited
        // from the frame.
        QWidget* page = button->parentWidget();

        fake->dark = true;
        emit fake->changed();
        QTRY_VERIFY(app.isDarkTheme());
        QCOMPARE(page->palette().color(QPalette::Window), AppColors::darkPalette().color(QPalette::Window));
        QCOMPARE(page->palette().color(QPalette::WindowText), AppColors::darkPalette().color(QPalette::WindowText));
        // The highlight is expected to be the app's seed colour, whereas the window and text
        // colours come from the dark palette.
        QCOMPARE(page->palette().color(QPalette::Highlight), QuendrelTotpApp::seedColor());
        // A page built after the change inherits it.
        fake->enterOfflineMode();
        waitForPage(app, Page::home);
        // Home is a different widget, so the pointer must be fetched again before the light and
        // system checks use it.
        page = app.findChild<QWidget*>(QStringLiteral("home_placeholder"));
        QVERIFY(page);
        QCOMPARE(page->palette().color(QPalette::WindowText), AppColors::darkPalette().color(QPalette::WindowText));

        fake->dark = false;
        emit fake->changed();
        QTRY_VERIFY(!app.isDarkTheme());
        QCOMPARE(page->palette().color(QPalette::WindowText), AppColors::lightPalette().color(QPalette::WindowText));

        // Empty is not the same as false: false asked for the light palette, and this withdraws
        // the choice altogether.
        fake->dark.reset();
        emit fake->changed();
        QTRY_COMPARE(page->palette().color(QPalette::Window), systemWindow);
    }

    // Each row after the first sets just one of the three conditions, showing that any one alone
    // is enough for home. For example, 3 records lead home though signedIn and offline are both
    // false.
    void theRouteFollowsEveryChange_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<Page>("page");
        QTest::newRow("nothing") << false << 0 << false << Page::signIn;
        QTest::newRow("signed in") << true << 0 << false << Page::home;
        QTest::newRow("records while signed out") << false << 3 << false << Page::home;
        QTest::newRow("offline use") << false << 0 << true << Page::home;
    }
    void theRouteFollowsEveryChange()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, records);
        QFETCH(bool, offline);
        QFETCH(Page, page);
        AppStorage::instance().setStringSync(QString::fromLatin1(PrivacyService::storageKey), QStringLiteral("2.0.0"));
        QuendrelTotpApp app({}, fakeStarter(), nullptr, &lifecycle);
        // Accepted earlier: the session starts before the first frame, no consent page.
        QCOMPARE(starts, 1);
        QVERIFY(!app.findChild<PrivacyAgreementDialog*>());
        waitForPage(app, Page::signIn);
        // All three fields are set before the single signal, so the app never routes on a
        // half-changed state.
        fake->signedIn = signedIn;
        fake->records = records;
        fake->offline = offline;
        emit fake->changed();
        waitForPage(app, page);
    }

    // A return counts only if the app was hidden since the last one. Inactive then resumed leaves
    // 0; hidden, paused, inactive, resumed gives 1, and a repeated resumed adds nothing; hidden
    // then resumed gives 2. The counts are read at once, so the hook has to run within setState().
    void foregroundHookRunsOncePerReturn()
    {
        AppStorage::instance().setStringSync(QString::fromLatin1(PrivacyService::storageKey), QStringLiteral("2.0.0"));
        QuendrelTotpApp app({}, fakeStarter(), nullptr, &lifecycle);
        waitForPage(app, Page::signIn);
        lifecycle.setState(AppLifecycle::State::inactive);
        lifecycle.setState(AppLifecycle::State::resumed);
        QCOMPARE(fake->foregroundRuns, 0);
        lifecycle.setState(AppLifecycle::State::hidden);
        lifecycle.setState(AppLifecycle::State::paused);
        lifecycle.setState(AppLifecycle::State::inactive);
        lifecycle.setState(AppLifecycle::State::resumed);
        lifecycle.setState(AppLifecycle::State::resumed);
        QCOMPARE(fake->foregroundRuns, 1);
        lifecycle.setState(AppLifecycle::State::hidden);
        lifecycle.setState(AppLifecycle::State::resumed);
        QCOMPARE(fake->foregroundRuns, 2);
    }

    // A locked end-to-end vault whose device key copy does not open silently asks for the
    // password while the session starts, before the window shows; the app lock engages at
    // the same start. The prompt must stay on top and usable: a wrong password leaves both
    // up, the right one unlocks, and nothing ever leaves the lock without a way out.
    void aPromptAskedBeforeTheLockStaysUsableAboveIt()
    {
        QTemporaryDir pam;
        QVERIFY(pam.isValid());
        // Rewrites the PAM service file with a single rule. The module alone decides the answer:
        // pam_deny.so refuses any password and pam_permit.so accepts any, so the words typed below
        // are only labels. The file closes when the lambda returns, which writes it out before the
        // next attempt.
        const auto pamAnswers = [&pam](const char* module) {
            QFile file(pam.filePath(QStringLiteral("qd-test")));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("auth required ") + module + "\n");
        };
        pamAnswers("pam_deny.so");
        PamAuthenticatorOptions options;
        options.service = QStringLiteral("qd-test");
        options.configDir = pam.path();
        SecurityService::instance().setLocalAuth(PamLocalAuth::create(options));
        AppStorage::instance().setStringSync(QString::fromLatin1(PrivacyService::storageKey), QStringLiteral("2.0.0"));
        // Turns on the app lock, so the lock and the session's own question meet at the same
        // start.
        AppStorage::instance().setBoolSync(QStringLiteral("is_biometric_enabled"), true);

        // Empty until the question is answered, then the result. It is shared because the
        // coroutine writes it while the test polls it.
        auto sessionVerified = std::make_shared<std::optional<bool>>();
        QuendrelTotpApp app({}, [this, sessionVerified]() -> QCoro::Task<std::shared_ptr<RootSession>> {
            // As the session does before it restores the stored vault key.
            auto verify = SecurityService::instance().authenticate();
            *sessionVerified = co_await std::move(verify);
            std::shared_ptr<RootSession> session = fake;
            co_return session;
        }, nullptr, &lifecycle);
        app.resize(960, 680);
        app.show();
        // Visibility and hit tests need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QVERIFY(app.authGuard()->isLocked());

        // The prompt is what the window shows on top, not the lock view beneath it.
        const auto promptOnTop = [&app] {
            auto* prompt = app.findChild<QWidget*>(QStringLiteral("password_prompt"));
            if (!prompt || !prompt->isVisible())
                return false;
            // Asks which widget lies at the prompt's centre, in the app's coordinates. If the lock
            // view covered the prompt, the hit would fall outside it; a hit on one of the prompt's
            // own children counts as well.
            QWidget* hit = app.childAt(prompt->mapTo(&app, prompt->rect().center()));
            return hit && (hit == prompt || prompt->isAncestorOf(hit));
        };
        QTRY_VERIFY(promptOnTop());
        auto* field = app.findChild<SecretLineEdit*>(QStringLiteral("password_prompt_field"));
        QTest::keyClicks(field, QStringLiteral("wrong"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(app.findChild<InlineMessage*>(QStringLiteral("password_prompt_error"))->isVisible());
        QVERIFY(promptOnTop());
        QVERIFY(app.authGuard()->isLocked());

        // Swapped before the second attempt, so the same open prompt now gets a yes.
        pamAnswers("pam_permit.so");
        QTest::keyClicks(field, QStringLiteral("right"));
        QTest::keyClick(field, Qt::Key_Return);
        // Waits for a value first, since the next line reads through the optional and must not
        // find it empty.
        QTRY_VERIFY(sessionVerified->has_value());
        QVERIFY(**sessionVerified);
        // The one accepted password has to do both: finish the session start and lift the lock.
        QTRY_VERIFY(!app.authGuard()->isLocked());
        waitForPage(app, Page::signIn);
    }

    void badServerAddressShowsTheErrorPage_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain http, en") << QStringLiteral("http://insecure.example") << QStringLiteral("en")
                                        << QStringLiteral("Initialization failed: Insecure non-HTTPS server URL rejected: "
                                                          "http://insecure.example");
        QTest::newRow("no host, zh") << QStringLiteral("https://") << QStringLiteral("zh")
                                     << QStringLiteral("初始化失败: Invalid server base URL: https:");
    }
    void badServerAddressShowsTheErrorPage()
    {
        QFETCH(QString, address);
        QFETCH(QString, language);
        QFETCH(QString, text);
        // Replaces the English set by init(), and must come before the app is built so that the
        // error page uses it.
        AppLocaleState::setOverrideLocale(language);
        AppStorage::instance().setStringSync(QString::fromLatin1(PrivacyService::storageKey), QStringLiteral("2.0.0"));
        // The real session start, with a server address that must not be used.
        QuendrelTotpApp app({}, [address] {
            SessionBootstrapOptions options;
            options.api.baseUrl = address;
            return ControllerRootSession::bootstrap(std::move(options));
        }, nullptr, &lifecycle);
        app.resize(420, 800);
        waitForPage(app, Page::error);
        auto* label = app.findChild<QLabel*>(QStringLiteral("app_init_error"));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        // A failed start leaves the app without a session.
        QVERIFY(!app.session());
        // The page stays: no retry, no other route.
        EventLoopDrain::run();
        QCOMPARE(app.currentPage(), Page::error);
        // The language in the name keeps the two rows from overwriting each other's picture.
        saveUiScreenshot(&app, QStringLiteral("root_init_error_") + language);
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(QuendrelTotpAppTest)
#include "quendrel_totp_app_test.moc"
