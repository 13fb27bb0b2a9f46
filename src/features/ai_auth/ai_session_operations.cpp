/*
 * Opens a session's unlock dialog over a widget, provided both still exist when the coroutine
 * starts.
 */
#include "features/ai_auth/ai_session_operations.h"

#include <QWidget>

QCoro::Task<std::optional<QList<TotpRecord>>>
AiSessionOperations::unlockVaultOver(QPointer<QWidget> context, QPointer<AiSessionOperations> session)
{
    if (!context || !session)
        co_return std::nullopt;
    auto dialog = session->unlockVault(context);
    co_return co_await std::move(dialog);
}
