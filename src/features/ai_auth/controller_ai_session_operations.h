#pragma once

#include "features/ai_auth/ai_session_operations.h"

#include <QPointer>

class AiAuthPushListener;
class SessionController;

// The AI screens' view of the session controller.
class ControllerAiSessionOperations : public AiSessionOperations
{
    Q_OBJECT
public:
    // `listener`: the app's pending-request listener the AI operations it makes hold.
    ControllerAiSessionOperations(SessionController& session, AiAuthPushListener& listener,
                                  QObject* parent = nullptr);

    bool isSignedIn() const override;
    bool hasActiveToken() const override;
    bool isVaultLocked() const override;
    QList<TotpRecord> activeRecords() const override;
    QCoro::Task<std::optional<QList<TotpRecord>>> unlockVault(QWidget* context) override;
    AiAuthOperations* createAiAuth() override;

private:
    QPointer<SessionController> _session;
    AiAuthPushListener& _listener;
};
