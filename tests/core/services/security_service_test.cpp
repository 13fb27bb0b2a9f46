/*
 * Checks how the shared SecurityService asks the user to prove identity and how it stores the lock
 * settings. The authentication tests install their own coroutine as the prompt, block on
 * authenticate() with QCoro::waitFor and then look at the answer. The service, the locale override
 * and the storage are process-wide, so cleanup() resets them after each test.
 */
#include "core/localization/app_locale_state.h"
#include "core/services/app_storage.h"
#include "core/services/security_service.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

class SecurityServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Some prompts capture locals of their test by reference, so none may stay installed once
        // that test returns.
        SecurityService::instance().setAuthenticator({});
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppStorage::resetForTesting();
    }

    void authenticatesThroughTheInjectedPrompt()
    {
        auto& security = SecurityService::instance();
        QVERIFY(!QCoro::waitFor(security.authenticate())); // no verification on this device

        QString seenReason;
        bool answer = true;
        security.setAuthenticator([&](const QString& reason) -> QCoro::Task<bool> {
            seenReason = reason;
            co_return answer;
        });
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        QVERIFY(QCoro::waitFor(security.authenticate()));
        QCOMPARE(seenReason, QStringLiteral("Please verify identity to unlock vault"));
        QVERIFY(security.lastAuthenticationEndedAt().has_value());
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        // The prompt reads answer by reference, so changing it here turns the next results to
        // false without a new prompt.
        answer = false;
        QVERIFY(!QCoro::waitFor(security.authenticate()));
        QCOMPARE(seenReason, QStringLiteral("请验证身份以解锁凭证库"));
        QVERIFY(QCoro::waitFor(security.authenticate(QStringLiteral("custom"))) == false);
        QCOMPARE(seenReason, QStringLiteral("custom"));
    }

    void secondPromptWhileOneIsOpenAnswersFalse()
    {
        auto& security = SecurityService::instance();
        int prompts = 0;
        security.setAuthenticator([&](const QString&) -> QCoro::Task<bool> {
            ++prompts;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(20);
            co_await timer;
            co_return true;
        });
        // The task starts at once and stops at the timer, so the first prompt is still open when
        // the second call comes.
        auto first = security.authenticate();
        QVERIFY(!QCoro::waitFor(security.authenticate()));
        QVERIFY(QCoro::waitFor(std::move(first)));
        QCOMPARE(prompts, 1);
    }

    void platformErrorIsLoggedAndFalse()
    {
        auto& security = SecurityService::instance();
        security.setAuthenticator([](const QString&) -> QCoro::Task<bool> {
            throw std::runtime_error("PAM_AUTH_ERR: failure");
            // Never reached, but the co_return makes the lambda a coroutine, so the exception
            // travels through the task instead of leaving the call.
            co_return true;
        });
        QTest::ignoreMessage(QtWarningMsg, "Biometric authentication error: PAM_AUTH_ERR: failure");
        QVERIFY(!QCoro::waitFor(security.authenticate()));
    }

    void storesTheLockSettings()
    {
        auto& security = SecurityService::instance();
        // A pause is recorded first so that the check below can show that
        // setBiometricEnabled(true) clears it.
        security.recordPause(QDateTime::currentDateTimeUtc());
        QCoro::waitFor(security.setBiometricEnabled(true));
        QCOMPARE(AppStorage::instance().getBoolSync(QStringLiteral("is_biometric_enabled")), std::optional<bool>(true));
        QVERIFY(!security.lastPausedAt());
        QCoro::waitFor(security.setAutoLockTimeoutSeconds(300));
        QCOMPARE(AppStorage::instance().getIntSync(QStringLiteral("security_auto_lock_timeout_seconds")), std::optional<qint64>(300));
    }
};

QTEST_GUILESS_MAIN(SecurityServiceTest)
#include "security_service_test.moc"
