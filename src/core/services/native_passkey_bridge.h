#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The session's side of the system passkey and autofill provider. The provider lives on the
// "com.quendrel.totp/passkey_provider" channel, which has no native side on desktop systems:
// there every call completes without effect, which is what this base class does. A platform
// with a provider overrides the methods.
class NativePasskeyBridge
{
public:
    using SaveRecord = std::function<QCoro::Task<void>(TotpRecord record)>;

    // The process-wide bridge (the desktop one unless replaced).
    static NativePasskeyBridge& instance();
    // Replaces the process-wide bridge; null restores the desktop one. Not owned.
    static void setInstance(NativePasskeyBridge* bridge);

    virtual ~NativePasskeyBridge() = default;

    // Installs the handler of the provider's "onPendingEventsChanged" call. Never fails.
    virtual void attachListener(std::function<void()> onPendingEvents);
    // Hands the provider the passkeys and passwords of the active records. Never fails.
    virtual QCoro::Task<void> syncVault(std::optional<QString> accountLabel, bool signedIn, bool offlineMode,
                                        bool vaultEncrypted, bool vaultLocked, QList<TotpRecord> activeRecords);
    // Applies the provider's pending events, saving each changed record through save;
    // answers the number of changed records. Never fails.
    virtual QCoro::Task<int> mergePendingEventsIntoVault(QList<TotpRecord> records, SaveRecord save);
    // Forgets everything the provider was given. Never fails.
    virtual void clearNativeStore();

protected:
    std::function<void()> _onPendingEvents;
};
