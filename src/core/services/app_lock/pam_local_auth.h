#pragma once

#include "core/services/app_lock/local_auth_backend.h"
#include "core/services/app_lock/pam_authenticator.h"

#include <functional>
#include <memory>

// Local authentication on Linux: the user types the account password into a prompt inside
// the app's window and PAM checks it. There are no biometrics here, so the method is
// "passcode only". The window installs the prompt; without one nothing can be verified.
class PamLocalAuth : public LocalAuthBackend
{
public:
    // Shows the prompt with the reason and answers whether the user was verified. It checks
    // passwords through `backend.authenticator()` and closes when `backend.cancelPrompt()`
    // calls the handler it registered with setCancelHandler.
    using PasswordPrompt = std::function<QCoro::Task<bool>(QString reason, std::shared_ptr<PamLocalAuth> backend)>;

    static std::shared_ptr<PamLocalAuth> create(PamAuthenticator::Options options = {});

    void setPasswordPrompt(PasswordPrompt prompt) { _prompt = std::move(prompt); }
    const std::shared_ptr<PamAuthenticator>& authenticator() const { return _pam; }

    // The running prompt's way to close itself as cancelled; an empty handler when it ends.
    void setCancelHandler(std::function<void()> handler) { _cancel = std::move(handler); }

    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics() override;
    QCoro::Task<bool> authenticate(LocalAuthRequest request) override;
    bool promptLeavesForeground() const override { return false; }
    bool keepsPasswordPathOpen() const override { return true; }
    void cancelPrompt() override;

private:
    explicit PamLocalAuth(PamAuthenticator::Options options);

    std::weak_ptr<PamLocalAuth> _self;
    std::shared_ptr<PamAuthenticator> _pam;
    PasswordPrompt _prompt;
    std::function<void()> _cancel;
};
