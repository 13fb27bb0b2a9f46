/*
 * Answers the AI screens from the live session controller and passes on its change signal. The
 * controller is held weakly: once it is gone, the session reads as signed out, not locked and
 * without records, and an unlock yields none.
 */
#include "features/ai_auth/controller_ai_session_operations.h"

#include "core/api/api_client.h"
#include "features/ai_auth/api_ai_auth_operations.h"
#include "features/session/session_controller.h"
#include "features/vault/vault_recovery_dialog.h"

ControllerAiSessionOperations::ControllerAiSessionOperations(SessionController& session,
                                                             AiAuthPushListener& listener, QObject* parent)
    : AiSessionOperations(parent), _session(&session), _listener(listener)
{
    connect(&session, &SessionController::changed, this, &AiSessionOperations::changed);
}

bool ControllerAiSessionOperations::isSignedIn() const
{
    return _session && _session->user().has_value();
}

bool ControllerAiSessionOperations::hasActiveToken() const
{
    if (!isSignedIn() || !_session->apiClient())
        return false;
    const std::optional<QString>& token = _session->apiClient()->authToken();
    return token && !token->isEmpty();
}

bool ControllerAiSessionOperations::isVaultLocked() const
{
    // isSignedIn has to come first, as it guards both the controller and the user dereferenced
    // after it.
    return isSignedIn() && _session->user()->isVaultEncrypted && _session->isVaultLocked();
}

QList<TotpRecord> ControllerAiSessionOperations::activeRecords() const
{
    return _session ? _session->activeRecords() : QList<TotpRecord>();
}

QCoro::Task<std::optional<QList<TotpRecord>>> ControllerAiSessionOperations::unlockVault(QWidget* context)
{
    if (!_session)
        co_return std::nullopt;
    // The controller, and this object too, may go while the dialog is open, so the code after the
    // wait uses this local pointer and not the member.
    QPointer<SessionController> session = _session;
    auto dialog = VaultRecoveryDialog::show(context, *session);
    const std::optional<bool> unlocked = co_await std::move(dialog);
    // An empty answer and false both count as not unlocked.
    if (!session || unlocked != true)
        co_return std::nullopt;
    co_return session->activeRecords();
}

AiAuthOperations* ControllerAiSessionOperations::createAiAuth()
{
    // Without a controller the operations are still made, on a null client.
    return new ApiAiAuthOperations(_session ? _session->apiClient() : nullptr, _listener);
}
