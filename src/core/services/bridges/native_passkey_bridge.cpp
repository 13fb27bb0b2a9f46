/*
 * Connects the vault with the system's passkey and password provider over a method channel.
 * Outwards it sends a snapshot of the entries, or empty lists while the vault is locked; inwards
 * it drains the events the provider queued, applies them to the records, saves each result and
 * then acknowledges what is settled. Requests to the provider pass through one wrapper that
 * swallows failures and notes whether a provider answered, and that note decides whether keys and
 * passwords are gathered at all. The counts of the last sync stand in when no status can be had.
 * Merges do not overlap: a request made during one causes another round.
 */
#include "core/services/bridges/native_passkey_bridge.h"

#include "core/services/bridges/method_channel.h"
#include "core/services/bridges/native_autofill_payload_builder.h"

#include <QCborArray>
#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QUrl>

namespace {
// Has to agree with the filter in buildPasswordPayloads, or the count kept without a provider
// would differ from the number of entries sent to one.
bool hasPassword(const TotpRecord& record)
{
    return !TotpRecord::isBlank(record.password()) || !TotpRecord::isBlank(record.secret());
}

// Shared by the entry builder and the plain count in syncVault, so both leave out a passkey
// without an id or a private key.
bool isSnapshotPasskey(const PasskeyCredential& passkey)
{
    return !passkey.credentialId.isEmpty() && !passkey.privateKey.isEmpty();
}

QString normalised(const QString& text)
{
    return text.trimmed().toLower();
}

// The host of a website address, as a relying party names it: "https://" assumed, lower-case.
QString websiteHost(const QString& address)
{
    QString text = address.trimmed();
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url.host().toLower().trimmed() : QString();
}

// The website a record made for a passkey gets: the event's, else the relying party's site.
std::optional<QString> passkeyWebsite(const NativePasskeyPendingEvent& event, const PasskeyCredential& credential)
{
    if (event.websiteUrl)
        return event.websiteUrl;
    if (credential.rpId.trimmed().isEmpty())
        return std::nullopt;
    return QStringLiteral("https://") + credential.rpId.trimmed();
}

// Rethrows the stored exception, since that is the way to reach its message; anything not derived
// from std::exception is logged as an unknown error.
void logFailure(const char* prefix, const std::exception_ptr& error)
{
    QString reason;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = QStringLiteral("unknown error");
    }
    qWarning().noquote() << QString::fromUtf8(prefix) + reason;
}
} // namespace

NativePasskeyBridge& NativePasskeyBridge::instance()
{
    static NativePasskeyBridge channel;
    return channel;
}

// The one way to the provider for this class. It does not pass exceptions on: no provider, an
// error reply and a thrown failure all come back as no value. The method and arguments are taken
// by value so that they live in the coroutine while it is suspended.
QCoro::Task<std::optional<QCborValue>> NativePasskeyBridge::_invoke(QString method, QCborValue arguments)
{
    try {
        auto call = MethodChannel::passkeyProvider().invokeMethod(method, arguments);
        const ChannelReply reply = co_await std::move(call);
        switch (reply.kind) {
        case ChannelReply::Kind::success:
            _provider = Provider::present;
            co_return reply.result;
        case ChannelReply::Kind::notImplemented:
            // No provider on this system: silently nothing.
            _provider = Provider::absent;
            co_return std::nullopt;
        case ChannelReply::Kind::error:
            // An error reply still proves that a provider is there, so later syncs go on sending
            // entries.
            _provider = Provider::present;
            qDebug().noquote() << QStringLiteral("Passkey 原生通道调用失败 (") + method + QStringLiteral("): ")
                    + reply.errorCode;
            co_return std::nullopt;
        }
    } catch (...) {
    }
    // Reached after an exception. The provider state is left as it was, so an unknown provider
    // stays unknown and is probed again next time.
    co_return std::nullopt;
}

// Probes only while the state is unknown. After that the remembered answer is used, and every
// later reply to _invoke refreshes it, so a provider noted as absent counts as present again once
// some call succeeds.
QCoro::Task<bool> NativePasskeyBridge::providerServes()
{
    if (_provider == Provider::unknown) {
        auto probe = _invoke(QStringLiteral("getStatus"));
        co_await std::move(probe);
    }
    co_return _provider == Provider::present;
}

QCoro::Task<NativePasskeyStatus> NativePasskeyBridge::getStatus()
{
    auto call = _invoke(QStringLiteral("getStatus"));
    const std::optional<QCborValue> answer = co_await std::move(call);
    if (answer && answer->isMap())
        co_return NativePasskeyStatus::fromMap(answer->toMap());
    // No usable answer: the status is built from the counts of the last sync.
    co_return NativePasskeyStatus::unsupportedFallback(_lastPasskeyCount, _lastPasswordCount);
}

QCoro::Task<bool> NativePasskeyBridge::openSystemSettings()
{
    auto call = _invoke(QStringLiteral("openSystemSettings"));
    const std::optional<QCborValue> answer = co_await std::move(call);
    // Only a literal true counts as opened; no answer or another type gives false.
    co_return answer && answer->isTrue();
}

void NativePasskeyBridge::attachListener(std::function<void()> onPendingEvents)
{
    // The copy has to be taken before the move below, which may leave the parameter empty.
    _onPendingEvents = onPendingEvents;
    MethodChannel::passkeyProvider().setMethodCallHandler(
        [callback = std::move(onPendingEvents)](const ChannelCall& call) -> QCoro::Task<ChannelReply> {
            // An empty callback is allowed and skipped. Other methods are ignored, but they too
            // are answered with success.
            if (call.method == QLatin1String("onPendingEventsChanged") && callback)
                callback();
            co_return ChannelReply::success(QCborValue());
        });
}

// Flattens the records into one entry per usable passkey; the record id in each entry leads back
// to its owner. The entries hold private keys, and syncVault asks for them only after its lock and
// provider checks.
QList<QCborMap> NativePasskeyBridge::buildPasskeyEntries(const QList<TotpRecord>& records)
{
    QList<QCborMap> entries;
    for (const TotpRecord& record : records) {
        if (record.isArchived())
            continue;
        for (const PasskeyCredential& passkey : record.passkeys()) {
            if (!isSnapshotPasskey(passkey))
                continue;
            QCborMap entry;
            entry.insert(QStringLiteral("credentialId"), passkey.credentialId);
            entry.insert(QStringLiteral("rpId"), passkey.rpId);
            entry.insert(QStringLiteral("rpName"), passkey.rpName);
            entry.insert(QStringLiteral("userHandle"), passkey.userHandle);
            entry.insert(QStringLiteral("userName"), passkey.userName);
            entry.insert(QStringLiteral("userDisplayName"), passkey.userDisplayName);
            entry.insert(QStringLiteral("keyAlgorithm"), passkey.keyAlgorithm);
            entry.insert(QStringLiteral("privateKey"), passkey.privateKey);
            entry.insert(QStringLiteral("signCount"), passkey.signCount);
            entry.insert(QStringLiteral("discoverable"), passkey.discoverable);
            entry.insert(QStringLiteral("createdAt"), passkey.createdAt);
            // A passkey that was never used keeps the key with an explicit null instead of losing
            // it.
            entry.insert(QStringLiteral("lastUsedAt"),
                         passkey.lastUsedAt ? QCborValue(*passkey.lastUsedAt) : QCborValue(QCborValue::Null));
            entry.insert(QStringLiteral("recordId"), record.id());
            entry.insert(QStringLiteral("recordTitle"), record.displayTitle());
            entries.append(entry);
        }
    }
    return entries;
}

// Tries the cheapest outcome first: locked sends empty lists, no provider only counts, and only
// then are entries built. The arguments are values because the coroutine still reads them after
// waiting.
QCoro::Task<void> NativePasskeyBridge::syncVault(std::optional<QString> accountLabel, bool signedIn, bool offlineMode,
                                                 bool vaultEncrypted, bool vaultLocked, QList<TotpRecord> activeRecords)
{
    // The lock only means something for an encrypted vault; an unencrypted one counts as open even
    // when vaultLocked is set.
    const bool locked = vaultEncrypted && vaultLocked;
    const auto snapshot = [&](const QList<QCborMap>& passkeys, const QList<QCborMap>& passwords) {
        QCborArray passkeyList;
        for (const QCborMap& entry : passkeys)
            passkeyList.append(entry);
        QCborArray passwordList;
        for (const QCborMap& entry : passwords)
            passwordList.append(entry);
        QCborMap map;
        map.insert(QStringLiteral("passkeys"), passkeyList);
        map.insert(QStringLiteral("passwords"), passwordList);
        map.insert(QStringLiteral("isAuthenticated"), signedIn);
        map.insert(QStringLiteral("isOfflineMode"), offlineMode);
        map.insert(QStringLiteral("isVaultEncrypted"), vaultEncrypted);
        map.insert(QStringLiteral("isVaultLocked"), locked);
        map.insert(QStringLiteral("copyTotpOnFill"), true);
        map.insert(QStringLiteral("accountLabel"), accountLabel.value_or(QString()));
        return map;
    };
    // Goes out without asking for a provider first, as it holds no key or password. The lists are
    // empty while the flags still tell the provider that the vault is locked.
    if (locked) {
        _lastPasskeyCount = 0;
        _lastPasswordCount = 0;
        auto send = _invoke(QStringLiteral("syncSnapshot"), snapshot({}, {}));
        co_await std::move(send);
        co_return;
    }
    auto serves = providerServes();
    if (!co_await std::move(serves)) {
        // Nobody takes the entries: count them without gathering a key or a password.
        qint64 passkeys = 0;
        qint64 passwords = 0;
        for (const TotpRecord& record : activeRecords) {
            if (record.isArchived())
                continue;
            // The same test as in buildPasskeyEntries, so the total equals the number of entries
            // that would have been built.
            passkeys += std::count_if(record.passkeys().cbegin(), record.passkeys().cend(), isSnapshotPasskey);
            if (hasPassword(record))
                ++passwords;
        }
        _lastPasskeyCount = passkeys;
        _lastPasswordCount = passwords;
        co_return;
    }
    const QList<QCborMap> passkeys = buildPasskeyEntries(activeRecords);
    const QList<QCborMap> passwords = NativeAutofillPayloadBuilder::buildPasswordPayloads(activeRecords);
    // Set before the send, so a status fallback during the wait, or after a failed send, already
    // shows the new numbers.
    _lastPasskeyCount = passkeys.size();
    _lastPasswordCount = passwords.size();
    auto send = _invoke(QStringLiteral("syncSnapshot"), snapshot(passkeys, passwords));
    co_await std::move(send);
}

// An answer that is no array gives an empty list. Elements that cannot be read are dropped one by
// one and, as their ids never reach the caller, are not acknowledged either.
QCoro::Task<QList<NativePasskeyPendingEvent>> NativePasskeyBridge::drainPendingEvents()
{
    auto call = _invoke(QStringLiteral("drainPendingEvents"));
    const std::optional<QCborValue> answer = co_await std::move(call);
    QList<NativePasskeyPendingEvent> events;
    if (!answer || !answer->isArray())
        co_return events;
    for (const QCborValue& element : answer->toArray()) {
        if (!element.isMap())
            continue;
        if (std::optional<NativePasskeyPendingEvent> event = NativePasskeyPendingEvent::fromMap(element.toMap()))
            events.append(std::move(*event));
    }
    co_return events;
}

// An empty list makes no call. The reply is not looked at, so the caller does not learn whether
// the acknowledgement arrived.
QCoro::Task<void> NativePasskeyBridge::ackPendingEvents(QStringList eventIds)
{
    if (eventIds.isEmpty())
        co_return;
    QCborArray ids;
    for (const QString& id : eventIds)
        ids.append(id);
    QCborMap arguments;
    arguments.insert(QStringLiteral("eventIds"), ids);
    auto call = _invoke(QStringLiteral("ackPendingEvents"), arguments);
    co_await std::move(call);
}

// Three passes from the strongest sign to the weakest, each over the whole list before the next
// begins, so a passkey match late in the list beats a title match at its start. Archived records
// are passed over; -1 asks the caller for a new record.
qsizetype NativePasskeyBridge::_findTargetRecordIndex(const QList<TotpRecord>& records,
                                                      const PasskeyCredential& credential,
                                                      const std::optional<QString>& rpName)
{
    const QString rp = normalised(credential.rpId);
    // Without a relying party every rule below would match by accident (a blank party, any host).
    if (rp.isEmpty())
        return -1;
    // By a passkey of the same relying party.
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].isArchived())
            continue;
        for (const PasskeyCredential& passkey : records[i].passkeys()) {
            if (normalised(passkey.rpId) == rp)
                return i;
        }
    }
    // By the website's host.
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].isArchived() || TotpRecord::isBlank(records[i].websiteUrl()))
            continue;
        const QString host = websiteHost(*records[i].websiteUrl());
        if (!host.isEmpty() && (host == rp || host.endsWith(QLatin1Char('.') + rp)))
            return i;
    }
    // By the title: the relying party, its display name, or its first label (3+ characters).
    const QString name = normalised(rpName.value_or(QString()));
    // For "github.com" the label is "github" and fits the title "GitHub"; for "x.com" it is one
    // character long and is not used.
    const QString label = rp.section(QLatin1Char('.'), 0, 0);
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].isArchived())
            continue;
        const QString title = normalised(records[i].displayTitle());
        if (title.isEmpty())
            continue;
        if (title == rp || (!name.isEmpty() && title == name) || (label.size() >= 3 && title == label))
            return i;
    }
    return -1;
}

// Returns the list with the new credential at its end and what it replaces removed: the same
// credential id, or the same account at the same relying party.
QList<PasskeyCredential> NativePasskeyBridge::_upsertPasskey(const QList<PasskeyCredential>& passkeys,
                                                             const PasskeyCredential& credential)
{
    const QString rp = normalised(credential.rpId);
    QList<PasskeyCredential> out;
    for (const PasskeyCredential& passkey : passkeys) {
        if (passkey.credentialId == credential.credentialId)
            continue;
        // Without the check for an empty handle, two passkeys of one party that both lack a handle
        // would count as the same account, and one would be lost.
        if (normalised(passkey.rpId) == rp && !passkey.userHandle.isEmpty()
            && passkey.userHandle == credential.userHandle)
            continue;
        out.append(passkey);
    }
    out.append(credential);
    return out;
}

// Runs drain rounds until no further request came in during the last one, and returns the total
// applied. The running merge keeps its own list across rounds.
QCoro::Task<int> NativePasskeyBridge::mergePendingEventsIntoVault(QList<TotpRecord> records, SaveRecord save)
{
    // A call during a running merge only leaves a note and returns 0; its records are not used,
    // and what its round applies is counted by the merge already running.
    if (_merging) {
        _mergeAgain = true;
        co_return 0;
    }
    _merging = true;
    struct MergeEnd
    {
        NativePasskeyBridge& bridge;
        // Runs on every way out, exceptions included. Otherwise _merging could stay set and every
        // later merge would return 0 at once.
        ~MergeEnd()
        {
            bridge._merging = false;
            bridge._mergeAgain = false;
        }
    } end{*this};
    // The next rounds keep working on what this one saved, not on a caller's older list.
    QList<TotpRecord> working = std::move(records);
    int applied = 0;
    do {
        // Cleared before the round, not after it, so a request arriving while the round waits is
        // still seen by the loop condition.
        _mergeAgain = false;
        auto round = mergeDrainedEvents(working, save);
        applied += co_await std::move(round);
    } while (_mergeAgain);
    co_return applied;
}

// One round: drain, apply and save each event in turn, then acknowledge together. Both references
// stay valid because the caller's coroutine owns the objects and waits for this one. Saved records
// are written to the working list at once, which lets later events and rounds build on them.
QCoro::Task<int> NativePasskeyBridge::mergeDrainedEvents(QList<TotpRecord>& working, const SaveRecord& save)
{
    auto drain = drainPendingEvents();
    const QList<NativePasskeyPendingEvent> events = co_await std::move(drain);
    if (events.isEmpty())
        co_return 0;

    QStringList acknowledged;
    // Passkeys whose creation stayed queued: their uses wait with them, or the next drain
    // would create the passkey without the time it was last used.
    QSet<QString> unsavedCredentials;
    int applied = 0;
    for (const NativePasskeyPendingEvent& event : events) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The record to save and where it goes in the working list (-1: a new one in front).
        std::optional<TotpRecord> changed;
        qsizetype index = -1;
        const char* failure = nullptr;

        // Each branch that goes on to the save has to set changed, index and failure; the others
        // leave through continue.
        if (event.type == QLatin1String("created") && event.credential) {
            const PasskeyCredential& credential = *event.credential;
            // The party's display name: the event's, else the one the passkey carries.
            std::optional<QString> rpName = event.rpName;
            if (!rpName && !credential.rpName.trimmed().isEmpty())
                rpName = credential.rpName.trimmed();
            index = _findTargetRecordIndex(working, credential, rpName);
            if (index < 0) {
                TotpRecordFields fields;
                // The first non-empty text becomes the name, so a passkey without a user name
                // still gets a readable record.
                for (const QString& candidate : {credential.userName, credential.userDisplayName, credential.rpId}) {
                    if (!candidate.isEmpty()) {
                        fields.name = candidate;
                        break;
                    }
                }
                fields.issuer = rpName;
                if (!fields.issuer && !credential.rpId.trimmed().isEmpty())
                    fields.issuer = credential.rpId.trimmed();
                fields.websiteUrl = passkeyWebsite(event, credential);
                fields.passkeys = {credential};
                fields.createdAt = now;
                fields.updatedAt = now;
                changed = TotpRecord(std::move(fields));
            } else {
                const TotpRecord& target = working[index];
                TotpRecordChanges changes;
                changes.passkeys = _upsertPasskey(target.passkeys(), credential);
                // A website the record already has is left alone; only a blank one is filled.
                if (TotpRecord::isBlank(target.websiteUrl())) {
                    if (const std::optional<QString> website = passkeyWebsite(event, credential))
                        changes.websiteUrl = website;
                }
                changes.updatedAt = now;
                changed = target.copyWith(changes);
            }
            failure = "合并原生 Passkey 创建事件失败，保留待确认队列: ";
        } else if (event.type == QLatin1String("used") && event.credentialId) {
            // Skipped without an acknowledgement, so the use returns together with its creation at
            // a later drain.
            if (unsavedCredentials.contains(*event.credentialId))
                continue;
            // Archived records are searched too, unlike for a creation: the use belongs to
            // whichever record holds that very credential.
            for (qsizetype i = 0; i < working.size() && index < 0; ++i) {
                for (const PasskeyCredential& passkey : working[i].passkeys()) {
                    if (passkey.credentialId == *event.credentialId) {
                        index = i;
                        break;
                    }
                }
            }
            if (index < 0) {
                // Nobody holds it any more: nothing to apply, nothing to keep queued.
                acknowledged << event.eventId;
                continue;
            }
            QList<PasskeyCredential> passkeys = working[index].passkeys();
            for (PasskeyCredential& passkey : passkeys) {
                // Only the credential that was used gets the event's time; the record's other
                // passkeys go back unchanged.
                if (passkey.credentialId == *event.credentialId)
                    passkey = passkey.copyWith(event.timestamp);
            }
            TotpRecordChanges changes;
            changes.passkeys = passkeys;
            changes.updatedAt = now;
            changed = working[index].copyWith(changes);
            failure = "合并原生 Passkey 使用记录失败: ";
        } else if (event.type == QLatin1String("password_saved") && event.password) {
            auto [at, record] = NativeAutofillPayloadBuilder::buildRecordForPasswordSaved(
                event.androidPackage, now, *event.password, event.title, event.username.value_or(QString()),
                event.websiteUrl, working);
            index = at;
            changed = std::move(record);
            failure = "合并原生自动填充密码保存事件失败，保留待确认队列: ";
        } else if (event.type == QLatin1String("app_binding_added") && event.recordId && event.androidPackage) {
            const auto built = NativeAutofillPayloadBuilder::buildRecordForAppBinding(*event.androidPackage, now,
                                                                                      *event.recordId, working);
            // A blank package, an unknown or archived record, or an app already bound: there is
            // nothing to save, and acknowledging settles the event.
            if (!built) {
                acknowledged << event.eventId;
                continue;
            }
            index = built->first;
            changed = built->second;
            failure = "合并原生应用关联事件失败: ";
        } else {
            // Lacks what its type needs: left queued.
            continue;
        }

        // Holds a failed save past the handler, so that one failure is logged and the loop goes on
        // with the remaining events.
        std::exception_ptr error;
        TotpRecord stored;
        try {
            auto task = save(*changed);
            stored = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            logFailure(failure, error);
            // The credential is set here, because the creation branch requires it.
            if (event.type == QLatin1String("created"))
                unsavedCredentials.insert(event.credential->credentialId);
            // Left out of the acknowledgement, the event stays queued for another try.
            continue;
        }
        // As stored: a later event of this drain must update the record, not add it again.
        if (index < 0)
            working.prepend(stored);
        else
            working[index] = stored;
        // Only after a successful save: acknowledged earlier, an event whose save failed would be
        // lost.
        acknowledged << event.eventId;
        ++applied;
    }
    // Also covers events that needed no change, so the list can be longer than the applied count.
    // If a creation comes back after its save, _upsertPasskey replaces the same credential instead
    // of doubling it.
    auto ack = ackPendingEvents(acknowledged);
    co_await std::move(ack);
    co_return applied;
}

// The counts drop at once, without waiting for the provider. Nobody awaits the call, and a failure
// ends silently inside _invoke.
void NativePasskeyBridge::clearNativeStore()
{
    _lastPasskeyCount = 0;
    _lastPasswordCount = 0;
    _invoke(QStringLiteral("clearSnapshot"));
}
