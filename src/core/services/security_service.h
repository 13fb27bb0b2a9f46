#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// The app-lock service: user verification and the lock settings. The platform prompt is
// injected; without one the device offers no verification and authenticate answers false.
class SecurityService
{
public:
    // Shows the platform's prompt with the reason; true only when the user verified. A
    // platform error is thrown as an exception and logged by the service.
    using Authenticator = std::function<QCoro::Task<bool>(const QString& reason)>;

    static SecurityService& instance();

    void setAuthenticator(Authenticator authenticator);

    // Never throws. False without a prompt while another prompt is open or when the device
    // offers no verification.
    QCoro::Task<bool> authenticate(std::optional<QString> localizedReason = std::nullopt);
    static QString defaultReason();

    QCoro::Task<void> setBiometricEnabled(bool enabled);
    QCoro::Task<void> setAutoLockTimeoutSeconds(int seconds);

    // When the last prompt ended (the app lock ignores the pause the prompt itself caused).
    std::optional<QDateTime> lastAuthenticationEndedAt() const { return _lastAuthenticationEndedAt; }
    std::optional<QDateTime> lastPausedAt() const { return _lastPausedAt; }
    void recordPause(const QDateTime& at) { _lastPausedAt = at; }

private:
    SecurityService() = default;

    Authenticator _authenticator;
    bool _prompting = false;
    std::optional<QDateTime> _lastAuthenticationEndedAt;
    std::optional<QDateTime> _lastPausedAt;
};
