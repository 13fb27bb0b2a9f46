#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <stdexcept>

// Kinds of biometric a platform reports; the security service only names them.
enum class BiometricType { face, fingerprint, iris, strong, weak };

// One verification prompt as the security service asks for it.
struct LocalAuthRequest
{
    QString reason;
    // The device PIN or password is accepted as well as biometrics.
    bool biometricOnly = false;
    // The platform's own error dialogs stay off; the caller shows its own texts.
    bool useErrorDialogs = false;
    // The prompt survives a trip to the background.
    bool stickyAuth = true;
    bool sensitiveTransaction = true;
    // Per-system texts by name ("signInTitle", "cancelButton", "biometricHint", "okButton",
    // "fallbackTitle"); empty where the platform uses its defaults.
    QMap<QString, QString> texts;
};

// A platform failure of the prompt (not a refusal); the service logs code and message.
class LocalAuthError : public std::runtime_error
{
public:
    LocalAuthError(QString code, QString message)
        : std::runtime_error((code + QStringLiteral(" - ") + message).toStdString())
        , _code(std::move(code))
        , _message(std::move(message))
    {
    }
    const QString& code() const { return _code; }
    const QString& message() const { return _message; }

private:
    QString _code;
    QString _message;
};

// The platform's local-authentication facility behind the security service: device support,
// enrolled biometrics and the prompt itself.
class LocalAuthBackend
{
public:
    virtual ~LocalAuthBackend() = default;

    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<QList<BiometricType>> getAvailableBiometrics() = 0;
    // True only when the user was verified; a platform failure throws LocalAuthError.
    virtual QCoro::Task<bool> authenticate(LocalAuthRequest request) = 0;

    // A prompt drawn inside the app's own window never moves the app to the background, so
    // pauses during and right after it are real ones. System prompts do take the focus.
    virtual bool promptLeavesForeground() const { return true; }
    // The password prompt opens even when the device check failed, so it can say why:
    // an app lock must never turn into a lock-out.
    virtual bool keepsPasswordPathOpen() const { return false; }
    // Closes a running in-window prompt as cancelled (the window went away under it).
    virtual void cancelPrompt() {}
};
