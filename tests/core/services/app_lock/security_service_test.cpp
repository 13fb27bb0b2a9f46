/*
 * Runs the app lock service against a fake authenticator, in-memory storage and a boot clock that
 * the tests move by hand, so that time limits are checked to the millisecond without waiting. A
 * test installs the fake on the service, sets how it behaves, starts a task and either waits for
 * it or holds the prompt open while it asks other questions. The two times that matter are when
 * the last prompt ended and when the app was paused: the first decides whether a pause counts, and
 * both decide whether a return locks the app. The remaining tests cover stored settings, language
 * choice, capability and display names.
 */
#include "core/localization/app_locale_state.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/boot_clock.h"
#include "core/utils/platform_utils.h"
#include "support/fake_local_auth.h"
#include "support/test_app_storage.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

namespace {
// The boot clock the service reads, moved by hand.
qint64 bootNow = 1'000'000;
} // namespace

// Qt Test calls init() and cleanup() around each test and around each row of a data-driven one, so
// no row sees the clock, settings or service of the row before. A slot ending in _data fills the
// table for the slot of the same name.
class SecurityServiceTest : public QObject
{
    Q_OBJECT
    // A fresh security service for each test.
    std::unique_ptr<SecurityService> _security;

private slots:
    // Storage and clock are put in place before the service is built, so whatever it reads while
    // starting already comes from the test.
    void init()
    {
        TestAppStorage::useFreshMemory();
        bootNow = 1'000'000;
        BootClock::setSourceForTesting([] { return bootNow; });
        _security = std::make_unique<SecurityService>();
    }

    // The service goes first, while the clock and storage it was built on are still in place. The
    // overrides are static and would otherwise leak into the next test.
    void cleanup()
    {
        _security.reset();
        BootClock::setSourceForTesting({});
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        AppLocaleState::setOverrideLocale(std::nullopt);
        TestAppStorage::useFreshMemory();
    }

    // Walks one service through four outcomes: answered, unsupported, password path and platform
    // failure. The end time is checked after three of them, with the clock moved beforehand so
    // that a stale stamp cannot pass.
    void onePromptAtATimeAndTheEndIsAlwaysStamped()
    {
        auto& security = *_security;
        auto fake = FakeLocalAuth::install(*_security);
        // A held prompt stays pending until release(), which keeps the first task suspended while
        // the second call is made.
        fake->holdPrompts = true;
        QSignalSpy flag(&security, &SecurityService::authenticatingChanged);

        // The task is kept and not awaited yet. It runs up to the held prompt at once, which is
        // why the flag can be checked on the next line.
        auto first = security.authenticate();
        QVERIFY(security.isAuthenticating());
        QVERIFY(!QCoro::waitFor(security.authenticate())); // answered at once, no second prompt
        QCOMPARE(fake->prompts, 1);
        // Moving the clock while the prompt is open separates its end from its start: the stamp
        // must be 1,005,000, not 1,000,000.
        bootNow += 5000;
        fake->release(true);
        QVERIFY(QCoro::waitFor(std::move(first)));
        QVERIFY(!security.isAuthenticating());
        QCOMPARE(security.lastAuthEndedAtMs(), std::optional<qint64>(bootNow));
        // One change to true and one back to false. The refused second call must not touch the
        // flag, or the count would be higher.
        QCOMPARE(flag.count(), 2);

        // Unsupported: no prompt, false, yet stamped.
        fake->holdPrompts = false;
        // The call ends without a prompt, so the prompt count stays at 1 while the stamp moves on
        // to 1,006,000.
        fake->supported = false;
        bootNow += 1000;
        QVERIFY(!QCoro::waitFor(security.authenticate()));
        QCOMPARE(fake->prompts, 1);
        QCOMPARE(security.lastAuthEndedAtMs(), std::optional<qint64>(bootNow));

        // A password path that must stay open prompts even then (it says why inside).
        fake->keepsPasswordPath = true;
        fake->answer = true;
        QVERIFY(QCoro::waitFor(security.authenticate()));
        QCOMPARE(fake->prompts, 2);

        // A platform failure is logged and false, and stamped too.
        fake->prompt = [](const LocalAuthRequest&) -> QCoro::Task<bool> {
            // The exception has to come out of the awaited task, as with a real prompt. The
            // co_return below is not reached, but it makes the lambda a coroutine; without it the
            // throw would leave the call itself before any task existed.
            throw LocalAuthError(QStringLiteral("PAM_ABORT"), QStringLiteral("Critical error"));
            co_return true;
        };
        bootNow += 1000;
        // Has to be registered before the call that logs. Qt Test also fails the test if this
        // exact message does not appear, so the line checks the log text too.
        QTest::ignoreMessage(QtWarningMsg, "Biometric authentication error: PAM_ABORT - Critical error");
        QVERIFY(!QCoro::waitFor(security.authenticate()));
        QCOMPARE(security.lastAuthEndedAtMs(), std::optional<qint64>(bootNow));
        // A failure must clear the flag as well, or each later authenticate() would be turned away
        // as a second prompt.
        QVERIFY(!security.isAuthenticating());
    }

    // Checks what the service passes to the authenticator: the default reason in the app language,
    // the fixed options, and button texts that depend on the platform.
    void promptReasonAndOptions()
    {
        auto& security = *_security;
        auto fake = FakeLocalAuth::install(*_security);
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        QCoro::waitFor(security.authenticate());
        QCOMPARE(fake->lastRequest.reason, QStringLiteral("Please verify identity to unlock vault"));
        QVERIFY(!fake->lastRequest.biometricOnly);
        QVERIFY(fake->lastRequest.stickyAuth);
        QVERIFY(fake->lastRequest.sensitiveTransaction);
        QVERIFY(!fake->lastRequest.useErrorDialogs);
        QVERIFY(fake->lastRequest.texts.isEmpty()); // Linux and Windows use the defaults

        // The override is still "en" here, so the Chinese texts show that a language stored in the
        // settings wins over it.
        AppStorage::instance().setStringSync(QStringLiteral("app_locale"), QStringLiteral("zh"));
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        QCoro::waitFor(security.authenticate());
        QCOMPARE(fake->lastRequest.reason, QStringLiteral("请验证身份以解锁凭证库"));
        QCOMPARE(fake->lastRequest.texts.value(QStringLiteral("signInTitle")), QStringLiteral("解锁凭证库"));
        QCOMPARE(fake->lastRequest.texts.value(QStringLiteral("cancelButton")), QStringLiteral("取消"));

        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("macos"));
        // A reason given by the caller replaces the default one as it stands, while the button
        // texts still follow the stored language.
        QCoro::waitFor(security.authenticate(QStringLiteral("Approve the agent")));
        QCOMPARE(fake->lastRequest.reason, QStringLiteral("Approve the agent"));
        QCOMPARE(fake->lastRequest.texts.value(QStringLiteral("fallbackTitle")), QStringLiteral("输入密码"));
    }

    // A system prompt can itself push the app into the background, so a pause during it or less
    // than 1500 ms after it is not taken as the user leaving. The rows at 1499 and 1500 pin the
    // edge: the limit itself already counts as a real pause.
    void recordingAPause_data()
    {
        QTest::addColumn<bool>("inWindowPrompt");
        QTest::addColumn<bool>("promptOpen");
        QTest::addColumn<int>("msSincePromptEnded"); // -1: no prompt yet
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<int>("cancels");

        QTest::newRow("no prompt ever") << false << false << -1 << true << 0;
        QTest::newRow("system prompt open") << false << true << -1 << false << 0;
        QTest::newRow("1499 ms after a system prompt") << false << false << 1499 << false << 0;
        QTest::newRow("1500 ms after a system prompt") << false << false << 1500 << true << 0;
        // The in-window prompt never leaves the foreground: a pause is the user leaving.
        QTest::newRow("in-window prompt open: cancelled") << true << true << -1 << true << 1;
        QTest::newRow("10 ms after an in-window prompt") << true << false << 10 << true << 0;
    }

    void recordingAPause()
    {
        QFETCH(bool, inWindowPrompt);
        QFETCH(bool, promptOpen);
        QFETCH(int, msSincePromptEnded);
        QFETCH(bool, recorded);
        QFETCH(int, cancels);
        auto& security = *_security;
        auto fake = FakeLocalAuth::install(*_security);
        // This flag alone tells the service which kind of prompt it has; the in-window kind gets
        // no 1500 ms allowance.
        fake->leavesForeground = !inWindowPrompt;
        // A finished prompt leaves the end stamp, and the clock then moves on by the row's
        // distance. Rows with -1 skip this, so the service has no stamp at all.
        if (msSincePromptEnded >= 0) {
            QCoro::waitFor(security.authenticate());
            bootNow += msSincePromptEnded;
        }
        // Only some rows have an open prompt, so the task sits in an optional. It must outlive the
        // pause below and be awaited at the end.
        std::optional<QCoro::Task<bool>> open;
        if (promptOpen) {
            fake->holdPrompts = true;
            open.emplace(security.authenticate());
        }
        // The return value and the stored time must agree: a pause that is turned down leaves
        // nothing behind for a later lock check.
        QCOMPARE(security.recordAppPaused(), recorded);
        QCOMPARE(security.pausedAtMs().has_value(), recorded);
        QCOMPARE(fake->cancels, cancels);
        if (open) {
            // In the cancelled row the pause has already ended the prompt, so there is nothing
            // left to release.
            if (fake->promptOpen)
                fake->release(true);
            // A cancelled prompt answers false.
            QCOMPARE(QCoro::waitFor(std::move(*open)), cancels == 0);
        }
    }

    // Time away is cut to whole seconds before it is compared: 59,900 ms gives 59, which is below
    // 60, while 60,000 ms gives 60 and locks. Zero and negative timeouts lock on return, but
    // without a recorded pause there is nothing to measure, so even timeout 0 does not lock.
    void lockOnResume_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("awayMs"); // -1: no pause recorded
        QTest::addColumn<bool>("locks");

        QTest::newRow("lock off") << false << 0 << 5000 << false;
        QTest::newRow("59.9 s at 60 (59 whole seconds)") << true << 60 << 59900 << false;
        QTest::newRow("60.0 s at 60") << true << 60 << 60000 << true;
        QTest::newRow("timeout 0") << true << 0 << 2000 << true;
        QTest::newRow("timeout -5") << true << -5 << 2000 << true;
        QTest::newRow("no pause recorded") << true << 0 << -1 << false;
    }

    void lockOnResume()
    {
        QFETCH(bool, enabled);
        QFETCH(int, timeout);
        QFETCH(int, awayMs);
        QFETCH(bool, locks);
        auto& security = *_security;
        FakeLocalAuth::install(*_security);
        // The settings come before the pause because switching the lock forgets a recorded one.
        QCoro::waitFor(security.setBiometricEnabled(enabled));
        QCoro::waitFor(security.setAutoLockTimeoutSeconds(timeout));
        // The value is kept as given; -5 reads back as -5 and is not raised to 0.
        QCOMPARE(security.getAutoLockTimeoutSecondsSync(), timeout);
        if (awayMs >= 0) {
            QVERIFY(security.recordAppPaused());
            bootNow += awayMs;
        }
        QCOMPARE(QCoro::waitFor(security.shouldLockOnResume()), locks);
        // A return that does not lock keeps the pause: later checks measure from it.
        if (!locks && awayMs >= 0 && enabled) {
            // Only the 59.9 s row gets here. One more second makes 60,900 ms, or 60 whole seconds,
            // which locks if the first pause time was kept.
            bootNow += 1000;
            QVERIFY(QCoro::waitFor(security.shouldLockOnResume()));
        }
    }

    // The pause is older than the prompt, so the app is due to lock throughout. An open system
    // prompt, and the 1500 ms after it, only put the lock off.
    void lockDecisionsAroundASystemPrompt()
    {
        auto& security = *_security;
        auto fake = FakeLocalAuth::install(*_security);
        QCoro::waitFor(security.setBiometricEnabled(true));
        // Recorded before the prompt opens, since a pause during a system prompt would be turned
        // down.
        QVERIFY(security.recordAppPaused());
        bootNow += 10000;
        fake->holdPrompts = true;
        auto open = security.authenticate();
        QVERIFY(!QCoro::waitFor(security.shouldLockOnResume())); // the prompt itself has the focus
        // A refused prompt starts the same waiting time as a successful one.
        fake->release(false);
        QCoro::waitFor(std::move(open));
        bootNow += 1499;
        QVERIFY(!QCoro::waitFor(security.shouldLockOnResume()));
        // The extra millisecond makes exactly 1500 since the prompt ended, and the pause recorded
        // at the start takes effect again.
        bootNow += 1;
        QVERIFY(QCoro::waitFor(security.shouldLockOnResume()));
    }

    // A pause can be recorded while the lock is off. Switching the lock on must drop it, or the
    // hour already gone by would lock the app at the next check.
    void switchingTheLockForgetsThePause()
    {
        auto& security = *_security;
        FakeLocalAuth::install(*_security);
        QVERIFY(security.recordAppPaused());
        bootNow += 3'600'000;
        QCoro::waitFor(security.setBiometricEnabled(true));
        // Pins the storage key and that the value is stored as a real bool, since a string would
        // not be read back.
        QCOMPARE(AppStorage::instance().getBoolSync(QStringLiteral("is_biometric_enabled")), std::optional<bool>(true));
        QVERIFY(QCoro::waitFor(security.isBiometricEnabled()));
        QVERIFY(!security.pausedAtMs());
        QVERIFY(!QCoro::waitFor(security.shouldLockOnResume()));
        QVERIFY(security.recordAppPaused());
        // Clearing by hand has the same result as switching: a recorded pause no longer leads to a
        // lock.
        security.clearPausedAt();
        QVERIFY(!QCoro::waitFor(security.shouldLockOnResume()));
    }

    // Both values are stored as strings. They are not converted, so "true" reads as off and "60"
    // as 0, in the waiting and the sync getters alike.
    void settingsFallBackWhenMissingOrOfAnotherType()
    {
        auto& security = *_security;
        AppStorage::instance().setStringSync(QStringLiteral("is_biometric_enabled"), QStringLiteral("true"));
        AppStorage::instance().setStringSync(QStringLiteral("security_auto_lock_timeout_seconds"), QStringLiteral("60"));
        QVERIFY(!security.isBiometricEnabledSync());
        QVERIFY(!QCoro::waitFor(security.isBiometricEnabled()));
        QCOMPARE(QCoro::waitFor(security.getAutoLockTimeoutSeconds()), 0);
        QCOMPARE(security.getAutoLockTimeoutSecondsSync(), 0);
    }

    // A stored language decides first, whatever its letter case and with any region or script
    // suffix. With no value, an empty one or "system", the language of the app decides.
    void language_data()
    {
        QTest::addColumn<QString>("stored"); // "<none>" for no value
        QTest::addColumn<QString>("appLanguage");
        QTest::addColumn<bool>("chinese");

        QTest::newRow("nothing stored, app English") << "<none>" << "en" << false;
        QTest::newRow("nothing stored, app Chinese") << "<none>" << "zh" << true;
        QTest::newRow("system follows the app") << "system" << "en" << false;
        QTest::newRow("empty follows the app") << "" << "zh" << true;
        QTest::newRow("ZH") << "ZH" << "en" << true;
        QTest::newRow("zh-Hant") << "zh-Hant" << "en" << true;
        QTest::newRow("en") << "en" << "zh" << false;
    }

    void language()
    {
        QFETCH(QString, stored);
        QFETCH(QString, appLanguage);
        QFETCH(bool, chinese);
        AppLocaleState::setOverrideLocale(appLanguage);
        // Leaving the key out is a different case from storing an empty string, which has a row of
        // its own.
        if (stored != QLatin1String("<none>"))
            AppStorage::instance().setStringSync(QStringLiteral("app_locale"), stored);
        auto& security = *_security;
        QCOMPARE(security.isChineseLocaleSync(), chinese);
        QCOMPARE(QCoro::waitFor(security.isChineseLocale()), chinese);
    }

    // Support is asked first, so an unsupported device is notAvailable even with a fingerprint
    // enrolled. A device that cannot be queried counts as password only, and a query that fails as
    // notAvailable rather than notEnrolled.
    void capability_data()
    {
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("queryable");
        QTest::addColumn<bool>("enrolled");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<BiometricCapability>("expected");

        QTest::newRow("unsupported") << false << true << true << false << BiometricCapability::notAvailable;
        QTest::newRow("enrolled") << true << true << true << false << BiometricCapability::available;
        QTest::newRow("none enrolled") << true << true << false << false << BiometricCapability::notEnrolled;
        QTest::newRow("password only") << true << false << false << false << BiometricCapability::passcodeOnly;
        QTest::newRow("query fails") << true << true << true << true << BiometricCapability::notAvailable;
    }

    void capability()
    {
        QFETCH(bool, supported);
        QFETCH(bool, queryable);
        QFETCH(bool, enrolled);
        QFETCH(bool, fails);
        QFETCH(BiometricCapability, expected);
        auto fake = FakeLocalAuth::install(*_security);
        fake->supported = supported;
        fake->queryable = queryable;
        fake->failLists = fails;
        if (enrolled)
            fake->enrolled = {BiometricType::fingerprint};
        QCOMPARE(QCoro::waitFor(_security->checkCapability()), expected);
        // The same failure reaches callers of the list as an empty list, not as an exception.
        if (fails)
            QVERIFY(QCoro::waitFor(_security->getAvailableBiometrics()).isEmpty());
    }

    // Face wins over fingerprint even when it comes second in the list, and a sensor known only as
    // strong is called a fingerprint. The Chinese name for face differs between ios and ohos
    // although the English one is the same.
    void displayName_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QList<BiometricType>>("enrolled");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");

        using B = BiometricType;
        QTest::newRow("windows strong") << "windows" << QList<B>{B::strong} << "Windows Hello Fingerprint" << "Windows Hello 指纹";
        QTest::newRow("linux strong") << "linux" << QList<B>{B::strong} << "Fingerprint" << "指纹识别";
        QTest::newRow("windows face first") << "windows" << QList<B>{B::fingerprint, B::face} << "Windows Hello Face" << "Windows Hello 面容";
        QTest::newRow("ios face") << "ios" << QList<B>{B::face} << "Face ID" << "面容 ID";
        QTest::newRow("ohos face") << "ohos" << QList<B>{B::face} << "Face ID" << "面容识别";
        QTest::newRow("iris") << "android" << QList<B>{B::iris} << "Iris" << "虹膜识别";
        QTest::newRow("nothing enrolled") << "linux" << QList<B>{} << "Biometrics" << "生物识别";
    }

    void displayName()
    {
        QFETCH(QString, os);
        QFETCH(QList<BiometricType>, enrolled);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // displayNameFor() is static and takes no platform, so the override is the only way to
        // choose one; the language comes from its second argument.
        PlatformUtils::setOperatingSystemForTesting(os);
        QCOMPARE(SecurityService::displayNameFor(enrolled, false), english);
        QCOMPARE(SecurityService::displayNameFor(enrolled, true), chinese);
    }

    // The first name is asked for before the fake is installed, so it comes from the authenticator
    // the service starts with. The second has a failing list and no language argument, and must
    // fall back to the general name in the app language.
    void linuxNamesItsPasswordCheckBiometricsAndFallsBackOnFailure()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("linux"));
        auto& security = *_security;
        QCOMPARE(QCoro::waitFor(security.getBiometricDisplayName(false)), QStringLiteral("Biometrics"));
        auto fake = FakeLocalAuth::install(*_security);
        fake->failLists = true;
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QCOMPARE(QCoro::waitFor(security.getBiometricDisplayName()), QStringLiteral("生物识别"));
    }
};

// Starts a QCoreApplication, which gives the waiting tasks an event loop without needing a
// display. The moc include below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(SecurityServiceTest)
#include "security_service_test.moc"
