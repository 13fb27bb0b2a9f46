/*
 * Runs the injected verification prompt one at a time and stores the lock settings. It also keeps,
 * in memory only, when the last prompt ended and when the app was last paused.
 */
#include "core/services/security_service.h"

#include "core/localization/app_locale_state.h"
#include "core/services/app_storage.h"

#include <QDebug>

SecurityService& SecurityService::instance()
{
    static SecurityService service;
    return service;
}

void SecurityService::setAuthenticator(Authenticator authenticator)
{
    _authenticator = std::move(authenticator);
}

QString SecurityService::defaultReason()
{
    return AppLocaleState::pick(QStringLiteral("请验证身份以解锁凭证库"), QStringLiteral("Please verify identity to unlock vault"));
}

QCoro::Task<bool> SecurityService::authenticate(std::optional<QString> localizedReason)
{
    // A refused call returns before the end time is touched, so it does not pass for a finished
    // prompt.
    if (_prompting || !_authenticator)
        co_return false;
    const QString reason = localizedReason.value_or(defaultReason());
    _prompting = true;
    bool verified = false;
    try {
        // The copy keeps the callable alive while the prompt is open, even if setAuthenticator
        // replaces the member meanwhile.
        Authenticator authenticator = _authenticator;
        verified = co_await authenticator(reason);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Biometric authentication error: ") + QString::fromUtf8(e.what());
        verified = false;
    }
    _prompting = false;
    // Set after failed and cancelled prompts too, since those also end one.
    _lastAuthenticationEndedAt = QDateTime::currentDateTimeUtc();
    co_return verified;
}

QCoro::Task<void> SecurityService::setBiometricEnabled(bool enabled)
{
    co_await AppStorage::instance().setBool(QStringLiteral("is_biometric_enabled"), enabled);
    // Reached only once the setting is stored; a pause recorded under the old setting is then
    // forgotten.
    _lastPausedAt.reset();
}

QCoro::Task<void> SecurityService::setAutoLockTimeoutSeconds(int seconds)
{
    co_await AppStorage::instance().setInt(QStringLiteral("security_auto_lock_timeout_seconds"), seconds);
}
