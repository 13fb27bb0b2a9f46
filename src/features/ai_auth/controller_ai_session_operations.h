#pragma once

#include "features/ai_auth/ai_session_operations.h"

#include <QPointer>

class SessionController;

// The AI screens' view of the session controller.
class ControllerAiSessionOperations : public AiSessionOperations
{
    Q_OBJECT
public:
    explicit ControllerAiSessionOperations(SessionController& session, QObject* parent = nullptr);

    bool isSignedIn() const override;
    bool hasActiveToken() const override;
    bool isVaultLocked() const override;
    QList<TotpRecord> activeRecords() const override;
    QCoro::Task<std::optional<QList<TotpRecord>>> unlockVault(QWidget* context) override;
    AiAuthOperations* createAiAuth() override;

private:
    QPointer<SessionController> _session;
};
