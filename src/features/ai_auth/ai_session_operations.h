#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <optional>

class AiAuthOperations;
class QWidget;

// What the AI screens need of the session: whether someone is signed in with a usable token,
// whether the vault counts as locked (encrypted and locked), the active records, the unlock
// dialog and the AI operations over the session's client. ControllerAiSessionOperations is
// the app's; tests use a fake. It signals every change of the session.
class AiSessionOperations : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isSignedIn() const = 0;
    // Signed in and the shared client holds a non-empty bearer token.
    virtual bool hasActiveToken() const = 0;
    // The signed-in user's vault is end-to-end encrypted and locked.
    virtual bool isVaultLocked() const = 0;
    virtual QList<TotpRecord> activeRecords() const = 0;
    // The unlock dialog over `context`; the active records after a successful unlock, none
    // when the user gave up.
    virtual QCoro::Task<std::optional<QList<TotpRecord>>> unlockVault(QWidget* context) = 0;
    // New AI operations over the session's current client (the caller owns them).
    virtual AiAuthOperations* createAiAuth() = 0;

    // unlockVault of `session` over `context`, none when either is gone first. Arguments by
    // value: the frame must not refer to the closure that started it.
    static QCoro::Task<std::optional<QList<TotpRecord>>> unlockVaultOver(QPointer<QWidget> context,
                                                                         QPointer<AiSessionOperations> session);

signals:
    void changed();
};
