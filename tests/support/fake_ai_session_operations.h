#pragma once

#include "features/ai_auth/ai_session_operations.h"
#include "support/fake_ai_auth_operations.h"

#include <QPointer>

// The session as the AI screens see it, set by the test.
class FakeAiSessionOperations : public AiSessionOperations
{
    Q_OBJECT
public:
    bool signedIn = true;
    bool token = true;
    bool locked = false;
    QList<TotpRecord> records;
    // What the unlock dialog yields.
    std::optional<QList<TotpRecord>> unlockAnswer;
    int unlocks = 0;
    // The operations handed out; owned by whoever asked.
    QPointer<FakeAiAuthOperations> ai;

    bool isSignedIn() const override { return signedIn; }
    bool hasActiveToken() const override { return signedIn && token; }
    bool isVaultLocked() const override { return locked; }
    QList<TotpRecord> activeRecords() const override { return records; }
    QCoro::Task<std::optional<QList<TotpRecord>>> unlockVault(QWidget*) override
    {
        ++unlocks;
        co_return unlockAnswer;
    }
    AiAuthOperations* createAiAuth() override
    {
        ai = new FakeAiAuthOperations;
        return ai;
    }
    void notify() { emit changed(); }
};
