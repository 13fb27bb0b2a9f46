// The app lock of the real app on a real X server (the private Xvfb that scripts/test.sh
// starts and names in QD_TEST_X11_DISPLAY), with PAM reading a test service from a temporary
// folder: pam_deny stands for a wrong password, pam_permit for the right one. Every run is
// its own process of this program with a fresh profile. Without the variable every test skips.
#include "app/app_startup.h"
#include "app/quendrel_totp_app.h"
#include "core/models/auth_user.h"
#include "core/repositories/local_vault_repository.h"
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/storage/app_storage.h"
#include "core/services/app_lock/pam_local_auth.h"
#include "core/services/telemetry/privacy_service.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/platform/totp_clock_ticker.h"
#include "core/utils/codes/totp_generator.h"
#include "features/home/totp_home_screen.h"
#include "features/security/app_lock_view.h"
#include "features/security/auth_guard.h"
#include "features/session/session_controller.h"
#include "features/records/totp_code_strip.h"
#include "features/records/totp_detail_panel.h"
#include "features/records/totp_record_card.h"
#include "support/accessible_texts.h"
#include "support/fake_server.h"
#include "support/test_pam_service.h"
#include "support/test_record_builder.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "widgets/app_button.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/secret_line_edit.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QFloat16>
#include <QTest>

namespace {
constexpr const char* phaseVariable = "QD_APP_LOCK_PHASE";
constexpr const char* pamFolderVariable = "QD_TEST_PAM_FOLDER";
constexpr int pageTimeoutMs = 20000;
const QString pamService = QStringLiteral("qd-lock-test");

void setPamModule(const char* module)
{
    writeTestPamService(pamService, module);
}

// Runs a program with arguments and answers its standard output.
QByteArray runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

void xdotool(const QStringList& arguments)
{
    runTool(QStringLiteral("xdotool"), arguments);
    QTest::qWait(150);
}

// The records the home walk under the lock starts with.
constexpr int homeRecordCount = 12;
const QString homeSecret = QStringLiteral("JBSWY3DPEHPK3PXP");
QString homeIssuer(int i)
{
    return QStringLiteral("Issuer%1").arg(QChar(u'A' + i));
}

} // namespace

// The runs; each test function is started alone in its own process.
class AppLockRuns : public QObject
{
    Q_OBJECT

    FakeServer server;
    QPointer<QuendrelTotpApp> app;
    int hookRuns = 0;

    void launch(QSize size = QSize(960, 680))
    {
        useTestPamService(pamService);
        // The session beneath the lock talks to a server on loopback only.
        QVERIFY(server.start());
        app = X11AppRun::createApp(server);
        QVERIFY(app);
        connect(app->authGuard(), &AuthGuard::foregroundHookStarted, this, [this] { ++hookRuns; });
        app->resize(size);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app, pageTimeoutMs));
        app->activateWindow();
    }

    AppLockView* lockView() const
    {
        auto* view = app->findChild<AppLockView*>(QStringLiteral("app_lock_view"));
        return view && view->isVisible() ? view : nullptr;
    }
    QWidget* prompt() const
    {
        auto* found = app->findChild<QWidget*>(QStringLiteral("password_prompt"));
        return found && found->isVisible() ? found : nullptr;
    }

    // Types into the focused field with real key events of the X server, then Return.
    void typePassword(const QString& text)
    {
        const auto state = [this] {
            QWidget* focus = QApplication::focusWidget();
            return QStringLiteral("prompt %1, focus %2, active window %3, authenticating %4")
                .arg(prompt() ? QStringLiteral("shown") : QStringLiteral("absent"),
                     focus ? focus->objectName() : QStringLiteral("none"),
                     QApplication::activeWindow() ? QStringLiteral("yes") : QStringLiteral("no"),
                     SecurityService::instance().isAuthenticating() ? QStringLiteral("yes") : QStringLiteral("no"));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(prompt() && app->findChild<SecretLineEdit*>(QStringLiteral("password_prompt_field"))->hasFocus(),
                                  qPrintable(state()), pageTimeoutMs);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    void clickOn(QWidget* widget)
    {
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    // The retry through the lock's button. Without a window manager the server may have left
    // the window without keyboard focus after earlier clicks, so it is given back first.
    void retryThroughTheButton(const QString& password)
    {
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, pageTimeoutMs);
        clickOn(lockView()->unlockButton());
        if (!QTest::qWaitFor([this] { return prompt() != nullptr; }, 3000))
            lockView()->unlockButton()->click();
        typePassword(password);
    }

private slots:
    void cleanup() { delete app; }

    // The profile of the walk: consent given, the lock switched on with a 2 s timeout.
    void prepareProfile()
    {
        AppStartup::prepareServices();
        QCoro::waitFor(PrivacyService::acceptPrivacyAgreement());
        QCoro::waitFor(SecurityService::instance().setBiometricEnabled(true));
        QCoro::waitFor(SecurityService::instance().setAutoLockTimeoutSeconds(2));
        QVERIFY(SecurityService::instance().isBiometricEnabledSync());
    }

    // A signed-in account with an end-to-end encrypted vault whose device copy of the vault
    // key cannot be opened silently (the host that sealed it is gone): the session asks for
    // the password while it starts, before the window shows. The app lock is on.
    void prepareEncryptedProfile()
    {
        AppStartup::prepareServices();
        QCoro::waitFor(PrivacyService::acceptPrivacyAgreement());
        AuthUser user;
        user.id = 7;
        user.username = QStringLiteral("alice");
        user.isVaultEncrypted = true;
        LocalVaultRepository repository(AppStorage::instance());
        QCoro::waitFor(repository.saveUser(user));
        AppStorage::instance().setStringSync(QStringLiteral("qd_totp_vkey_enc_master_key"),
                                             QStringLiteral("dp1:c2VhbGVkIGJ5IGEgaG9zdCB0aGF0IGlzIGdvbmU="));
        QCoro::waitFor(SecurityService::instance().setBiometricEnabled(true));
        QCoro::waitFor(SecurityService::instance().setAutoLockTimeoutSeconds(300));
    }

    // The cold start of that account: the session's prompt is on top of the lock and takes
    // the keys; a wrong password leaves the lock up with the prompt still there, the right
    // one unlocks.
    void encryptedColdStart()
    {
        setPamModule("pam_deny.so");
        launch();
        QVERIFY(app->authGuard()->isLocked());
        QTRY_VERIFY_WITH_TIMEOUT(prompt(), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(lockView(), pageTimeoutMs);
        // What the server shows there is the prompt, not the lock view beneath it.
        QWidget* shown = prompt();
        QTest::qWait(300);
        X11AppRun::screenImage(app, QStringLiteral("app_lock_encrypted_start"));
        QWidget* hit = app->childAt(shown->mapTo(app, shown->rect().center()));
        QVERIFY(hit && (hit == shown || shown->isAncestorOf(hit)));

        typePassword(QStringLiteral("wrong password"));
        auto* error = app->findChild<InlineMessage*>(QStringLiteral("password_prompt_error"));
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), pageTimeoutMs);
        X11AppRun::screenImage(app, QStringLiteral("app_lock_encrypted_wrong"));
        QVERIFY(app->authGuard()->isLocked());
        QVERIFY(prompt());

        setPamModule("pam_permit.so");
        typePassword(QStringLiteral("right password"));
        QTRY_VERIFY_WITH_TIMEOUT(!app->authGuard()->isLocked(), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!lockView() && !prompt(), pageTimeoutMs);
        X11AppRun::screenImage(app, QStringLiteral("app_lock_encrypted_unlocked"));
    }

    // The same start, the session's prompt cancelled: the lock view offers the retry, and its
    // button leads to a prompt that unlocks.
    void encryptedColdStartCancelled()
    {
        setPamModule("pam_permit.so");
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(prompt(), pageTimeoutMs);
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<SecretLineEdit*>(QStringLiteral("password_prompt_field"))->hasFocus(),
                                 pageTimeoutMs);
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!prompt(), pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(app->authGuard()->errorText(),
                                  std::optional<QString>(QStringLiteral("Authentication failed. Please tap below to retry.")),
                                  pageTimeoutMs);
        QVERIFY(app->authGuard()->isLocked());
        QTRY_VERIFY_WITH_TIMEOUT(lockView()->unlockButton()->isEnabled(), pageTimeoutMs);
        retryThroughTheButton(QStringLiteral("right password"));
        QTRY_VERIFY_WITH_TIMEOUT(!app->authGuard()->isLocked(), pageTimeoutMs);
    }

    // The profile of the walk over a home full of records: consent given, offline use, twelve
    // records stored by the session, then the lock switched on.
    void prepareHomeProfile()
    {
        launch();
        SessionController* session = X11AppRun::agreeAndUseOffline(app, pageTimeoutMs);
        QVERIFY(session);
        for (int i = 0; i < homeRecordCount; ++i) {
            QCoro::waitFor(session->saveRecord(TestRecordBuilder(0, QStringLiteral("user%1@example.com").arg(i))
                                                   .issuer(homeIssuer(i))
                                                   .secret(homeSecret)
                                                   .password(QStringLiteral("pw-%1").arg(i))));
        }
        auto* home = app->findChild<TotpHomeScreen*>();
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), homeRecordCount, pageTimeoutMs);
        QCoro::waitFor(SecurityService::instance().setBiometricEnabled(true));
        QCoro::waitFor(SecurityService::instance().setAutoLockTimeoutSeconds(300));
    }

    // The lock over the real home full of records: while locked, clicks on a card and on the
    // copy button and the copy keys change nothing, the accessibility tree names no record and
    // no code, the home's ticker stands still; the unlock publishes the time at once.
    void lockOverAFullHome()
    {
        setPamModule("pam_permit.so");
        launch();
        QVERIFY(app->authGuard()->isLocked());
        typePassword(QStringLiteral("right password"));
        QTRY_VERIFY_WITH_TIMEOUT(!app->authGuard()->isLocked(), pageTimeoutMs);
        auto* home = app->findChild<TotpHomeScreen*>();
        QVERIFY(home);
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), homeRecordCount, pageTimeoutMs);
        const qint64 first = home->visibleRecords().at(0).id();
        const qint64 second = home->visibleRecords().at(1).id();
        home->setSelectedRecordId(first);
        // The shown detail panel's code strip (the panel is rebuilt while the layout settles).
        const auto shownStrip = [this]() -> TotpCodeStrip* {
            for (auto* strip : app->findChildren<TotpCodeStrip*>()) {
                if (strip->isVisible() && strip->currentCode().size() == 6) {
                    for (QWidget* up = strip; up; up = up->parentWidget()) {
                        if (qobject_cast<TotpDetailPanel*>(up))
                            return strip;
                    }
                }
            }
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownStrip(), pageTimeoutMs);
        QTest::qWait(300);
        QPointer<TotpCodeStrip> strip = shownStrip();
        QVERIFY(strip);
        QWidget* copy = strip->findChild<QWidget*>(QStringLiteral("copy_code_button"));
        QVERIFY(copy && copy->isVisible());
        auto* secondCard = app->findChild<TotpRecordCard*>(QStringLiteral("totp_record_card_%1").arg(second));
        QVERIFY(secondCard && secondCard->isVisible());
        const QPoint copyAt = copy->mapToGlobal(copy->rect().center());
        const QPoint cardAt = secondCard->mapToGlobal(QPoint(secondCard->width() / 2, 24));
        const auto clickAt = [](QPoint at) {
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
            xdotool({QStringLiteral("click"), QStringLiteral("1")});
        };
        const auto codeNow = [] {
            return TotpGenerator::generate(homeSecret, QDateTime::currentMSecsSinceEpoch(), TotpAlgorithm::sha1, 30, 6)
                .value_or(QString());
        };

        // Unlocked, the same clicks copy the code and select the card, and the tree names them.
        clickAt(copyAt);
        QTRY_COMPARE_WITH_TIMEOUT(X11AppRun::clipboardText().size(), 6, pageTimeoutMs);
        clickAt(cardAt);
        QTRY_COMPARE_WITH_TIMEOUT(home->selectedRecordId(), std::optional<qint64>(second), pageTimeoutMs);
        clickAt(cardAt);
        QTRY_COMPARE_WITH_TIMEOUT(home->selectedRecordId(), std::optional<qint64>(), pageTimeoutMs);
        home->setSelectedRecordId(first);
        QTRY_VERIFY_WITH_TIMEOUT(shownStrip(), pageTimeoutMs);
        QTest::qWait(300);
        strip = shownStrip();
        QVERIFY(strip);
        // The home's copy keys copy the selected record's password and code.
        const QString password = home->visibleRecords().at(0).password().value_or(QString());
        QVERIFY(password.startsWith(QStringLiteral("pw-")));
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, pageTimeoutMs);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+c")});
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(X11AppRun::clipboardText()), password, pageTimeoutMs);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")});
        QTRY_COMPARE_WITH_TIMEOUT(X11AppRun::clipboardText().size(), 6, pageTimeoutMs);
        const QSet<QString> unlockedTexts = accessibleTexts(app);
        QVERIFY2(unlockedTexts.contains(homeIssuer(0)), qPrintable(QStringList(unlockedTexts.values()).join(u'|')));

        // Locked: the prompt refused and closed, the lock page alone is left.
        setPamModule("pam_deny.so");
        TotpClockTicker* ticker = home->clockTicker();
        int publications = 0;
        connect(ticker, &TotpClockTicker::valueChanged, this, [&] { ++publications; });
        app->authGuard()->lock();
        QTRY_VERIFY_WITH_TIMEOUT(prompt(), pageTimeoutMs);
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, pageTimeoutMs);
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!prompt(), pageTimeoutMs);
        QVERIFY(app->authGuard()->isLocked());
        QVERIFY(!ticker->isTimerActive());
        publications = 0;

        const QByteArray mark = "clipboard before the lock";
        runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")}, mark);
        QTRY_COMPARE_WITH_TIMEOUT(X11AppRun::clipboardText(), mark, pageTimeoutMs);
        clickAt(copyAt);
        clickAt(cardAt);
        for (const char* keys : {"ctrl+c", "ctrl+shift+c", "ctrl+alt+c", "Down", "Return", "space", "ctrl+1"})
            xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
        QTest::qWait(500);
        QCOMPARE(X11AppRun::clipboardText(), mark);
        QCOMPARE(home->selectedRecordId(), std::optional<qint64>(first));
        QCOMPARE(publications, 0);
        QVERIFY(!ticker->isTimerActive());
        QVERIFY(strip);
        const QString lastCode = strip->currentCode();
        const QSet<QString> lockedTexts = accessibleTexts(app);
        for (const QString& text : lockedTexts) {
            QVERIFY2(!text.contains(QStringLiteral("Issuer")) && !text.contains(QStringLiteral("@example.com")), qPrintable(text));
            QVERIFY2(!text.contains(codeNow()) && !text.contains(lastCode), qPrintable(text));
        }
        QVERIFY(lockedTexts.contains(QStringLiteral("Unlock with Biometrics")));

        // The unlock publishes the time in the same turn as the lock lifts, not a tick later.
        int publishedAtUnlock = -1;
        connect(&AppLockState::instance(), &AppLockState::lockedChanged, this, [&](bool locked) {
            if (!locked)
                publishedAtUnlock = publications;
        });
        setPamModule("pam_permit.so");
        retryThroughTheButton(QStringLiteral("right password"));
        QTRY_VERIFY_WITH_TIMEOUT(!app->authGuard()->isLocked(), pageTimeoutMs);
        QCOMPARE(publishedAtUnlock, 1);
        QVERIFY(ticker->isTimerActive());
        QTRY_VERIFY_WITH_TIMEOUT(shownStrip() && shownStrip()->currentCode() == codeNow(), pageTimeoutMs);
    }

    void walk()
    {
        setPamModule("pam_deny.so");
        const QByteArray clipboardMark = "clipboard before the lock";
        runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")}, clipboardMark);
        launch();
        // The first frame on the server already shows the lock, with the prompt above it.
        QVERIFY(app->authGuard()->isLocked());
        QTRY_VERIFY_WITH_TIMEOUT(lockView(), pageTimeoutMs);
        X11AppRun::screenImage(app, QStringLiteral("app_lock_first"));
        QTRY_VERIFY_WITH_TIMEOUT(prompt(), pageTimeoutMs);

        // A wrong password: the prompt says so and stays; Escape leaves the lock with its retry text.
        typePassword(QStringLiteral("wrong password"));
        auto* error = app->findChild<InlineMessage*>(QStringLiteral("password_prompt_error"));
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), pageTimeoutMs);
        QVERIFY(app->findChild<SecretLineEdit*>(QStringLiteral("password_prompt_field"))->text().isEmpty());
        X11AppRun::screenImage(app, QStringLiteral("app_lock_prompt_wrong"));
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!prompt(), pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(app->authGuard()->errorText(),
                                  std::optional<QString>(QStringLiteral("Authentication failed. Please tap below to retry.")),
                                  pageTimeoutMs);
        QVERIFY(app->authGuard()->isLocked());

        // Locked, the window is exactly the lock page alone, and keys and clicks change nothing.
        QTest::qWait(300);
        const QImage locked = X11AppRun::screenImage(app, QStringLiteral("app_lock_locked"));
        const QImage alone = lockView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(locked.size(), alone.size());
        QVERIFY(locked == alone);
        for (const char* keys : {"ctrl+c", "ctrl+1", "ctrl+2", "ctrl+f", "Tab", "ctrl+v", "Delete"})
            xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
        for (const QPoint& at : {QPoint(40, 40), QPoint(480, 600), QPoint(900, 60)}) {
            const QPoint global = app->mapToGlobal(at);
            xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
            xdotool({QStringLiteral("click"), QStringLiteral("1")});
        }
        QTest::qWait(300);
        QVERIFY(X11AppRun::screenImage(app, QStringLiteral("app_lock_after_input")) == locked);
        QCOMPARE(X11AppRun::clipboardText(), clipboardMark);
        QVERIFY(app->authGuard()->isLocked());

        // The right password unlocks.
        setPamModule("pam_permit.so");
        retryThroughTheButton(QStringLiteral("right password"));
        QTRY_VERIFY_WITH_TIMEOUT(!app->authGuard()->isLocked(), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!lockView(), pageTimeoutMs);
        QCOMPARE(hookRuns, 0);

        // Away past the 2 s timeout: locked again on return, the hook once, after the unlock.
        QWindow* window = app->windowHandle();
        window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(window->windowStates() & Qt::WindowMinimized, pageTimeoutMs);
        QTest::qWait(2600);
        window->showNormal();
        window->requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(app->authGuard()->isLocked(), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(prompt(), pageTimeoutMs);
        QCOMPARE(hookRuns, 0);
        typePassword(QStringLiteral("right password"));
        QTRY_VERIFY_WITH_TIMEOUT(!app->authGuard()->isLocked(), pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(hookRuns, 1, pageTimeoutMs);
        QTest::qWait(300);
        QCOMPARE(hookRuns, 1);
    }

    void lockTexts()
    {
        setPamModule("pam_deny.so");
        launch();
        const QString language = qEnvironmentVariable("LANGUAGE").left(2);
        QTRY_VERIFY_WITH_TIMEOUT(prompt(), pageTimeoutMs);
        typePassword(QStringLiteral("wrong"));
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<InlineMessage*>(QStringLiteral("password_prompt_error"))->isVisible(), pageTimeoutMs);
        for (const QSize& size : {QSize(960, 680), QSize(420, 800)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            QTest::qWait(200);
            const QString name = QStringLiteral("app_lock_prompt_%1_%2x%3").arg(language).arg(size.width()).arg(size.height());
            X11AppRun::screenImage(app, name);
            int checked = 0;
            QStringList faults = TextChecker::faults(app, &checked);
            QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'))));
            QVERIFY2(checked >= 5, qPrintable(QString::number(checked)));
        }
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(app->authGuard()->errorText().has_value(), pageTimeoutMs);
        for (const QSize& size : {QSize(960, 680), QSize(420, 800)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            QTest::qWait(200);
            const QString name = QStringLiteral("app_lock_view_%1_%2x%3").arg(language).arg(size.width()).arg(size.height());
            X11AppRun::screenImage(app, name);
            int checked = 0;
            const QStringList faults = TextChecker::faults(app, &checked);
            QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'))));
            QVERIFY2(checked >= 4, qPrintable(QString::number(checked)));
            const QString label = lockView()->unlockButton()->label();
            QCOMPARE(label, language == QLatin1String("zh") ? QStringLiteral("使用 生物识别 解锁")
                                                             : QStringLiteral("Unlock with Biometrics"));
        }
    }
};

// Starts the runs above as processes on the X server.
class AppLockX11Test : public X11RunStarter
{
    Q_OBJECT

    // `phases` in order in `profile`, PAM reading its test service from a folder of the profile.
    QString runPhases(const QStringList& phases, const QString& profile,
                      const QString& language = QStringLiteral("en_US")) const
    {
        const QString pamFolder = profile + QStringLiteral("/pam");
        QDir().mkpath(pamFolder);
        QProcessEnvironment extra;
        extra.insert(QString::fromLatin1(pamFolderVariable), pamFolder);
        return X11AppRun::runPhases(phaseVariable, phases, profile, display, language, extra);
    }

private slots:
    void lockedStartWrongAndRightPasswordAndReturnAfterTheTimeout()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure = runPhases({QStringLiteral("prepareProfile"), QStringLiteral("walk")}, profile.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void aHomeFullOfRecordsIsOutOfReachWhileLocked()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure
            = runPhases({QStringLiteral("prepareHomeProfile"), QStringLiteral("lockOverAFullHome")}, profile.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void aSessionPromptAtStartIsUsableAboveTheLock()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure = runPhases({QStringLiteral("prepareEncryptedProfile"), QStringLiteral("encryptedColdStart"),
                                           QStringLiteral("encryptedColdStartCancelled")},
                                          profile.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void lockAndPromptTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
        QTest::newRow("en") << QStringLiteral("en_US");
    }
    void lockAndPromptTexts()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure
            = runPhases({QStringLiteral("prepareProfile"), QStringLiteral("lockTexts")}, profile.path(), language);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<AppLockRuns, AppLockX11Test>(phaseVariable, argc, argv);
}

#include "app_lock_x11_test.moc"
