#pragma once

#include "core/models/totp_record.h"
#include "core/services/bridges/native_passkey_pending_event.h"
#include "core/services/bridges/native_passkey_status.h"

#include <QCborMap>
#include <QCborValue>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The session's side of the system passkey and autofill provider on the
// "com.quendrel.totp/passkey_provider" channel: it hands the provider a snapshot of the vault,
// reads its status, merges what happened there (passkeys created or used, passwords saved,
// apps bound to records) into the vault and acknowledges it. No delivered host serves the
// channel: every call then turns into its empty answer (the fallback status with the last
// counts, no events, nothing merged, settings not opened). The snapshot of an open vault holds
// every private key and password, so it is built only for a provider that answers; without
// one it is only counted. A locked vault's snapshot (empty lists) is always sent. Never logs a
// private key or a password. UI thread only.
class NativePasskeyBridge
{
public:
    // Saves the record and answers it as stored (a new record comes back with its id). Throws
    // when the save failed.
    using SaveRecord = std::function<QCoro::Task<TotpRecord>(TotpRecord record)>;

    // The process-wide bridge over the device channel; screens are handed it.
    static NativePasskeyBridge& instance();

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
    // The provider's queued events; malformed ones are dropped.
    virtual QCoro::Task<QList<NativePasskeyPendingEvent>> drainPendingEvents();
    virtual QCoro::Task<void> ackPendingEvents(QStringList eventIds);
    // Applies the provider's queued events to `records` (all of them, archived included) one
    // after the other, each saved through `save`; a later event sees what earlier ones made.
    // Applied events and those with nothing left to do are acknowledged in one call; a failed
    // save leaves its event queued. Answers the number applied. Never fails. One merge runs at
    // a time (two reading the same queue would apply its events twice): a call during one
    // answers 0 and has the running one drain once more before it ends.
    virtual QCoro::Task<int> mergePendingEventsIntoVault(QList<TotpRecord> records, SaveRecord save);
    // Forgets everything the provider was given. Never fails.
    virtual void clearNativeStore();

    qint64 lastPasskeyCount() const { return _lastPasskeyCount; }
    qint64 lastPasswordCount() const { return _lastPasswordCount; }

    // Every call goes through here: the answer, or none when the call failed for any reason.
    QCoro::Task<std::optional<QCborValue>> _invoke(QString method, QCborValue arguments = {});

    // The snapshot's passkey entries: the passkeys with an id and a private key of the
    // active records, in order.
    static QList<QCborMap> buildPasskeyEntries(const QList<TotpRecord>& records);
    // The record a new passkey belongs to: one with a passkey of its relying party, else one
    // whose website is on that host, else one titled after it; -1 when none. Archived records
    // never match.
    static qsizetype _findTargetRecordIndex(const QList<TotpRecord>& records, const PasskeyCredential& credential,
                                            const std::optional<QString>& rpName);
    // The list with `credential` at the end, in place of the one of the same id and of the one
    // for the same relying party and user handle.
    static QList<PasskeyCredential> _upsertPasskey(const QList<PasskeyCredential>& passkeys,
                                                   const PasskeyCredential& credential);

protected:
    enum class Provider { unknown, absent, present };

    // Whether anything serves the channel; asks once ("getStatus") when no call told yet.
    QCoro::Task<bool> providerServes();

    // One drain, applied to `working` (which keeps what it saved) and acknowledged.
    QCoro::Task<int> mergeDrainedEvents(QList<TotpRecord>& working, const SaveRecord& save);

    std::function<void()> _onPendingEvents;
    bool _merging = false;
    bool _mergeAgain = false;
    qint64 _lastPasskeyCount = 0;
    qint64 _lastPasswordCount = 0;
    Provider _provider = Provider::unknown;
};
