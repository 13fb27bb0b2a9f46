/*
 * Connects the app's password prompt to PAM behind the local authentication interface.
 * `authenticate` runs the installed prompt, which checks passwords through the shared
 * authenticator, while `cancelPrompt` closes it through the handler it registered.
 */
#include "core/services/app_lock/pam_local_auth.h"

std::shared_ptr<PamLocalAuth> PamLocalAuth::create(PamAuthenticator::Options options)
{
    std::shared_ptr<PamLocalAuth> backend(new PamLocalAuth(std::move(options)));
    // Weak, because a shared pointer to itself would keep the object alive forever.
    backend->_self = backend;
    return backend;
}

PamLocalAuth::PamLocalAuth(PamAuthenticator::Options options)
    : _pam(std::make_shared<PamAuthenticator>(std::move(options)))
{
}

QCoro::Task<bool> PamLocalAuth::isDeviceSupported()
{
    co_return !_pam->startError().has_value();
}

QCoro::Task<bool> PamLocalAuth::canCheckBiometrics()
{
    co_return false;
}

QCoro::Task<QList<BiometricType>> PamLocalAuth::getAvailableBiometrics()
{
    co_return QList<BiometricType>{};
}

QCoro::Task<bool> PamLocalAuth::authenticate(LocalAuthRequest request)
{
    if (!_prompt)
        throw LocalAuthError(QStringLiteral("NoPrompt"), QStringLiteral("no window to show the password prompt in"));
    // The prompt may replace itself while it runs; keep this one alive to its end.
    PasswordPrompt prompt = _prompt;
    // Holds the backend alive until the prompt has finished.
    std::shared_ptr<PamLocalAuth> self = _self.lock();
    auto shown = prompt(request.reason, self);
    const bool verified = co_await std::move(shown);
    _cancel = {};
    co_return verified;
}

void PamLocalAuth::cancelPrompt()
{
    // Moved out first: the handler may end the prompt at once, and `authenticate` then resets
    // `_cancel` while the handler is still running.
    std::function<void()> cancel = std::move(_cancel);
    _cancel = {};
    if (cancel)
        cancel();
}
