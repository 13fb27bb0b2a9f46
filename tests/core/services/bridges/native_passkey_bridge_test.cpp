/*
 * Checks the bridge between the vault and a native passkey provider, in both directions. Outward,
 * syncVault counts what active records offer and sends a snapshot if somebody listens. Inward,
 * mergePendingEventsIntoVault drains the provider's queued events, applies them one after another
 * through a save function, and acknowledges those that are done, so the rest come back with the
 * next drain. A fake channel plays the provider, with fixed answers or a live queue, and a fake
 * store plays the saving side and can fail on demand. Transport and platform are process-wide
 * settings, which cleanup resets after each test.
 */
#include "core/services/bridges/method_channel.h"
#include "core/services/bridges/native_autofill_payload_builder.h"
#include "core/services/bridges/native_passkey_bridge.h"
#include "core/utils/channel_codec.h"
#include "core/utils/platform_utils.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QCborArray>
#include <QCborMap>
#include <QTimer>
#include <QTest>

namespace {
// A provider on the passkey channel that records every call and answers from a table.
class CapturingChannel : public ChannelTransport
{
public:
    // Holds the decoded calls of the passkey channel in order of arrival; messages on other
    // channels aren't kept.
    QList<ChannelCall> calls;
    // A method without an entry is answered as not implemented, which is how a test plays a
    // provider that isn't there.
    QHash<QString, ChannelReply> answers;
    // When set, the provider's own queue: drains answer it, acknowledgements take from it.
    std::optional<QCborArray> queue;

    // Decodes the message, records it, chooses an answer and sends that back later. A live queue,
    // when set, takes precedence over the table for draining and acknowledging.
    void send(const QString& channel, const QByteArray& message, ReplyFn reply) override
    {
        ChannelReply answer = ChannelReply::notImplemented();
        if (const auto call = ChannelCodec::decodeCall(message);
            call && channel == QLatin1String("com.quendrel.totp/passkey_provider")) {
            calls.append(*call);
            answer = answers.value(call->method, ChannelReply::notImplemented());
            if (queue && call->method == QLatin1String("drainPendingEvents"))
                answer = ChannelReply::success(*queue);
            if (queue && call->method == QLatin1String("ackPendingEvents")) {
                // A missing or malformed list reads as an empty array, so such a call removes
                // nothing from the queue.
                const QCborArray ids = call->arguments.toMap().value(QStringLiteral("eventIds")).toArray();
                QCborArray left;
                for (const QCborValue& event : *queue) {
                    if (!ids.contains(event.toMap().value(QStringLiteral("eventId"))))
                        left.append(event);
                }
                // Replaced only after the loop, because the loop is still walking the old queue.
                queue = left;
                answer = ChannelReply::success(QCborValue(QCborValue::Null));
            }
        }
        // Encoded at once, so a drain answers with the queue as it was when asked. An event
        // appended before the timer fires isn't in that reply.
        const QByteArray bytes = ChannelCodec::encodeReply(answer);
        // The zero timer delivers the reply from the event loop, after send has returned, so a
        // caller really has to wait. The lambda holds copies because both variables are gone by
        // then.
        QTimer::singleShot(0, [reply, bytes] { reply(bytes); });
    }
    void setIncomingHandler(IncomingFn) override {}

    // These methods answer null (served, nothing to say).
    void serve(const QStringList& methods)
    {
        for (const QString& method : methods)
            answers.insert(method, ChannelReply::success(QCborValue(QCborValue::Null)));
    }
    QStringList methods() const
    {
        QStringList names;
        for (const ChannelCall& call : calls)
            names << call.method;
        return names;
    }
    // Joins the ids of all acknowledging calls in order. It doesn't show how many calls there
    // were; a test that cares has to count the methods.
    QStringList acknowledged() const
    {
        QStringList ids;
        for (const ChannelCall& call : calls) {
            if (call.method == QLatin1String("ackPendingEvents")) {
                for (const QCborValue& id : call.arguments.toMap().value(QStringLiteral("eventIds")).toArray())
                    ids << id.toString();
            }
        }
        return ids;
    }
};

// The extra entries go in last, so one that repeats "eventId" or "type" would replace the value
// set here.
QCborMap eventMap(const char* id, const char* type, std::initializer_list<std::pair<const char*, QCborValue>> more = {})
{
    QCborMap map;
    map.insert(QStringLiteral("eventId"), QString::fromLatin1(id));
    map.insert(QStringLiteral("type"), QString::fromLatin1(type));
    for (const auto& [key, value] : more)
        map.insert(QString::fromLatin1(key), value);
    return map;
}

QCborMap credentialMap(const char* id, const char* rpId, const char* userHandle)
{
    QCborMap map;
    map.insert(QStringLiteral("credential_id"), QString::fromLatin1(id));
    map.insert(QStringLiteral("rp_id"), QString::fromLatin1(rpId));
    map.insert(QStringLiteral("userHandle"), QString::fromLatin1(userHandle));
    map.insert(QStringLiteral("userName"), QStringLiteral("eve@example.com"));
    map.insert(QStringLiteral("privateKey"), QStringLiteral("secret-key"));
    return map;
}

// A store behind the merge's saves: new records get the next id, a failing record name fails.
struct FakeStore
{
    // One entry for each save that succeeded, in order, so a record saved twice appears twice, in
    // both of its states.
    QList<TotpRecord> saved;
    // Starts well above the ids the tests give by hand, so an id from 100 up shows that the store
    // assigned it.
    qint64 nextId = 100;
    // Compared with the record's name; while it is empty no save fails.
    QString failing;

    // The returned function keeps a pointer to this store, so the store has to outlive each merge
    // that uses it.
    NativePasskeyBridge::SaveRecord save()
    {
        return [this](TotpRecord record) -> QCoro::Task<TotpRecord> {
            // Thrown before an id is assigned or anything is stored, so a failed save leaves no
            // trace and uses up no id. Inside a coroutine the exception reaches the caller when
            // the task is awaited.
            if (!failing.isEmpty() && record.name() == failing)
                throw std::runtime_error("disk full");
            // An id of 0 means new. The record is returned with its assigned id, and the merge
            // needs that to update the same record for a later event.
            if (record.id() == 0)
                record = record.copyWith({.id = nextId++});
            saved.append(record);
            co_return record;
        };
    }
};

// Three records that should give exactly one passkey and one password entry. The first is active,
// with a secret, one usable passkey and one without a private key. The second has the same to
// offer but is archived, and the third has nothing to fill.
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
    archived = archived.copyWith({.isArchived = true, .passkeys = QList<PasskeyCredential>{full}});
    TotpRecord empty = TestRecordBuilder(3, QStringLiteral("cid"));
    return {withPasskeys, archived, empty};
}
} // namespace

class NativePasskeyBridgeTest : public QObject
{
    Q_OBJECT

private slots:
    // Both settings outlive a test object. A transport left behind would give the next test a
    // provider, and a left-over platform would change its fallback status.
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
        // The counts come from the records passed in, so they are right even though nothing could
        // be sent.
        QCOMPARE(bridge.lastPasskeyCount(), 1);
        QCOMPARE(bridge.lastPasswordCount(), 1);
        const NativePasskeyStatus status = waitForTask(bridge.getStatus());
        QVERIFY(!status.supported && !status.osVersionOk && !status.autofillSupported && !status.romDesync);
        // For an optional, the negation asks whether there is a value at all: the enabled state is
        // unknown here, not known to be off.
        QVERIFY(!status.enabled && !status.autofillEnabled && !status.minOsLabel);
        // With no provider to ask, the status repeats the counts of the last sync.
        QCOMPARE(status.passkeyCount, 1);
        QCOMPARE(status.passwordCount, 1);
        QVERIFY(!waitForTask(bridge.openSystemSettings()));
        int saves = 0;
        // Without a provider there are no events, so the save function must not run even once.
        const int merged = waitForTask(bridge.mergePendingEventsIntoVault(vault(), [&saves](TotpRecord record) -> QCoro::Task<TotpRecord> {
            ++saves;
            co_return record;
        }));
        QCOMPARE(merged, 0);
        QCOMPARE(saves, 0);
    }

    // Without a provider the entries (every key and password) are never gathered: one
    // question whether anybody listens, then counting only.
    void anOpenVaultIsCountedNotSentWithoutAProvider()
    {
        auto channel = std::make_shared<CapturingChannel>();
        MethodChannel::setTransport(channel);
        NativePasskeyBridge bridge;
        waitForTask(bridge.syncVault(QStringLiteral("ann"), true, false, false, false, vault()));
        waitForTask(bridge.syncVault(QStringLiteral("ann"), true, false, false, false, vault()));
        // Two syncs lead to one question: the bridge remembers that nobody answered and doesn't
        // ask again.
        QCOMPARE(channel->methods(), QStringList{QStringLiteral("getStatus")});
        QCOMPARE(bridge.lastPasskeyCount(), 1);
        QCOMPARE(bridge.lastPasswordCount(), 1);
    }

    // A null answer to getStatus is enough to show that somebody listens; only then does the
    // snapshot follow.
    void aProviderGetsTheSnapshotOfTheActiveRecords()
    {
        auto channel = std::make_shared<CapturingChannel>();
        channel->serve({QStringLiteral("getStatus"), QStringLiteral("syncSnapshot")});
        MethodChannel::setTransport(channel);
        NativePasskeyBridge bridge;
        waitForTask(bridge.syncVault(QStringLiteral("ann"), true, true, true, false, vault()));
        QCOMPARE(channel->methods(), (QStringList{QStringLiteral("getStatus"), QStringLiteral("syncSnapshot")}));
        const QCborMap snapshot = channel->calls.last().arguments.toMap();
        QStringList keys;
        for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it)
            keys << it.key().toString();
        // Pins the order of the keys as well as their names.
        QCOMPARE(keys, (QStringList{"passkeys", "passwords", "isAuthenticated", "isOfflineMode", "isVaultEncrypted",
                                    "isVaultLocked", "copyTotpOnFill", "accountLabel"}));
        QVERIFY(snapshot.value(QStringLiteral("isOfflineMode")).isTrue());
        QVERIFY(snapshot.value(QStringLiteral("isVaultEncrypted")).isTrue());
        QVERIFY(snapshot.value(QStringLiteral("isVaultLocked")).isFalse());
        QCOMPARE(snapshot.value(QStringLiteral("accountLabel")).toString(), QStringLiteral("ann"));
        // Only the passkey with a key of the active record; the archived one gives nothing.
        const QCborArray passkeys = snapshot.value(QStringLiteral("passkeys")).toArray();
        QCOMPARE(passkeys.size(), 1);
        const QCborMap entry = passkeys[0].toMap();
        QCOMPARE(entry.value(QStringLiteral("credentialId")).toString(), QStringLiteral("cred-1"));
        QCOMPARE(entry.value(QStringLiteral("privateKey")).toString(), QStringLiteral("pk"));
        // The vault's credentials leave the algorithm unset, so this is the default.
        QCOMPARE(entry.value(QStringLiteral("keyAlgorithm")).toInteger(), -7);
        // The key is sent with a null value rather than left out; a missing key would read as
        // undefined and fail this check.
        QVERIFY(entry.value(QStringLiteral("lastUsedAt")).isNull());
        // Each entry carries the id of its record, which ties a passkey back to the vault.
        QCOMPARE(entry.value(QStringLiteral("recordId")).toInteger(), 1);
        QCOMPARE(entry.value(QStringLiteral("recordTitle")).toString(), QStringLiteral("ann"));
        const QCborArray passwords = snapshot.value(QStringLiteral("passwords")).toArray();
        // The first record counts because of its secret alone, as it has no password. The third
        // has neither and is left out.
        QCOMPARE(passwords.size(), 1);
        QCOMPARE(passwords[0].toMap().value(QStringLiteral("recordId")).toInteger(), 1);
        QCOMPARE(bridge.lastPasskeyCount(), 1);
        QCOMPARE(bridge.lastPasswordCount(), 1);
    }

    // Locking has to get through even when the bridge believes that nobody listens, so that a
    // provider doesn't keep entries from before.
    void aLockedVaultSendsAnEmptySnapshot()
    {
        auto channel = std::make_shared<CapturingChannel>();
        MethodChannel::setTransport(channel);
        NativePasskeyBridge bridge;
        // This sync finds the channel unserved and sends no snapshot, which sets up the stricter
        // case for the next call.
        waitForTask(bridge.syncVault(QStringLiteral("ann"), true, false, false, false, vault()));
        // The full vault is passed again, but with the last flag set, for locked, its records
        // count as nothing and an empty snapshot goes out without another question.
        waitForTask(bridge.syncVault(std::nullopt, true, false, true, true, vault()));
        QCOMPARE(bridge.lastPasskeyCount(), 0);
        QCOMPARE(bridge.lastPasswordCount(), 0);
        QCOMPARE(channel->methods(), (QStringList{QStringLiteral("getStatus"), QStringLiteral("syncSnapshot")}));
        const QCborMap snapshot = channel->calls.last().arguments.toMap();
        QCOMPARE(snapshot.value(QStringLiteral("passkeys")).toArray().size(), 0);
        QCOMPARE(snapshot.value(QStringLiteral("passwords")).toArray().size(), 0);
        QVERIFY(snapshot.value(QStringLiteral("isVaultLocked")).isTrue());
        QVERIFY(snapshot.value(QStringLiteral("copyTotpOnFill")).isTrue());
        QCOMPARE(snapshot.value(QStringLiteral("accountLabel")).toString(), QString());
    }

    void readsTheProviderStatus()
    {
        auto channel = std::make_shared<CapturingChannel>();
        MethodChannel::setTransport(channel);
        // Several values have the wrong type, to show how strictly each field is read: flags take
        // only real booleans, while counts and the label convert.
        QCborMap map;
        map.insert(QStringLiteral("supported"), true);
        map.insert(QStringLiteral("osVersionOk"), QStringLiteral("true"));
        map.insert(QStringLiteral("enabled"), false);
        map.insert(QStringLiteral("autofillEnabled"), 1);
        map.insert(QStringLiteral("passkeyCount"), 4.9);
        map.insert(QStringLiteral("minOsLabel"), 14);
        channel->answers.insert(QStringLiteral("getStatus"), ChannelReply::success(map));
        channel->answers.insert(QStringLiteral("openSystemSettings"), ChannelReply::success(true));
        NativePasskeyBridge bridge;
        const NativePasskeyStatus status = waitForTask(bridge.getStatus());
        QVERIFY(status.supported);
        // The text "true" isn't the boolean true, so the flag stays off.
        QVERIFY(!status.osVersionOk);
        QCOMPARE(status.enabled, std::optional<bool>(false));
        QVERIFY(!status.autofillEnabled);
        QVERIFY(status.autofillSupported); // follows "supported" when absent
        // A fraction is cut off, not rounded: 4.9 gives 4.
        QCOMPARE(status.passkeyCount, 4);
        QCOMPARE(status.passwordCount, 0);
        // A number is turned into text for the label.
        QCOMPARE(status.minOsLabel, std::optional<QString>(QStringLiteral("14")));
        QVERIFY(waitForTask(bridge.openSystemSettings()));

        // An error reply is treated like a missing provider: the status comes from the platform,
        // which is why the operating system is set to Android next.
        channel->answers.insert(QStringLiteral("getStatus"), ChannelReply::error(QStringLiteral("E"), QStringLiteral("x")));
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        const NativePasskeyStatus fallback = waitForTask(bridge.getStatus());
        QVERIFY(fallback.supported && fallback.autofillSupported);
        QCOMPARE(fallback.minOsLabel, std::optional<QString>(QStringLiteral("Android 14")));
    }

    void readsEventMaps()
    {
        using Event = NativePasskeyPendingEvent;
        // An event needs an id that isn't blank, or it could never be acknowledged, and a type the
        // bridge knows. The third map has an id but an unknown type.
        QVERIFY(!Event::fromMap(eventMap("", "created")));
        QVERIFY(!Event::fromMap(eventMap(" ", "used")));
        QVERIFY(!Event::fromMap(eventMap("e1", "deleted")));

        // The id and the type are trimmed and a blank party name becomes no name. The password
        // keeps its outer spaces, since they may belong to it.
        const auto created = Event::fromMap(eventMap(" e1 ", " created ", {{"credential", credentialMap("c1", "example.com", "u1")},
                                                                       {"rpName", QStringLiteral("  ")},
                                                                       {"password", QStringLiteral(" pw ")}}));
        QVERIFY(created);
        QCOMPARE(created->eventId, QStringLiteral("e1"));
        QCOMPARE(created->type, QStringLiteral("created"));
        QVERIFY(created->credential);
        QCOMPARE(created->credential->rpId, QStringLiteral("example.com"));
        // The event gave no credential id of its own, so it is taken from the credential.
        QCOMPARE(created->credentialId, std::optional<QString>(QStringLiteral("c1")));
        QVERIFY(!created->rpName);
        QCOMPARE(created->password, std::optional<QString>(QStringLiteral(" pw ")));
        // No time was sent, so the current one is filled in.
        QVERIFY(!created->timestamp.isEmpty());
        QVERIFY(QDateTime::fromString(created->timestamp, Qt::ISODateWithMs).isValid());

        // A credential without an id is no credential.
        QCborMap noId = credentialMap("", "example.com", "u1");
        // The event itself is still valid; it just arrives without a credential, and the merge
        // then leaves it queued.
        QVERIFY(!Event::fromMap(eventMap("e2", "created", {{"credential", noId}}))->credential);

        // Numbers lose their fraction, so 7.9 gives 7. Text is trimmed and may be signed or
        // hexadecimal: "0x2A" is 2 * 16 + 10 = 42. Anything else gives no id rather than 0, which
        // elsewhere means a new record.
        const QList<std::pair<QCborValue, std::optional<qint64>>> ids{
            {QCborValue(42), 42}, {QCborValue(7.9), 7}, {QCborValue(QStringLiteral(" 42 ")), 42},
            {QCborValue(QStringLiteral("0x2A")), 42}, {QCborValue(QStringLiteral("-5")), -5},
            {QCborValue(QStringLiteral("abc")), std::nullopt}, {QCborValue(QStringLiteral("")), std::nullopt},
            {QCborValue(QCborValue::Null), std::nullopt}};
        for (const auto& [value, expected] : ids)
            QCOMPARE(Event::fromMap(eventMap("e3", "app_binding_added", {{"recordId", value}}))->recordId, expected);

        // A time given as text is kept trimmed; a blank or a number is no time: now instead.
        QCOMPARE(Event::fromMap(eventMap("e4", "used", {{"timestamp", QStringLiteral(" 2026-01-02T03:04:05Z ")}}))->timestamp,
                 QStringLiteral("2026-01-02T03:04:05Z"));
        for (const QCborValue& value : {QCborValue(QStringLiteral("  ")), QCborValue(qint64(1767323045000))}) {
            const QString timestamp = Event::fromMap(eventMap("e4", "used", {{"timestamp", value}}))->timestamp;
            QVERIFY2(QDateTime::fromString(timestamp, Qt::ISODateWithMs).isValid(), qPrintable(timestamp));
        }
    }

    void findsTheRecordANewPasskeyBelongsTo_data()
    {
        QTest::addColumn<QString>("rpId");
        QTest::addColumn<QString>("rpName");
        QTest::addColumn<int>("index");
        // The id is trimmed and lower-cased before it is compared with the passkeys a record
        // already has.
        QTest::newRow("a passkey of that party") << " Login.Example.COM " << "" << 1;
        QTest::newRow("the website's host") << "shop.example" << "" << 2;
        QTest::newRow("a subdomain of the party") << "example.net" << "" << 3;
        // No passkey or website fits "nothing.example", so the trimmed name is compared with the
        // issuers, ignoring case: " Bank " meets "bank".
        QTest::newRow("the display name") << "nothing.example" << " Bank " << 4;
        // The part before the first dot, "acme", is compared with record names ignoring case and
        // finds "Acme".
        QTest::newRow("the first label, 3+ characters") << "acme.io" << "" << 5;
        // A record named "go" does exist, but a label this short would match by accident too
        // easily.
        QTest::newRow("a first label of 2 never") << "go.io" << "" << -1;
        QTest::newRow("archived never") << "archived.example" << "" << -1;
        // The name alone would find the record at index 4, and the last record has a passkey with
        // an empty party. Neither may match when the relying party is blank.
        QTest::newRow("no relying party never") << " " << "Bank" << -1;
    }
    void findsTheRecordANewPasskeyBelongsTo()
    {
        QFETCH(QString, rpId);
        QFETCH(QString, rpName);
        QFETCH(int, index);
        // Positions are one less than the ids here. The archived record comes first, so a search
        // that forgot to skip it would find index 0.
        const QList<TotpRecord> records{
            TestRecordBuilder(1, QStringLiteral("old")).website(QStringLiteral("https://archived.example")).archived(),
            TestRecordBuilder(2, QStringLiteral("a")).passkey(QStringLiteral("p"), QStringLiteral("login.example.com")),
            TestRecordBuilder(3, QStringLiteral("b")).website(QStringLiteral("shop.example/login")),
            TestRecordBuilder(4, QStringLiteral("c")).website(QStringLiteral("https://www.example.net")),
            TestRecordBuilder(5, QStringLiteral("d")).issuer(QStringLiteral("bank")),
            TestRecordBuilder(6, QStringLiteral("Acme")),
            TestRecordBuilder(7, QStringLiteral("go")),
            TestRecordBuilder(8, QStringLiteral("z")).passkey(QStringLiteral("q"), QString()),
        };
        PasskeyCredential credential;
        credential.credentialId = QStringLiteral("new");
        credential.rpId = rpId;
        QCOMPARE(NativePasskeyBridge::_findTargetRecordIndex(
                     records, credential, rpName.isEmpty() ? std::nullopt : std::optional(rpName)),
                 qsizetype(index));
    }

    // A record made for a new passkey is issued by the event's party name, else the passkey's
    // own, else its relying party; by nobody when all are blank.
    void aNewPasskeyRecordNamesItsParty_data()
    {
        QTest::addColumn<QString>("eventName");
        QTest::addColumn<QString>("credentialName");
        QTest::addColumn<QString>("rpId");
        QTest::addColumn<QString>("issuer");
        QTest::newRow("the event's name") << "Shop" << "Shop Inc" << "shop.example" << "Shop";
        QTest::newRow("the passkey's name") << "" << " Shop Inc " << "shop.example" << "Shop Inc";
        QTest::newRow("the relying party") << "" << "" << "shop.example" << "shop.example";
        QTest::newRow("nobody") << " " << " " << "" << "";
    }
    void aNewPasskeyRecordNamesItsParty()
    {
        QFETCH(QString, eventName);
        QFETCH(QString, credentialName);
        QFETCH(QString, rpId);
        QFETCH(QString, issuer);
        // The party is overwritten just below with the row's value; insert replaces the entry
        // already there.
        QCborMap credential = credentialMap("c-new", "", "u1");
        credential.insert(QStringLiteral("rp_id"), rpId);
        // Left out entirely when empty, so those rows cover a credential without a name, while the
        // last row covers a blank one.
        if (!credentialName.isEmpty())
            credential.insert(QStringLiteral("rp_name"), credentialName);
        auto channel = std::make_shared<CapturingChannel>();
        channel->queue = QCborArray{eventMap("made", "created", {{"credential", credential}, {"rpName", eventName}})};
        MethodChannel::setTransport(channel);
        FakeStore store;
        NativePasskeyBridge bridge;
        // The only record has no passkey, website or name in common with the new credential, so
        // the merge has to make a record.
        QCOMPARE(waitForTask(bridge.mergePendingEventsIntoVault({TestRecordBuilder(1, QStringLiteral("ann"))}, store.save())), 1);
        QCOMPARE(store.saved.size(), 1);
        QCOMPARE(store.saved[0].id(), 100);
        QCOMPARE(store.saved[0].issuer(), issuer.isEmpty() ? std::nullopt : std::optional(issuer));
    }

    // On the fake provider: a passkey created for a known site joins its record, replacing the
    // one of the same user; then its use in the same drain updates that record, not a copy.
    void createdThenUsedInOneDrain()
    {
        auto channel = std::make_shared<CapturingChannel>();
        // The drain is answered from the table in this test, not from a live queue, so the
        // acknowledgement needs an answer of its own.
        channel->serve({QStringLiteral("ackPendingEvents")});
        QCborArray events;
        // The new passkey has the same party and user as "c-old", so it replaces that one.
        // "c-other" belongs to another user and stays.
        events.append(eventMap("e1", "created", {{"credential", credentialMap("c-new", "example.com", "u1")}}));
        events.append(eventMap("e2", "used", {{"credentialId", QStringLiteral("c-new")},
                                           {"timestamp", QStringLiteral("2026-01-02T03:04:05Z")}}));
        events.append(eventMap("e3", "created", {{"credential", credentialMap("c-2", "fresh.example", "u9")},
                                              {"rpName", QStringLiteral("Fresh")}}));
        events.append(eventMap("e4", "used", {{"credentialId", QStringLiteral("c-2")}}));
        events.append(eventMap("e5", "created", {{"credential", credentialMap("c-3", "", "u3")}}));
        channel->answers.insert(QStringLiteral("drainPendingEvents"), ChannelReply::success(events));
        MethodChannel::setTransport(channel);

        const QList<TotpRecord> records{TestRecordBuilder(1, QStringLiteral("ann"))
                                            .website(QStringLiteral("https://example.com"))
                                            .passkey(QStringLiteral("c-old"), QStringLiteral("example.com"), QStringLiteral("u1"))
                                            .passkey(QStringLiteral("c-other"), QStringLiteral("example.com"), QStringLiteral("u2"))};
        FakeStore store;
        NativePasskeyBridge bridge;
        QCOMPARE(waitForTask(bridge.mergePendingEventsIntoVault(records, store.save())), 5);
        // Each applied event is saved on its own: index 0 is the state after e1, index 1 after e2,
        // and so on.
        QCOMPARE(store.saved.size(), 5);
        const TotpRecord& joined = store.saved[1];
        QCOMPARE(joined.id(), 1);
        QCOMPARE(joined.websiteUrl(), std::optional<QString>(QStringLiteral("https://example.com")));
        QStringList ids;
        for (const PasskeyCredential& passkey : joined.passkeys())
            ids << passkey.credentialId;
        // The replaced passkey is gone and the new one stands at the end, not in the old one's
        // place.
        QCOMPARE(ids, (QStringList{QStringLiteral("c-other"), QStringLiteral("c-new")}));
        QCOMPARE(joined.passkeys().last().lastUsedAt, std::optional<QString>(QStringLiteral("2026-01-02T03:04:05Z")));
        QVERIFY(!joined.passkeys().first().lastUsedAt);

        // A new record for an unknown site, used right after: the stored one (id 100) changes.
        const TotpRecord& made = store.saved[2];
        QCOMPARE(made.id(), 100);
        QCOMPARE(made.name(), QStringLiteral("eve@example.com"));
        QCOMPARE(made.issuer(), std::optional<QString>(QStringLiteral("Fresh")));
        QCOMPARE(made.websiteUrl(), std::optional<QString>(QStringLiteral("https://fresh.example")));
        QCOMPARE(store.saved[3].id(), 100);
        QVERIFY(store.saved[3].passkeys().first().lastUsedAt);
        // Without a relying party or a site there is no address to give it.
        QCOMPARE(store.saved[4].id(), 101);
        QVERIFY(!store.saved[4].websiteUrl());
        QCOMPARE(channel->acknowledged(), (QStringList{"e1", "e2", "e3", "e4", "e5"}));
        // The five ids go out together in one call, once the drained events have been worked
        // through.
        QCOMPARE(channel->methods().count(QStringLiteral("ackPendingEvents")), 1);
    }

    // A failed save keeps its event queued; events lacking what they need stay queued;
    // events with nothing left to do are acknowledged without counting; malformed ones dropped.
    void onlyWhatWasAppliedOrHadNothingToDoIsAcknowledged()
    {
        auto channel = std::make_shared<CapturingChannel>();
        channel->serve({QStringLiteral("ackPendingEvents")});
        QCborArray events;
        // The site matches no record, so a new one named "broken" would be made, and that is the
        // name the store refuses.
        events.append(eventMap("fail", "password_saved", {{"password", QStringLiteral("pw")},
                                                       {"username", QStringLiteral("broken")},
                                                       {"websiteUrl", QStringLiteral("nowhere.example")}}));
        // No record has this passkey and no creation for it is waiting, so there is nothing left
        // to do.
        events.append(eventMap("gone", "used", {{"credentialId", QStringLiteral("nobody-has-it")}}));
        // Without a credential there is nothing to create, so the event is neither applied nor
        // acknowledged.
        events.append(eventMap("bare", "created"));
        events.append(eventMap("noid", "app_binding_added", {{"recordId", QStringLiteral("abc")},
                                                          {"androidPackage", QStringLiteral("com.a")}}));
        // The record already has this binding, so no save is needed, yet the event is finished.
        events.append(eventMap("bound", "app_binding_added", {{"recordId", 1}, {"androidPackage", QStringLiteral("com.a")}}));
        // The id arrives as text and the package in mixed case; both are normalised before the
        // binding is added.
        events.append(eventMap("bind", "app_binding_added", {{"recordId", QStringLiteral("1")},
                                                          {"androidPackage", QStringLiteral("Com.B")}}));
        events.append(eventMap("pw", "password_saved", {{"password", QStringLiteral("new pw")},
                                                     {"websiteUrl", QStringLiteral("https://www.example.com")}}));
        // This entry and the next have no usable id, so they can't be acknowledged and are
        // skipped.
        events.append(QStringLiteral("not a map"));
        events.append(eventMap("", "used"));
        channel->answers.insert(QStringLiteral("drainPendingEvents"), ChannelReply::success(events));
        MethodChannel::setTransport(channel);

        const QList<TotpRecord> records{TestRecordBuilder(1, QStringLiteral("ann"))
                                            .website(QStringLiteral("example.com"))
                                            .password(QStringLiteral("old pw"))
                                            .urlField(QStringLiteral("app"), QStringLiteral("androidapp://com.a"))};
        FakeStore store;
        store.failing = QStringLiteral("broken");
        NativePasskeyBridge bridge;
        // Only "bind" and "pw" changed a record. "gone" and "bound" are acknowledged without being
        // counted.
        QCOMPARE(waitForTask(bridge.mergePendingEventsIntoVault(records, store.save())), 2);
        QCOMPARE(channel->acknowledged(), (QStringList{"gone", "bound", "bind", "pw"}));
        QCOMPARE(store.saved.size(), 2);
        // The second save builds on the result of the first, not on the list passed in; otherwise
        // com.b would be lost again.
        QCOMPARE(NativeAutofillPayloadBuilder::extractAndroidPackages(store.saved[1]),
                 (QStringList{QStringLiteral("com.a"), QStringLiteral("com.b")}));
        // The password joined the record bound a moment before, keeping that binding.
        QCOMPARE(store.saved[1].password(), std::optional<QString>(QStringLiteral("new pw")));
        QCOMPARE(store.saved[1].id(), 1);

        // Nothing to drain: nothing acknowledged.
        channel->calls.clear();
        // An empty queue ends the merge right after the drain, so no empty acknowledgement goes
        // out.
        channel->answers.insert(QStringLiteral("drainPendingEvents"), ChannelReply::success(QCborArray()));
        QCOMPARE(waitForTask(bridge.mergePendingEventsIntoVault(records, store.save())), 0);
        QCOMPARE(channel->methods(), QStringList{QStringLiteral("drainPendingEvents")});
    }

    // The use of a passkey whose creation failed to save waits with it: the next drain
    // creates the passkey and then gives it its last use.
    void aUseWaitsForItsUnsavedCreation()
    {
        auto channel = std::make_shared<CapturingChannel>();
        channel->queue = QCborArray{
            eventMap("made", "created", {{"credential", credentialMap("c-new", "fresh.example", "u1")}}),
            eventMap("used", "used", {{"credentialId", QStringLiteral("c-new")},
                                      {"timestamp", QStringLiteral("2026-01-02T03:04:05Z")}}),
            eventMap("other", "used", {{"credentialId", QStringLiteral("c-old")}}),
        };
        MethodChannel::setTransport(channel);
        const QList<TotpRecord> records{TestRecordBuilder(1, QStringLiteral("ann"))
                                            .passkey(QStringLiteral("c-old"), QStringLiteral("example.com"))};
        FakeStore store;
        // A record made from this credential is named after its user, so refusing that name makes
        // the creation fail.
        store.failing = QStringLiteral("eve@example.com");
        NativePasskeyBridge bridge;
        // Only the use of "c-old" is applied. No record has "c-new" either, but because its
        // creation failed in this drain, its use isn't treated as finished.
        QCOMPARE(waitForTask(bridge.mergePendingEventsIntoVault(records, store.save())), 1);
        QCOMPARE(channel->acknowledged(), QStringList{QStringLiteral("other")});

        store.failing.clear();
        store.saved.clear();
        // The provider still holds the two events that weren't acknowledged, in their old order,
        // so the passkey exists by the time its use is applied.
        QCOMPARE(waitForTask(bridge.mergePendingEventsIntoVault(records, store.save())), 2);
        QCOMPARE(store.saved.size(), 2);
        // The failed attempt used up no id, so the first successful save still gets 100, and the
        // use is saved to that same record.
        QCOMPARE(store.saved.last().id(), 100);
        QCOMPARE(store.saved.last().passkeys().first().lastUsedAt,
                 std::optional<QString>(QStringLiteral("2026-01-02T03:04:05Z")));
        QVERIFY(channel->queue->isEmpty());
    }

    // Merges start from several places; one that starts while another waits on the provider
    // must not apply the same queued event again, and what arrived meanwhile is merged too.
    void overlappingMergesApplyEachEventOnce()
    {
        auto channel = std::make_shared<CapturingChannel>();
        channel->queue = QCborArray{
            eventMap("made", "created", {{"credential", credentialMap("c-new", "fresh.example", "u1")}})};
        MethodChannel::setTransport(channel);
        FakeStore store;
        NativePasskeyBridge bridge;
        // The task runs up to its first wait when it is created, so the drain has been sent and
        // answered with one event before the next line runs.
        auto first = bridge.mergePendingEventsIntoVault({}, store.save());
        // Too late for the reply already on its way, so only a further drain can bring this event
        // in.
        channel->queue->append(eventMap("later", "used", {{"credentialId", QStringLiteral("c-new")},
                                                          {"timestamp", QStringLiteral("2026-01-02T03:04:05Z")}}));
        // Finds a merge in progress and leaves the work to it, so its own result is 0.
        auto second = bridge.mergePendingEventsIntoVault({}, store.save());
        QCOMPARE(waitForTask(std::move(second)), 0);
        // The first merge drains again before it ends and so counts both events. The tasks are
        // moved because they can't be copied.
        QCOMPARE(waitForTask(std::move(first)), 2);
        QCOMPARE(store.saved.size(), 2);
        QCOMPARE(store.saved[0].id(), 100);
        // The same id twice means that the use updated the stored record. A second application of
        // the creation would have made a record with id 101.
        QCOMPARE(store.saved[1].id(), 100);
        QCOMPARE(store.saved[1].passkeys().size(), 1);
        QCOMPARE(store.saved[1].passkeys().first().lastUsedAt,
                 std::optional<QString>(QStringLiteral("2026-01-02T03:04:05Z")));
        QVERIFY(channel->queue->isEmpty());

        // Once it ended, the next merge drains for itself.
        channel->queue->append(eventMap("again", "used", {{"credentialId", QStringLiteral("c-new")}}));
        // The result of 1 shows that the mark of a running merge was cleared when the first one
        // ended; otherwise this call would return 0 like the second.
        QCOMPARE(waitForTask(bridge.mergePendingEventsIntoVault(store.saved, store.save())), 1);
    }
};

// Starts the tests with an event loop but no user interface; the loop is needed for the zero
// timers behind the fake provider's replies.
QTEST_GUILESS_MAIN(NativePasskeyBridgeTest)
#include "native_passkey_bridge_test.moc"
