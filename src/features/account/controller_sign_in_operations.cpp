/*
 * Runs the sign-in pages' requests on the session controller, which it watches through a guarded
 * pointer because the two may not end together. State queries answer with a neutral value once the
 * controller is gone, while requests go through session(), which throws instead. The controller's
 * change signal is passed on as this object's own, and that is how the pages learn to read the
 * state again.
 */
#include "features/account/controller_sign_in_operations.h"

#include "core/services/sync/vault_sync_coordinator.h"
#include "features/session/session_controller.h"

#include <stdexcept>

ControllerSignInOperations::ControllerSignInOperations(SessionController& controller, QObject* parent)
    : SignInOperations(parent), _controller(&controller), _rescuePrompt(&controller)
{
    // Signal to signal, with this object as the receiver: pages connect here and need no knowledge
    // of the controller.
    connect(&controller, &SessionController::changed, this, &SignInOperations::changed);
}

SessionController& ControllerSignInOperations::session() const
{
    // Requests have no neutral result to fall back on, so a closed session is an exception.
    // Methods that merely return the controller's task throw it at the call itself; the coroutines
    // below deliver it when their task is awaited. A caller's try block therefore has to cover
    // both the call and the co_await.
    if (!_controller)
        throw std::runtime_error("session closed");
    return *_controller;
}

bool ControllerSignInOperations::isBusy() const
{
    return _controller && _controller->isBusy();
}

std::optional<QString> ControllerSignInOperations::errorMessage() const
{
    return _controller ? _controller->errorMessage() : std::nullopt;
}

bool ControllerSignInOperations::isSignedIn() const
{
    return _controller && _controller->user().has_value();
}

QString ControllerSignInOperations::lastIdentifier() const
{
    return _controller ? _controller->lastIdentifier() : QString();
}

int ControllerSignInOperations::localRecordCount() const
{
    return _controller ? _controller->localRecordCount() : 0;
}

int ControllerSignInOperations::smsCooldownRemaining(const QString& phone) const
{
    return _controller ? _controller->getSmsCooldownRemaining(phone) : 0;
}

QCoro::Task<std::optional<CaptchaConfig>> ControllerSignInOperations::getMobileCaptchaConfig()
{
    return session().getMobileCaptchaConfig();
}

QCoro::Task<void> ControllerSignInOperations::sendSmsCode(std::optional<QString> captchaResult, QString phone,
                                                          QString purpose)
{
    return session().sendSmsCode(std::move(captchaResult), std::move(phone), std::move(purpose));
}

QCoro::Task<void> ControllerSignInOperations::login(QString identifier, QString password, ConfirmSwitch confirmSwitch)
{
    return session().login(std::move(identifier), std::move(password), std::move(confirmSwitch));
}

QCoro::Task<void> ControllerSignInOperations::loginBySms(QString phone, QString code, ConfirmSwitch confirmSwitch)
{
    // The controller takes the code before the phone, the reverse of this method's order. Both are
    // QString, so a swap would compile unnoticed.
    return session().loginBySms(std::move(code), std::move(phone), std::move(confirmSwitch));
}

QCoro::Task<void> ControllerSignInOperations::registerByPhone(QString phone, QString code, QString password)
{
    // The order changes here too: phone, code, password come in, and code, password, phone go out.
    // This is a coroutine because the controller's task carries a result that has to be dropped to
    // give a plain void task.
    auto task = session().registerByPhone(std::move(code), std::move(password), std::move(phone));
    // The page does not read the server's answer.
    const RegisterResult answer = co_await std::move(task);
    Q_UNUSED(answer);
}

QCoro::Task<void> ControllerSignInOperations::resetPassword(QString phone, QString code, QString newPassword,
                                                            ConfirmSwitch confirmSwitch)
{
    // Same reordering as in registerByPhone: the phone moves behind the code and the new password.
    return session().resetPassword(std::move(code), std::move(newPassword), std::move(phone),
                                   std::move(confirmSwitch));
}

void ControllerSignInOperations::enterOfflineMode()
{
    session().enterOfflineMode();
}

QCoro::Task<bool> ControllerSignInOperations::checkRescueBackup(std::function<bool()> stillShown)
{
    // The session calls the presenter when the prompt is due; the page opens it.
    auto offer = std::make_shared<bool>(false);
    // The presenter shows nothing; it only records that it was called, and the page reads that as
    // true. The flag is shared with the lambda, so it stays valid for as long as either side holds
    // it. If the session decides no prompt is due, the flag keeps its initial false.
    auto task = session().checkRescueBackupOnColdStart(
        [offer]() -> QCoro::Task<void> {
            *offer = true;
            co_return;
        },
        std::move(stillShown));
    co_await std::move(task);
    co_return *offer;
}
