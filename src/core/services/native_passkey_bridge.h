#pragma once

#include "core/models/totp_record.h"
#include "core/services/native_passkey_status.h"

#include <QCborValue>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The session's side of the system passkey and autofill provider on the
// "com.quendrel.totp/passkey_provider" channel. No delivered host serves that channel: every
// call turns into its empty answer (the fallback status with the last counts, no events,
// nothing merged, settings not opened). A snapshot of an open vault is only counted, never
// built: gathering every private key and password for nobody is a risk without a use. A
// locked vault's snapshot (empty lists) is still sent.
class NativePasskeyBridge
{
public:
    using SaveRecord = std::function<QCoro::Task<void>(TotpRecord record)>;

    // The process-wide bridge (the channel one unless replaced).
    static NativePasskeyBridge& instance();
    // Replaces the process-wide bridge; null restores the channel one. Not owned.
    static void setInstance(NativePasskeyBridge* bridge);

    virtual ~NativePasskeyBridge() = default;

    // The provider's status, or the fallback with the counts of the last snapshot.
    virtual QCoro::Task<NativePasskeyStatus> getStatus();
    // True only when the provider opened its settings page.
    virtual QCoro::Task<bool> openSystemSettings();
    // Installs the handler of the provider's "onPendingEventsChanged" call. Never fails.
    virtual void attachListener(std::function<void()> onPendingEvents);
    // Hands the provider the passkeys and passwords of the active records. Never fails.
    virtual QCoro::Task<void> syncVault(std::optional<QString> accountLabel, bool signedIn, bool offlineMode,
                                        bool vaultEncrypted, bool vaultLocked, QList<TotpRecord> activeRecords);
    // Applies the provider's pending events, saving each changed record through save;
    // answers the number applied. Never fails. Without a provider there is nothing to apply.
    virtual QCoro::Task<int> mergePendingEventsIntoVault(QList<TotpRecord> records, SaveRecord save);
    // Forgets everything the provider was given. Never fails.
    virtual void clearNativeStore();

    qint64 lastPasskeyCount() const { return _lastPasskeyCount; }
    qint64 lastPasswordCount() const { return _lastPasswordCount; }

    // Every call goes through here: the answer, or none when the call failed for any reason.
    QCoro::Task<std::optional<QCborValue>> _invoke(QString method, QCborValue arguments = {});

protected:
    std::function<void()> _onPendingEvents;
    qint64 _lastPasskeyCount = 0;
    qint64 _lastPasswordCount = 0;
};
