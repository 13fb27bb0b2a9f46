/*
 * Checks the bridge that hands vault data to the platform's passkey provider and reads its status
 * back. Tests install a fake transport in MethodChannel, run the bridge's coroutines to their end
 * with waitForTask, then look at the recorded calls or at the decoded status. Without a transport
 * the same calls must end in fallback values. The transport and the operating system override are
 * shared by the whole process, so cleanup resets both after each test.
 */
#include "core/services/method_channel.h"
#include "core/services/native_passkey_bridge.h"
#include "core/utils/channel_codec.h"
#include "core/utils/platform_utils.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QCborArray>
#include <QCborMap>
#include <QTimer>
#include <QtTest>

namespace {
// A provider on the passkey channel that records every call and answers from a table.
class CapturingChannel : public ChannelTransport
{
public:
    QList<ChannelCall> calls;
    QHash<QString, ChannelReply> answers;

    // Each message gets a reply, even one that cannot be decoded or came on another channel;
    // without one, the coroutine waiting for it would not finish. Only calls on the passkey
    // channel are recorded and looked up in the table.
    void send(const QString& channel, const QByteArray& message, ReplyFn reply) override
    {
        ChannelReply answer = ChannelReply::notImplemented();
        if (const auto call = ChannelCodec::decodeCall(message);
            call && channel == QLatin1String("com.quendrel.totp/passkey_provider")) {
            calls.append(*call);
            answer = answers.value(call->method, ChannelReply::notImplemented());
        }
        const QByteArray bytes = ChannelCodec::encodeReply(answer);
        // The reply comes on a later turn of the event loop, as from a real host, so the bridge
        // has to suspend. The lambda copies the callback and the bytes because send has returned
        // by then.
        QTimer::singleShot(0, [reply, bytes] { reply(bytes); });
    }
    void setIncomingHandler(IncomingFn) override {}
};

// Three records of which one passkey and one password are to count: the first holds a usable
// passkey and one without a private key, the second is archived, the third is given no secret.
QList<TotpRecord> vault()
{
    PasskeyCredential full;
    full.credentialId = QStringLiteral("cred-1");
    full.rpId = QStringLiteral("example.com");
    full.privateKey = QStringLiteral("pk");
    PasskeyCredential noKey = full;
    noKey.credentialId = QStringLiteral("cred-2");
    noKey.privateKey.clear();
    TotpRecord withPasskeys = TestRecordBuilder(1, QStringLiteral("ann")).secret(QStringLiteral("JBSWY3DP"));
    withPasskeys = withPasskeys.copyWith({.passkeys = QList<PasskeyCredential>{full, noKey}});
    TotpRecord archived = TestRecordBuilder(2, QStringLiteral("bob")).secret(QStringLiteral("JBSWY3DP"));
    // The archived record carries the same complete passkey and a secret, so only the archive flag
    // can keep it out of the counts.
    archived = archived.copyWith({.isArchived = true, .passkeys = QList<PasskeyCredential>{full}});
    TotpRecord empty = TestRecordBuilder(3, QStringLiteral("cid"));
    return {withPasskeys, archived, empty};
}
} // namespace

class NativePasskeyBridgeTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        MethodChannel::setTransport(nullptr);
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
    }

    void withoutAProviderEveryCallFallsBack()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("linux"));
        NativePasskeyBridge bridge;
        waitForTask(bridge.syncVault(QStringLiteral("ann"), true, false, false, false, vault()));
        // One passkey out of three: cred-2 has no private key and the third belongs to the
        // archived record.
        QCOMPARE(bridge.lastPasskeyCount(), 1);
        QCOMPARE(bridge.lastPasswordCount(), 1);
        const NativePasskeyStatus status = waitForTask(bridge.getStatus());
        QVERIFY(!status.supported && !status.osVersionOk && !status.autofillSupported && !status.romDesync);
        // These are optionals where a value may be unknown: "not enabled" here means that no
        // answer exists, which differs from a provider answering false.
        QVERIFY(!status.enabled && !status.autofillEnabled && !status.minOsLabel);
        // The fallback status takes its counts from the last sync, not from a provider.
        QCOMPARE(status.passkeyCount, 1);
        QCOMPARE(status.passwordCount, 1);
        QVERIFY(!waitForTask(bridge.openSystemSettings()));
        int saves = 0;
        // The callback counts the records handed over for saving. It holds a reference to a local,
        // which is fine because waitForTask returns only when the merge is over.
        const int merged = waitForTask(bridge.mergePendingEventsIntoVault(vault(), [&saves](TotpRecord) -> QCoro::Task<void> {
            ++saves;
            co_return;
        }));
        QCOMPARE(merged, 0);
        QCOMPARE(saves, 0);
    }

    void anOpenVaultIsCountedNotSent()
    {
        auto channel = std::make_shared<CapturingChannel>();
        MethodChannel::setTransport(channel);
        NativePasskeyBridge bridge;
        waitForTask(bridge.syncVault(QStringLiteral("ann"), true, false, false, false, vault()));
        QVERIFY(channel->calls.isEmpty());
    }

    void aLockedVaultSendsAnEmptySnapshot()
    {
        auto channel = std::make_shared<CapturingChannel>();
        MethodChannel::setTransport(channel);
        NativePasskeyBridge bridge;
        // The open sync comes first so that the counts are 1 and 1 before the lock; the zeros
        // below then prove a reset.
        waitForTask(bridge.syncVault(QStringLiteral("ann"), true, false, false, false, vault()));
        waitForTask(bridge.syncVault(std::nullopt, true, false, true, true, vault()));
        QCOMPARE(bridge.lastPasskeyCount(), 0);
        QCOMPARE(bridge.lastPasswordCount(), 0);
        // Only the second sync, the one without an account, reached the provider. The check also
        // guards the index below, since a failed QCOMPARE leaves the test.
        QCOMPARE(channel->calls.size(), 1);
        QCOMPARE(channel->calls[0].method, QStringLiteral("syncSnapshot"));
        const QCborMap snapshot = channel->calls[0].arguments.toMap();
        QCOMPARE(snapshot.value(QStringLiteral("passkeys")).toArray().size(), 0);
        QCOMPARE(snapshot.value(QStringLiteral("passwords")).toArray().size(), 0);
        // isTrue accepts a CBOR boolean only, so a missing key or a number would fail here.
        QVERIFY(snapshot.value(QStringLiteral("isVaultLocked")).isTrue());
        QVERIFY(snapshot.value(QStringLiteral("copyTotpOnFill")).isTrue());
        QCOMPARE(snapshot.value(QStringLiteral("accountLabel")).toString(), QString());
    }

    void readsTheProviderStatus()
    {
        auto channel = std::make_shared<CapturingChannel>();
        MethodChannel::setTransport(channel);
        QCborMap map;
        map.insert(QStringLiteral("supported"), true);
        // Values of the wrong type on purpose: the text "true" and, below, the number 1 must not
        // pass as booleans.
        map.insert(QStringLiteral("osVersionOk"), QStringLiteral("true"));
        map.insert(QStringLiteral("enabled"), false);
        map.insert(QStringLiteral("autofillEnabled"), 1);
        // Numbers are read more loosely than booleans: 4.9 is cut to 4, and the label 14 becomes
        // the text "14".
        map.insert(QStringLiteral("passkeyCount"), 4.9);
        map.insert(QStringLiteral("minOsLabel"), 14);
        channel->answers.insert(QStringLiteral("getStatus"), ChannelReply::success(map));
        channel->answers.insert(QStringLiteral("openSystemSettings"), ChannelReply::success(true));
        NativePasskeyBridge bridge;
        const NativePasskeyStatus status = waitForTask(bridge.getStatus());
        QVERIFY(status.supported);
        QVERIFY(!status.osVersionOk);
        QCOMPARE(status.enabled, std::optional<bool>(false));
        QVERIFY(!status.autofillEnabled);
        QVERIFY(status.autofillSupported); // follows "supported" when absent
        QCOMPARE(status.passkeyCount, 4);
        QCOMPARE(status.passwordCount, 0);
        QCOMPARE(status.minOsLabel, std::optional<QString>(QStringLiteral("14")));
        QVERIFY(waitForTask(bridge.openSystemSettings()));

        // Inserting under the same key replaces the earlier answer. An error reply must lead to
        // the same kind of fallback as no provider, now with the values for Android.
        channel->answers.insert(QStringLiteral("getStatus"), ChannelReply::error(QStringLiteral("E"), QStringLiteral("x")));
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        const NativePasskeyStatus fallback = waitForTask(bridge.getStatus());
        QVERIFY(fallback.supported && fallback.autofillSupported);
        QCOMPARE(fallback.minOsLabel, std::optional<QString>(QStringLiteral("Android 14")));
    }
};

QTEST_GUILESS_MAIN(NativePasskeyBridgeTest)
#include "native_passkey_bridge_test.moc"
