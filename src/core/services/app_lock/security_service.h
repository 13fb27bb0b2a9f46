#pragma once

#include "core/services/app_lock/local_auth_backend.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// What the device offers for the app lock; only compared, never stored.
enum class BiometricCapability { available, notEnrolled, passcodeOnly, notAvailable };

// The app lock's one source of truth: whether the lock is on, how long the app may stay in
// the background, the user verification prompt (one at a time) and the two times every lock
// decision rests on, measured on the boot-time clock so a changed date never unlocks.
class SecurityService : public QObject
{
    Q_OBJECT
public:
    // The process's service, over the platform's local authentication.
    static SecurityService& instance();
    // A service of its own over `localAuth` (null: the platform default); its settings are the
    // process's stored ones.
    explicit SecurityService(std::shared_ptr<LocalAuthBackend> localAuth = nullptr);

    // The platform's local authentication; null restores the platform default (PAM on Linux,
    // nothing elsewhere).
    void setLocalAuth(std::shared_ptr<LocalAuthBackend> backend);
    LocalAuthBackend* localAuth() const { return _localAuth.get(); }
    static std::shared_ptr<LocalAuthBackend> platformDefaultLocalAuth();

    QCoro::Task<bool> isBiometricEnabled();
    bool isBiometricEnabledSync();
    // Stores the flag, then forgets the recorded pause. A store failure reaches the caller.
    QCoro::Task<void> setBiometricEnabled(bool enabled);
    QCoro::Task<int> getAutoLockTimeoutSeconds();
    int getAutoLockTimeoutSecondsSync();
    // Stored unchanged; a store failure reaches the caller.
    QCoro::Task<void> setAutoLockTimeoutSeconds(int seconds);

    // Whether the service's texts are Chinese: the stored language choice, else the app's.
    QCoro::Task<bool> isChineseLocale();
    bool isChineseLocaleSync();

    // One verification prompt; true only when the user was verified. Never throws. False at
    // once while another prompt runs.
    QCoro::Task<bool> authenticate(std::optional<QString> localizedReason = std::nullopt);
    QString defaultReason();

    // True when the pause was recorded (a system prompt's own trip to the background is not).
    bool recordAppPaused();
    void clearPausedAt() { _pausedAt.reset(); }
    QCoro::Task<bool> shouldLockOnResume();

    QCoro::Task<BiometricCapability> checkCapability();
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics();
    QCoro::Task<QString> getBiometricDisplayName(std::optional<bool> isZh = std::nullopt);
    static QString displayNameFor(const QList<BiometricType>& enrolled, bool isZh);

    bool isAuthenticating() const { return _isAuthenticating; }
    // Boot-clock milliseconds of the recorded pause and of the last prompt's end.
    std::optional<qint64> pausedAtMs() const { return _pausedAt; }
    std::optional<qint64> lastAuthEndedAtMs() const { return _lastAuthEndedAt; }

signals:
    // A prompt started or ended, from whichever screen asked.
    void authenticatingChanged(bool authenticating);
    // A prompt ended, with whether the user was verified; emitted before its caller gets the
    // answer.
    void authenticationEnded(bool verified);

private:
    void setAuthenticating(bool authenticating);
    bool promptEndedRecently() const;

    std::shared_ptr<LocalAuthBackend> _localAuth;
    std::optional<qint64> _pausedAt;
    std::optional<qint64> _lastAuthEndedAt;
    bool _isAuthenticating = false;
};
