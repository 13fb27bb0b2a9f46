/*
 * Talks to the system's passkey provider over a method channel. Requests go through _invoke, which
 * turns an error reply, a missing provider or an exception into null, so callers handle one kind
 * of failure. syncVault and clearNativeStore keep the last passkey and password counts, and
 * getStatus falls back on them when no usable answer comes.
 */
#include "core/services/native_passkey_bridge.h"

#include "core/services/method_channel.h"

#include <QCborArray>
#include <QCborMap>
#include <QDebug>

namespace {
// A reference to the pointer, so setInstance can assign through it; null selects the built-in
// bridge.
NativePasskeyBridge*& replacement()
{
    static NativePasskeyBridge* bridge = nullptr;
    return bridge;
}

// True for a non-blank password or a non-blank secret; whitespace alone does not count.
bool hasPassword(const TotpRecord& record)
{
    return (record.password() && !record.password()->trimmed().isEmpty())
        || (record.secret() && !record.secret()->trimmed().isEmpty());
}
} // namespace

NativePasskeyBridge& NativePasskeyBridge::instance()
{
    static NativePasskeyBridge channel;
    return replacement() ? *replacement() : channel;
}

void NativePasskeyBridge::setInstance(NativePasskeyBridge* bridge)
{
    replacement() = bridge;
}

// Both parameters are taken by value, so they live in the coroutine frame while the call is
// suspended.
QCoro::Task<std::optional<QCborValue>> NativePasskeyBridge::_invoke(QString method, QCborValue arguments)
{
    try {
        auto call = MethodChannel::passkeyProvider().invokeMethod(method, arguments);
        const ChannelReply reply = co_await std::move(call);
        switch (reply.kind) {
        case ChannelReply::Kind::success:
            // A success may carry any CBOR value, even a null one, so callers check the type and
            // not just that there is an answer.
            co_return reply.result;
        case ChannelReply::Kind::notImplemented:
            // No provider on this system: silently nothing.
            co_return std::nullopt;
        case ChannelReply::Kind::error:
            qDebug().noquote() << QStringLiteral("Passkey 原生通道调用失败 (") + method + QStringLiteral("): ")
                    + reply.errorCode;
            co_return std::nullopt;
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<NativePasskeyStatus> NativePasskeyBridge::getStatus()
{
    auto call = _invoke(QStringLiteral("getStatus"));
    const std::optional<QCborValue> answer = co_await std::move(call);
    // An answer that is not a map is treated like no answer.
    if (answer && answer->isMap())
        co_return NativePasskeyStatus::fromMap(answer->toMap());
    co_return NativePasskeyStatus::unsupportedFallback(_lastPasskeyCount, _lastPasswordCount);
}

QCoro::Task<bool> NativePasskeyBridge::openSystemSettings()
{
    auto call = _invoke(QStringLiteral("openSystemSettings"));
    const std::optional<QCborValue> answer = co_await std::move(call);
    // Only a CBOR true counts; null or any other value gives false.
    co_return answer && answer->isTrue();
}

void NativePasskeyBridge::attachListener(std::function<void()> onPendingEvents)
{
    _onPendingEvents = onPendingEvents;
    MethodChannel::passkeyProvider().setMethodCallHandler(
        [callback = std::move(onPendingEvents)](const ChannelCall& call) -> QCoro::Task<ChannelReply> {
            // An empty callback is accepted and skipped. Other methods also get a success reply
            // with an empty value.
            if (call.method == QLatin1String("onPendingEventsChanged") && callback)
                callback();
            co_return ChannelReply::success(QCborValue());
        });
}

QCoro::Task<void> NativePasskeyBridge::syncVault(std::optional<QString> accountLabel, bool signedIn, bool offlineMode,
                                                 bool vaultEncrypted, bool vaultLocked, QList<TotpRecord> activeRecords)
{
    // Captures by reference, which holds because it is called before the first suspension and the
    // parameters live in this coroutine's frame.
    const auto lockedSnapshot = [&] {
        QCborMap map;
        map.insert(QStringLiteral("passkeys"), QCborArray());
        map.insert(QStringLiteral("passwords"), QCborArray());
        map.insert(QStringLiteral("isAuthenticated"), signedIn);
        map.insert(QStringLiteral("isOfflineMode"), offlineMode);
        map.insert(QStringLiteral("isVaultEncrypted"), vaultEncrypted);
        map.insert(QStringLiteral("isVaultLocked"), true);
        map.insert(QStringLiteral("copyTotpOnFill"), true);
        map.insert(QStringLiteral("accountLabel"), accountLabel.value_or(QString()));
        return map;
    };
    // Both flags are needed: a vault marked locked but not encrypted is counted below. Here the
    // counts are zeroed before the send, so getStatus cannot fall back on old numbers while it is
    // pending.
    if (vaultEncrypted && vaultLocked) {
        _lastPasskeyCount = 0;
        _lastPasswordCount = 0;
        auto send = _invoke(QStringLiteral("syncSnapshot"), lockedSnapshot());
        co_await std::move(send);
        co_return;
    }
    qint64 passkeys = 0;
    qint64 passwords = 0;
    for (const TotpRecord& record : activeRecords) {
        if (record.isArchived())
            continue;
        for (const PasskeyCredential& passkey : record.passkeys()) {
            // A passkey counts only with both its id and its private key.
            if (!passkey.credentialId.isEmpty() && !passkey.privateKey.isEmpty())
                ++passkeys;
        }
        // Adds at most one per record: two complete passkeys, a password and a secret add 2 to the
        // passkeys and 1 to the passwords.
        if (hasPassword(record))
            ++passwords;
    }
    _lastPasskeyCount = passkeys;
    _lastPasswordCount = passwords;
    // The entries themselves (every private key and password) are not gathered: no delivered
    // host has a provider to take them.
}

QCoro::Task<int> NativePasskeyBridge::mergePendingEventsIntoVault(QList<TotpRecord>, SaveRecord)
{
    auto drain = _invoke(QStringLiteral("drainPendingEvents"));
    co_await std::move(drain);
    // Reading and applying provider events needs a provider; none is delivered.
    co_return 0;
}

void NativePasskeyBridge::clearNativeStore()
{
    _lastPasskeyCount = 0;
    _lastPasswordCount = 0;
    // Not awaited: a QCoro task starts at once and runs on after its handle is dropped, and
    // _invoke lets no channel exception out.
    _invoke(QStringLiteral("clearSnapshot"));
}
