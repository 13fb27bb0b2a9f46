#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/account/ai_push_token_coordinator.h"
#include "core/services/ai_auth/ai_local_notification_service.h"
#include "core/services/bridges/method_channel.h"
#include "core/services/bridges/native_passkey_bridge.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/vault/vault_row_cipher.h"
#include "core/utils/platform_utils.h"
#include "features/session/session_controller.h"
#include "support/fake_credential_store.h"
#include "support/fake_device_host.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"
#include "support/test_record_builder.h"

#include <QCborMap>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString syncedUserKey = QStringLiteral("last_synced_user_id");
const QString identifierKey = QStringLiteral("last_login_identifier");
const QString secretA = QStringLiteral("JBSWY3DPEHPK3PXP");

// Notes whether the client still held its token when the push token was given back: the
// server must hear of it before the session ends.
class RecordingPushTokens : public AiPushTokenCoordinator
{
public:
    QCoro::Task<void> unregisterCurrentToken(std::shared_ptr<ApiClient> apiClient) override
    {
        tokenHeldAtUnregister.append(apiClient->authToken().has_value());
        co_return;
    }
    QList<bool> tokenHeldAtUnregister;
};

// Lets a session finish what it started in the background before it goes: a sync still
// running would otherwise resume into the destroyed session during the next test.
struct SettleThenDelete
{
    void operator()(SessionController* session) const
    {
        if (!QTest::qWaitFor([session] { return !session->hasWorkInFlight(); }, 10000))
            qWarning("The session was still busy after 10 s; destroyed anyway");
        delete session;
    }
};
using SessionPtr = std::unique_ptr<SessionController, SettleThenDelete>;

class CountingPasskeyBridge : public NativePasskeyBridge
{
public:
    void clearNativeStore() override { ++clears; }
    int clears = 0;
};
}

// Sign-in hand-over, log-out, clearing local data and account deletion, over a real store
// (LMDB in a temporary folder) and the fake server.
class SessionAccountOperationsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<FakeServer> _server;
    RecordingPushTokens _pushTokens;
    CountingPasskeyBridge _passkeys;
    std::unique_ptr<UnifiedRealtimeClient> _realtime;
    AppStorageOptions _storageOptions;
    // The installation's stored token; survives a restart.
    std::shared_ptr<FakeCredentialStore> _credentials;
    qint64 _alice = 0;
    qint64 _bob = 0;
    qint64 _aliceRecordId = 0;

    SessionPtr makeController()
    {
        SessionController::Services services;
        services.aiPushTokens = &_pushTokens;
        services.passkeyBridge = &_passkeys;
        services.realtime = _realtime.get();
        return SessionPtr(new SessionController(_server->createClient(_credentials), services));
    }

    // A new run of the app over what the last one left on disk.
    SessionPtr restart()
    {
        VaultKeyManager::instance().lock();
        LocalDeviceKeyService::instance().resetCache();
        TestAppStorage::useFreshMemory();
        AppStorage::initializeSync(_storageOptions);
        SessionBootstrapOptions options;
        options.api = _server->clientOptions(_credentials);
        options.services.aiPushTokens = &_pushTokens;
        options.services.passkeyBridge = &_passkeys;
        options.services.realtime = _realtime.get();
        return SessionPtr(waitForTask(SessionController::bootstrap(options)).release());
    }

    static LocalVaultRepository local() { return LocalVaultRepository(AppStorage::instance()); }
    static qint64 cursor() { return waitForTask(MmkvVaultRowStore(AppStorage::instance()).readSyncCursor()); }
    static int storedRowCount() { return int(waitForTask(MmkvVaultRowStore(AppStorage::instance()).getAllRows()).size()); }

    // Names of the server's records of Alice that hold something.
    QStringList serverNames() const
    {
        QStringList names;
        for (const Json& record : _server->state().records(_alice)) {
            const QString name = QString::fromStdString(record.value("name", std::string())).trimmed();
            if (!name.isEmpty())
                names.append(name);
        }
        names.sort();
        return names;
    }

    // A record kept on this device only (a pending create).
    static void addLocalRecord(SessionController& session, const QString& name)
    {
        const TotpRecord record = TestRecordBuilder(0, name).secret(QStringLiteral("GEZDGNBVGY3TQOJQ"));
        waitForTask(session.syncCoordinator().saveLocalAndPush(record, false, false));
    }

    // A record of another account that synchronised here before, as its vault holds it: a
    // readable row under a server id with no change waiting.
    static void addRecordOf(SessionController& session, qint64 owner, const QString& name)
    {
        const SecretBytes deviceKey = waitForTask(LocalDeviceKeyService::instance().getOrCreateKey());
        const TotpRecord record = TestRecordBuilder(4242, name).secret(QStringLiteral("GEZDGNBVGY3TQOJQ"));
        VaultLocalRowOptions options;
        options.syncVersion = 1;
        options.baseSyncVersion = 1;
        options.owner = owner;
        waitForTask(session.syncCoordinator().rows().putRow(
            *VaultKeyManager::instance().encryptLocalRow(record, deviceKey, false, options)));
        waitForTask(session.syncCoordinator().loadFromLocalStore(false));
    }

    void signIn(SessionController& session)
    {
        waitForTask(session.login(QStringLiteral("alice"), QStringLiteral("alice-pw")));
        QVERIFY(session.user());
    }

private slots:
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void init()
    {
        TestAppStorage::useFreshMemory();
        AppStorageOptions options;
        const QString folder = _dir.filePath(QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral("-")
                                             + QString::fromLatin1(QTest::currentTestFunction())
                                             + QString::fromLatin1(QTest::currentDataTag()));
        options.applicationSupportFolder = folder;
        options.mappedStoreFolder = folder + QStringLiteral("/kvstore");
        AppStorage::initializeSync(options);
        _storageOptions = options;
        _credentials = std::make_shared<FakeCredentialStore>();
        QVERIFY(AppStorage::usesMappedStore());
        FakeDeviceHost::install();
        LocalDeviceKeyService::instance().resetCache();
        VaultKeyManager::instance().lock();
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _pushTokens.tokenHeldAtUnregister.clear();
        _passkeys.clears = 0;

        _realtime = std::make_unique<UnifiedRealtimeClient>();
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        FakeServerState& state = _server->state();
        _alice = state.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw"), QStringLiteral("13800000001"));
        _bob = state.addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"));
        const Json created = state.createRecord(
            _alice, TotpRecord(TestRecordBuilder(0, QStringLiteral("Alice Mail")).secret(secretA)).toCreatePayload());
        _aliceRecordId = JsonReader::parseId(created["id"]);
        state.createRecord(
            _alice,
            TotpRecord(TestRecordBuilder(0, QStringLiteral("Alice Bank")).password(QStringLiteral("pw"))).toCreatePayload());
        // Holds nothing, so it never reaches the store nor the count.
        state.createRecord(_alice, Json{{"name", " "}});
    }

    void cleanup()
    {
        _realtime.reset();
        _server.reset();
        VaultKeyManager::instance().lock();
        FakeDeviceHost::uninstall();
        AppLocaleState::setOverrideLocale(std::nullopt);
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        TestAppStorage::useFreshMemory();
    }

    // Who the store belonged to before, whether it holds records, and what the user answers
    // (-1: no question can be asked, 0: new account only, 1: merge, 2: cancel). The device
    // also holds a pending deletion of "Alice Mail": its own when the store was Alice's (or
    // nobody's), the previous account's otherwise, which must never reach Alice's vault.
    void accountSwitch_data()
    {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<bool>("localRecords");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QStringList>("names"); // afterwards, on the device and on the server
        QTest::addColumn<QString>("message");

        const QString mail = QStringLiteral("Alice Mail");
        const QString bank = QStringLiteral("Alice Bank");
        const QString device = QStringLiteral("Device Only");
        QTest::newRow("first sign-in on the device") << "none" << true << 0 << false << QStringList{bank, device} << QString();
        QTest::newRow("same account") << "same" << true << 0 << false << QStringList{bank, device} << QString();
        QTest::newRow("other account, no local records") << "other" << false << 0 << false << QStringList{bank, mail}
                                                         << QString();
        QTest::newRow("other account, nobody to ask") << "other" << true << -1 << false
                                                      << QStringList{bank, mail, device} << QString();
        QTest::newRow("other account, merge") << "other" << true << 1 << true << QStringList{bank, mail, device}
                                              << QString();
        QTest::newRow("other account, new account only")
            << "other" << true << 0 << true << QStringList{bank, mail}
            << QStringLiteral("Loaded new account cloud data (2 tokens)");
        // Cancelled: the device stays as it was, the server too.
        QTest::newRow("other account, cancel") << "other" << true << 2 << true << QStringList{device} << QString();
    }
    void accountSwitch()
    {
        QFETCH(QString, previous);
        QFETCH(bool, localRecords);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(QStringList, names);
        QFETCH(QString, message);

        auto session = makeController();
        // The record is made signed out after the same account's session (the device's own), or
        // is the other account's as its vault holds it.
        if (previous == QLatin1String("same"))
            AppStorage::instance().setIntSync(syncedUserKey, _alice);
        else if (previous == QLatin1String("other"))
            AppStorage::instance().setIntSync(syncedUserKey, _bob);
        if (localRecords && previous == QLatin1String("other"))
            addRecordOf(*session, _bob, QStringLiteral("Device Only"));
        else if (localRecords)
            addLocalRecord(*session, QStringLiteral("Device Only"));
        LocalVaultRepository repository = local();
        waitForTask(repository.addPendingDeletedId(_aliceRecordId));
        waitForTask(repository.saveSyncedServerIds({4242, _aliceRecordId}));
        waitForTask(MmkvVaultRowStore(AppStorage::instance()).saveSyncCursor(55));
        const int rowsBefore = storedRowCount();

        int questions = 0;
        SessionController::ConfirmSwitch confirm;
        if (answer >= 0) {
            confirm = [&questions, answer]() -> QCoro::Task<std::optional<bool>> {
                ++questions;
                if (answer == 2)
                    co_return std::nullopt;
                co_return answer == 1;
            };
        }

        // Every message shown: an automatic sync that finds nothing new may clear the hand-over's
        // message soon after, on a slow machine before login() returns here.
        QStringList messages;
        connect(session.get(), &SessionController::changed, this, [&messages, s = session.get()] {
            const QString shown = s->syncMessage().value_or(QString());
            if (!shown.isEmpty() && (messages.isEmpty() || messages.last() != shown))
                messages << shown;
        });
        waitForTask(session->login(QStringLiteral("  alice "), QStringLiteral("alice-pw"), confirm));

        QCOMPARE(questions, asked ? 1 : 0);
        QVERIFY(!session->isBusy());
        QVERIFY(!session->errorMessage());
        QCOMPARE(session->lastIdentifier(), QStringLiteral("alice"));
        QCOMPARE(sortedNamesOf(session->records()), names);
        if (!message.isEmpty())
            QVERIFY2(messages.join(QLatin1Char('\n')).contains(message), qPrintable(messages.join(QLatin1Char('|'))));

        if (answer == 2) {
            // Signed out on both sides; the previous account's bookkeeping is all still there.
            QVERIFY(!session->user());
            QVERIFY(!session->apiClient()->authToken());
            QVERIFY(_server->state().tokensOf(_alice).isEmpty());
            QCOMPARE(_realtime->refCount(), 0);
            QVERIFY(!waitForTask(repository.readUser()));
            QCOMPARE(waitForTask(repository.readPendingDeletedIds()), QList<qint64>{_aliceRecordId});
            QCOMPARE(waitForTask(repository.readSyncedServerIds()), (QList<qint64>{4242, _aliceRecordId}));
            QCOMPARE(cursor(), 55);
            QCOMPARE(storedRowCount(), rowsBefore);
            QCOMPARE(serverNames(), (QStringList{QStringLiteral("Alice Bank"), QStringLiteral("Alice Mail")}));
            QCOMPARE(AppStorage::instance().getIntSync(syncedUserKey), std::optional<std::int64_t>(_bob));
            QVERIFY(!AppStorage::instance().getStringSync(identifierKey));
            return;
        }

        QCOMPARE(session->user().value_or(AuthUser()).id, _alice);
        QVERIFY(!session->isOffline());
        QCOMPARE(_realtime->refCount(), 1);
        QCOMPARE(waitForTask(repository.readUser()).value_or(AuthUser()).id, _alice);
        QCOMPARE(AppStorage::instance().getIntSync(syncedUserKey), std::optional<std::int64_t>(_alice));
        QCOMPARE(AppStorage::instance().getStringSync(identifierKey), std::optional<QString>(QStringLiteral("alice")));
        // Records merged into the account are created there by the merge's push.
        QCOMPARE(serverNames(), names);
        QVERIFY(waitForTask(repository.readPendingDeletedIds()).isEmpty());
        // The store holds exactly the records in memory, clean, under the vault's version: the
        // other account's copy of what its vault holds, chosen away, goes.
        const bool keptForBob = false;
        QCOMPARE(storedRowCount(), int(names.size()) + (keptForBob ? 1 : 0));
        QCOMPARE(session->keptForOtherAccountsCount(), keptForBob ? 1 : 0);
        QCOMPARE(session->pendingSyncCount(), 0);
        QList<qint64> ids;
        for (const TotpRecord& record : session->records())
            ids.append(record.id());
        QList<qint64> synced = waitForTask(repository.readSyncedServerIds());
        std::sort(ids.begin(), ids.end());
        std::sort(synced.begin(), synced.end());
        QCOMPARE(synced, ids);
        // The position is at most the version the sign-in read: its own uploads came later and
        // the next sync reads them again, changing nothing.
        const qint64 vaultVersion = _server->state().user(_alice)->vault.version;
        QVERIFY2(cursor() >= 1 && cursor() <= vaultVersion, qPrintable(QString::number(cursor())));
        waitForTask(session->refreshRecords());
        QCOMPARE(cursor(), vaultVersion);
        QCOMPARE(sortedNamesOf(session->records()), names);
        QCOMPARE(storedRowCount(), int(names.size()) + (keptForBob ? 1 : 0));
    }

    // The event stream opens early in the sign-in and its ready event asks for a sync while
    // the hand-over is still under way. Here that sync reads the pending rows after the merge
    // has created the device's record on the server but before the merged list is stored: it
    // must not create the record a second time.
    void syncAskedDuringHandOverWaitsForIt()
    {
        auto session = makeController();
        addLocalRecord(*session, QStringLiteral("Device Only"));
        FakeFault slowUser;
        slowUser.delayMs = 150;
        slowUser.times = 1;
        _server->addFault("GET", QStringLiteral("/api/auth/me"), slowUser);
        FakeFault slowCheck;
        slowCheck.delayMs = 600;
        slowCheck.times = 1;
        _server->addFault("GET", QStringLiteral("/api/totp/sync-check"), slowCheck);

        signIn(*session);

        QCOMPARE(_server->requestsTo("POST", QStringLiteral("/api/totp")).size(), 1);
        QCOMPARE(serverNames(), (QStringList{QStringLiteral("Alice Bank"), QStringLiteral("Alice Mail"),
                                             QStringLiteral("Device Only")}));
        QCOMPARE(sortedNamesOf(session->records()), serverNames());
        QCOMPARE(session->pendingSyncCount(), 0);
    }

    // "New account only" followed by a failed sign-in: the next sync must not upload the
    // records the user chose to leave behind into this account.
    void declinedRecordsNeverReachTheNewAccount()
    {
        auto session = makeController();
        AppStorage::instance().setIntSync(syncedUserKey, _bob);
        addRecordOf(*session, _bob, QStringLiteral("Bob Synced"));
        addLocalRecord(*session, QStringLiteral("Device Only"));
        _server->failNext(QStringLiteral("/api/totp"), 500, -1);
        auto newOnly = []() -> QCoro::Task<std::optional<bool>> { co_return false; };

        QVERIFY_THROWS_EXCEPTION(ApiException, waitForTask(session->login(QStringLiteral("alice"),
                                                                          QStringLiteral("alice-pw"), newOnly)));
        QVERIFY(session->user()); // signed in; only the hand-over failed
        QVERIFY(session->records().isEmpty());
        // Bob's copy of his vault's record went; the device's own, which no server holds, stays
        // on the device apart from this account.
        QCOMPARE(storedRowCount(), 1);
        QCOMPARE(session->keptForOtherAccountsCount(), 1);

        _server->clearFaults();
        waitForTask(session->refreshRecords());
        QCOMPARE(serverNames(), (QStringList{QStringLiteral("Alice Bank"), QStringLiteral("Alice Mail")}));
        QCOMPARE(sortedNamesOf(session->records()), serverNames());
    }

    // A record the server refuses to create during the merge stays a change for the next push,
    // not a clean row that no later sync would send.
    void refusedCreateStaysAPendingChange()
    {
        auto session = makeController();
        addLocalRecord(*session, QStringLiteral("Device Only"));
        FakeFault refused;
        refused.status = 500;
        _server->addFault("POST", QStringLiteral("/api/totp"), refused);
        _server->addFault("POST", QStringLiteral("/api/totp/batch"), refused);

        signIn(*session);

        QCOMPARE(sortedNamesOf(session->records()),
                 (QStringList{QStringLiteral("Alice Bank"), QStringLiteral("Alice Mail"), QStringLiteral("Device Only")}));
        QCOMPARE(serverNames(), (QStringList{QStringLiteral("Alice Bank"), QStringLiteral("Alice Mail")}));
        QCOMPARE(session->pendingSyncCount(), 1);
        const QList<EncryptedVaultRow> dirty = waitForTask(MmkvVaultRowStore(AppStorage::instance()).getDirtyRows());
        QCOMPARE(dirty.size(), 1);
        QVERIFY(!MmkvVaultRowStore::isServerId(dirty.first().id));
    }

    // An end-to-end encrypted account signing in without the key in memory: the device copy
    // opens the vault silently; without one (and nobody to verify) it stays locked and the
    // device's own rows are loaded as they are.
    void encryptedAccountSignIn_data()
    {
        QTest::addColumn<bool>("deviceCopy");
        QTest::newRow("device copy") << true;
        QTest::newRow("no device copy") << false;
    }
    void encryptedAccountSignIn()
    {
        QFETCH(bool, deviceCopy);
        _server->state().user(_alice)->vault.isEncrypted = true;
        VaultKeyManager& keys = VaultKeyManager::instance();
        if (deviceCopy)
            waitForTask(keys.persistMasterKeyForBiometrics(SecretBytes::fromByteArray(QByteArray(32, 'k'))));
        auto session = makeController();

        signIn(*session);

        QVERIFY(session->user()->isVaultEncrypted);
        QCOMPARE(keys.isUnlocked(), deviceCopy);
        QCOMPARE(session->isVaultLocked(), !deviceCopy);
        QVERIFY(!session->isOffline());
        if (deviceCopy) {
            QCOMPARE(sortedNamesOf(session->records()), (QStringList{QStringLiteral("Alice Bank"), QStringLiteral("Alice Mail")}));
            QCOMPARE(storedRowCount(), 2);
        } else {
            QVERIFY(session->records().isEmpty());
            QCOMPARE(storedRowCount(), 0);
        }
    }

    void everySignInRouteHandsOver_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("password") << "password";
        QTest::newRow("sms") << "sms";
        QTest::newRow("reset") << "reset";
    }
    void everySignInRouteHandsOver()
    {
        QFETCH(QString, route);
        auto session = makeController();
        AppStorage::instance().setIntSync(syncedUserKey, _bob);
        addRecordOf(*session, _bob, QStringLiteral("Bob Synced"));
        const QString phone = QStringLiteral("13800000001");
        bool asked = false;
        auto confirm = [&asked]() -> QCoro::Task<std::optional<bool>> {
            asked = true;
            co_return false;
        };
        if (route == QLatin1String("password")) {
            waitForTask(session->login(QStringLiteral("alice"), QStringLiteral("alice-pw"), confirm));
        } else {
            waitForTask(session->sendSmsCode(std::nullopt, phone, route == QLatin1String("sms") ? QStringLiteral("login")
                                                                                                : QStringLiteral("reset_password")));
            const QString code = _server->state().lastSmsCode(phone).value_or(QString());
            if (route == QLatin1String("sms"))
                waitForTask(session->loginBySms(code, QStringLiteral(" ") + phone, confirm));
            else
                waitForTask(session->resetPassword(code, QStringLiteral("new-pw"), QStringLiteral(" ") + phone, confirm));
        }
        QCOMPARE(session->user().value_or(AuthUser()).id, _alice);
        // A reset into another account is asked about like a sign-in: merging the device's
        // records into it unasked would upload the previous account's records there.
        QVERIFY(asked);
        QCOMPARE(AppStorage::instance().getStringSync(identifierKey),
                 std::optional<QString>(route == QLatin1String("password") ? QStringLiteral("alice") : phone));
    }

    void refusedSignInKeepsTheIdentifierInMemoryOnly()
    {
        auto session = makeController();
        AppStorage::instance().setStringSync(identifierKey, QStringLiteral("earlier"));
        QVERIFY_THROWS_EXCEPTION(ApiException, waitForTask(session->login(QStringLiteral(" alice "), QStringLiteral("wrong"))));
        QCOMPARE(session->lastIdentifier(), QStringLiteral("alice"));
        QCOMPARE(AppStorage::instance().getStringSync(identifierKey), std::optional<QString>(QStringLiteral("earlier")));
        QVERIFY(!session->user());
        QVERIFY(session->errorMessage());
        QVERIFY(!session->isBusy());
        QVERIFY(!AppStorage::instance().getIntSync(syncedUserKey));
    }

    // No version on any server record and no answer from the sync check: the replaced store
    // gets no cursor, so the next sync takes the full list instead of trusting an old one.
    void unknownVaultVersionLeavesTheCursor()
    {
        auto session = makeController();
        waitForTask(MmkvVaultRowStore(AppStorage::instance()).saveSyncCursor(55));
        FakeFault list;
        list.body = QByteArray(R"({"data":[{"id":7,"name":"Plain","secret":"JBSWY3DPEHPK3PXP"}]})");
        list.times = 1;
        _server->addFault("GET", QStringLiteral("/api/totp"), list);
        _server->failNext(QStringLiteral("/api/totp/sync-check"), 500, -1);
        signIn(*session);
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("Plain")});
        QCOMPARE(cursor(), 0);
    }

    void logoutWhileTheServerIsUnreachable()
    {
        auto session = makeController();
        signIn(*session);
        addLocalRecord(*session, QStringLiteral("Device Only"));
        const int records = int(session->records().size());
        FakeFault down;
        down.dropConnection = true;
        _server->addFault("POST", QStringLiteral("/api/auth/logout"), down);

        QCOMPARE(_realtime->refCount(), 1);

        waitForTask(session->logout());

        QCOMPARE(_realtime->refCount(), 0);
        QCOMPARE(_pushTokens.tokenHeldAtUnregister, QList<bool>{true});
        QVERIFY(!_server->requestsTo("POST", QStringLiteral("/api/auth/logout")).isEmpty());
        QVERIFY(!session->errorMessage());
        QVERIFY(!session->user());
        QVERIFY(!session->apiClient()->authToken());
        QVERIFY(session->isOffline());
        QVERIFY(session->hasEnteredOfflineMode());
        QVERIFY(!session->isVaultLocked());
        QVERIFY(!waitForTask(local().readUser()));
        QCOMPARE(_passkeys.clears, 1);
        // An unencrypted vault stays readable offline; whose data it is stays known.
        QCOMPARE(int(session->records().size()), records);
        QCOMPARE(storedRowCount(), records);
        QCOMPARE(AppStorage::instance().getIntSync(syncedUserKey), std::optional<std::int64_t>(_alice));
        QCOMPARE(AppStorage::instance().getStringSync(identifierKey), std::optional<QString>(QStringLiteral("alice")));
    }

    // What the next start of the app finds: after a log-out the device's records and the
    // sign-in prefill (home screen, offline); after clearing local data as well, nothing
    // (the sign-in screen).
    void restartAfterSigningOut_data()
    {
        QTest::addColumn<bool>("clearAfterwards");
        QTest::newRow("log-out") << false;
        QTest::newRow("log-out, then clear local data") << true;
    }
    void restartAfterSigningOut()
    {
        QFETCH(bool, clearAfterwards);
        {
            auto session = makeController();
            addLocalRecord(*session, QStringLiteral("Device Only"));
            signIn(*session);
            waitForTask(session->logout());
            if (clearAfterwards)
                waitForTask(session->clearLocalData());
        }

        auto session = restart();

        QVERIFY(!session->user());
        QVERIFY(!session->apiClient()->authToken());
        QVERIFY(session->isOffline());
        if (clearAfterwards) {
            QVERIFY(session->records().isEmpty());
            QVERIFY(!session->hasEnteredOfflineMode());
            QVERIFY(session->lastIdentifier().isEmpty());
        } else {
            QCOMPARE(sortedNamesOf(session->records()),
                     (QStringList{QStringLiteral("Alice Bank"), QStringLiteral("Alice Mail"), QStringLiteral("Device Only")}));
            QVERIFY(session->hasEnteredOfflineMode());
            QCOMPARE(session->lastIdentifier(), QStringLiteral("alice"));
        }
    }

    void logoutOfAnEncryptedVaultDropsKeyAndPlaintext()
    {
        _server->state().user(_alice)->vault.isEncrypted = true;
        VaultKeyManager& keys = VaultKeyManager::instance();
        SecretBytes key = SecretBytes::fromByteArray(QByteArray(32, 'k'));
        waitForTask(keys.persistMasterKeyForBiometrics(key));
        keys.setMasterKey(std::move(key));
        auto session = makeController();
        signIn(*session);
        QVERIFY(session->user()->isVaultEncrypted);
        QVERIFY(!session->records().isEmpty());

        waitForTask(session->logout());

        QVERIFY(!keys.isUnlocked());
        QVERIFY(session->records().isEmpty());
        QVERIFY(!session->isVaultLocked());
        QVERIFY(storedRowCount() > 0); // sealed rows stay
        QVERIFY(!waitForTask(keys.restoreMasterKeyFromDevice()));
    }

    // Signed out over an account's sealed rows (an account that may be gone), clearing the
    // local data is the way out that needs no sign-in: the sealed rows go with the rest.
    void clearingSignedOutSealedRowsRemovesThem()
    {
        _server->state().user(_alice)->vault.isEncrypted = true;
        VaultKeyManager& keys = VaultKeyManager::instance();
        keys.setMasterKey(SecretBytes::fromByteArray(QByteArray(32, 'k')));
        auto session = makeController();
        signIn(*session);
        waitForTask(session->logout());
        QVERIFY(session->hasSignedOutSealedRecords());
        QVERIFY(storedRowCount() > 0);

        waitForTask(session->clearLocalData());

        QVERIFY(!session->errorMessage());
        QCOMPARE(storedRowCount(), 0);
        QCOMPARE(session->unopenedRecordCount(), 0);
        QVERIFY(!session->hasSignedOutSealedRecords());
        QCOMPARE(session->localRecordCount(), 0);
    }

    void clearLocalData_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    void clearLocalData()
    {
        QFETCH(bool, signedIn);
        auto session = makeController();
        if (signedIn)
            signIn(*session);
        else
            AppStorage::instance().setIntSync(syncedUserKey, _alice);
        addLocalRecord(*session, QStringLiteral("Device Only"));
        QCOMPARE(session->pendingSyncCount(), 1);
        LocalVaultRepository repository = local();
        waitForTask(repository.addPendingDeletedId(99));
        waitForTask(repository.saveLastVaultUpdatedAt(500));
        VaultKeyManager& keys = VaultKeyManager::instance();
        waitForTask(keys.cacheVaultParams(QStringLiteral("hash"), 60000, QStringLiteral("c2FsdA==")));
        AppStorage::instance().setBoolSync(QStringLiteral("is_biometric_enabled"), true);
        AppStorage::instance().setIntSync(QStringLiteral("security_auto_lock_timeout_seconds"), 300);

        waitForTask(session->clearLocalData());

        QVERIFY(!session->errorMessage());
        QVERIFY(session->records().isEmpty());
        QCOMPARE(session->pendingSyncCount(), 0);
        QCOMPARE(storedRowCount(), 0);
        QCOMPARE(cursor(), 0);
        QVERIFY(waitForTask(repository.readPendingDeletedIds()).isEmpty());
        QVERIFY(waitForTask(repository.readSyncedServerIds()).isEmpty());
        QCOMPARE(waitForTask(repository.readLastVaultUpdatedAt()).value_or(0), 0);
        QCOMPARE(_passkeys.clears, 1);
        // The vault parameters stay either way: the account's vault is unchanged.
        QCOMPARE(waitForTask(keys.getCachedVaultParams()).vaultAuthHash, std::optional<QString>(QStringLiteral("hash")));
        // The server's records are untouched.
        QCOMPARE(_server->state().records(_alice).size(), 3);

        if (signedIn) {
            QCOMPARE(session->user().value_or(AuthUser()).id, _alice);
            QVERIFY(session->apiClient()->authToken());
            QVERIFY(waitForTask(repository.readUser()));
            QCOMPARE(AppStorage::instance().getIntSync(syncedUserKey), std::optional<std::int64_t>(_alice));
            QCOMPARE(AppStorage::instance().getBoolSync(QStringLiteral("is_biometric_enabled")), std::optional<bool>(true));
        } else {
            QVERIFY(!session->user());
            QVERIFY(session->isOffline());
            QVERIFY(session->hasEnteredOfflineMode());
            QVERIFY(session->lastIdentifier().isEmpty());
            QCOMPARE(AppStorage::instance().getStringSync(identifierKey), std::optional<QString>(QString()));
            QVERIFY(!AppStorage::instance().getIntSync(syncedUserKey));
            QCOMPARE(AppStorage::instance().getBoolSync(QStringLiteral("is_biometric_enabled")), std::optional<bool>(false));
            QCOMPARE(AppStorage::instance().getIntSync(QStringLiteral("security_auto_lock_timeout_seconds")),
                     std::optional<std::int64_t>(0));
        }
    }

    void deleteAccount_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("refused") << "wrong" << false;
        QTest::newRow("accepted") << "alice-pw" << true;
    }
    void deleteAccount()
    {
        QFETCH(QString, password);
        QFETCH(bool, deleted);
        auto session = makeController();
        signIn(*session);
        const int records = int(session->records().size());

        bool threw = false;
        try {
            waitForTask(session->deleteAccount(password));
        } catch (const ApiException&) {
            threw = true;
        }

        QCOMPARE(threw, !deleted);
        QCOMPARE(_pushTokens.tokenHeldAtUnregister, QList<bool>{true});
        QCOMPARE(_server->state().user(_alice) == nullptr, deleted);
        QCOMPARE(int(session->records().size()), records);
        if (!deleted) {
            // A refused deletion keeps the whole session: user, token and event stream, so
            // the next sync still reaches the server.
            QCOMPARE(session->user().value_or(AuthUser()).id, _alice);
            QVERIFY(session->apiClient()->authToken());
            QCOMPARE(_realtime->refCount(), 1);
            QVERIFY(session->errorMessage());
            QCOMPARE(session->lastIdentifier(), QStringLiteral("alice"));
            QCOMPARE(AppStorage::instance().getIntSync(syncedUserKey), std::optional<std::int64_t>(_alice));
            QCOMPARE(_passkeys.clears, 0);
            waitForTask(session->refreshRecords());
            QVERIFY(!session->isOffline());
            QVERIFY(!session->errorMessage());
            return;
        }
        QCOMPARE(_realtime->refCount(), 0);
        QVERIFY(!session->apiClient()->authToken());
        QVERIFY(!session->user());
        QVERIFY(!session->errorMessage());
        QVERIFY(session->isOffline());
        QVERIFY(session->lastIdentifier().isEmpty());
        QCOMPARE(AppStorage::instance().getStringSync(identifierKey), std::optional<QString>(QString()));
        QVERIFY(!AppStorage::instance().getIntSync(syncedUserKey));
        QVERIFY(!waitForTask(local().readUser()));
        QCOMPARE(_passkeys.clears, 1);
    }

    // The account's vault parameters go with the account, so records left sealed under its
    // key could never be opened again: an unlocked vault's records stay on the device in its
    // own unencrypted form, and a locked vault is not deleted at all.
    void deleteAccountOfAnEncryptedVault_data()
    {
        QTest::addColumn<bool>("unlocked");
        QTest::newRow("unlocked") << true;
        QTest::newRow("locked") << false;
    }
    void deleteAccountOfAnEncryptedVault()
    {
        QFETCH(bool, unlocked);
        const QStringList names{QStringLiteral("Alice Bank"), QStringLiteral("Alice Mail")};
        _server->state().user(_alice)->vault.isEncrypted = true;
        VaultKeyManager& keys = VaultKeyManager::instance();
        if (unlocked) {
            SecretBytes key = SecretBytes::fromByteArray(QByteArray(32, 'k'));
            waitForTask(keys.persistMasterKeyForBiometrics(key));
        }
        {
            auto session = makeController();
            signIn(*session);
            QVERIFY(session->user()->isVaultEncrypted);
            QCOMPARE(session->isVaultLocked(), !unlocked);

            bool threw = false;
            try {
                waitForTask(session->deleteAccount(QStringLiteral("alice-pw")));
            } catch (const std::exception&) {
                threw = true;
            }

            QCOMPARE(threw, !unlocked);
            QCOMPARE(_server->state().user(_alice) == nullptr, unlocked);
            if (!unlocked) {
                // Nothing was asked of the server: the session and its account go on.
                QCOMPARE(session->user().value_or(AuthUser()).id, _alice);
                QVERIFY(session->apiClient()->authToken());
                QCOMPARE(_realtime->refCount(), 1);
                QVERIFY(session->errorMessage());
                QVERIFY(session->isVaultLocked());
                return;
            }
            QVERIFY(!session->user());
            QVERIFY(!keys.isUnlocked());
            QCOMPARE(sortedNamesOf(session->records()), names);
            QCOMPARE(session->syncCoordinator().decryptedRecord(_aliceRecordId).value_or(TotpRecord()).secret(),
                     std::optional<QString>(secretA));
        }

        // What is on disk opens without any account or vault key.
        auto session = restart();
        QVERIFY(!session->user());
        QVERIFY(!session->isVaultLocked());
        QCOMPARE(sortedNamesOf(session->records()), names);
        QCOMPARE(session->syncCoordinator().decryptedRecord(_aliceRecordId).value_or(TotpRecord()).secret(),
                 std::optional<QString>(secretA));
        QCOMPARE(session->syncCoordinator().unopenedCount(), 0);
    }

    // A record the held key never opened (sealed under some other key) cannot be re-sealed for
    // the device, and with the account its vault is gone for good: after the deletion the device
    // holds what it can read, as a local vault, and nothing it would offer to unlock.
    void aDeletionLeavesNoLockForTheGoneAccount()
    {
        const QStringList names{QStringLiteral("Alice Bank"), QStringLiteral("Alice Mail")};
        _server->state().user(_alice)->vault.isEncrypted = true;
        const TotpRecord foreign = TestRecordBuilder(0, QStringLiteral("Sealed Elsewhere")).secret(secretA);
        _server->state().createRecord(
            _alice, Json{{"encrypted_payload",
                          VaultCryptoService::instance()
                              .encryptRecord(foreign, SecretBytes::fromByteArray(QByteArray(32, 'z')))
                              .toStdString()}});
        waitForTask(
            VaultKeyManager::instance().persistMasterKeyForBiometrics(SecretBytes::fromByteArray(QByteArray(32, 'k'))));
        {
            auto session = makeController();
            signIn(*session);
            QVERIFY(!session->isVaultLocked());
            QCOMPARE(sortedNamesOf(session->records()), names);
            QCOMPARE(session->unopenedRecordCount(), 1);

            waitForTask(session->deleteAccount(QStringLiteral("alice-pw")));

            QVERIFY(!_server->state().user(_alice));
            QVERIFY(!session->user());
            QVERIFY(!session->isVaultLocked());
            QCOMPARE(sortedNamesOf(session->records()), names);
            QCOMPARE(session->unopenedRecordCount(), 0);
            QVERIFY(!session->hasSignedOutSealedRecords());
        }
        auto session = restart();
        QVERIFY(!session->user());
        QVERIFY(!session->isVaultLocked());
        QCOMPARE(sortedNamesOf(session->records()), names);
        QCOMPARE(session->unopenedRecordCount(), 0);
        QVERIFY(!session->hasSignedOutSealedRecords());
        // Every row left opens with the device's own key.
        for (const EncryptedVaultRow& row : waitForTask(MmkvVaultRowStore(AppStorage::instance()).getAllRows()))
            QCOMPARE(row.encryptionMode, VaultRowEncryptionMode::device);
        // A new record is the device's own, as in any local vault.
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("After")).secret(secretA)));
        QCOMPARE(int(session->records().size()), names.size() + 1);
    }

    // Killed after the deletion re-sealed the rows for the device and before the server heard
    // of it, the account lives on with rows the device key alone opens. Once the vault key is
    // held again and the account is known, they are sealed under it: a later log-out leaves
    // nothing readable without the vault password.
    void rowsLeftInTheDevicesFormAreSealedAgain()
    {
        _server->state().user(_alice)->vault.isEncrypted = true;
        waitForTask(
            VaultKeyManager::instance().persistMasterKeyForBiometrics(SecretBytes::fromByteArray(QByteArray(32, 'k'))));
        const auto modes = [] {
            QStringList found;
            for (const EncryptedVaultRow& row : waitForTask(MmkvVaultRowStore(AppStorage::instance()).getAllRows()))
                found.append(row.encryptionMode == VaultRowEncryptionMode::master ? QStringLiteral("master")
                                                                                   : QStringLiteral("device"));
            return found;
        };
        {
            auto session = makeController();
            signIn(*session);
            QVERIFY(!session->isVaultLocked());
            QCOMPARE(session->records().size(), 2);
            // The deletion's first step, and no further.
            VaultRowSelection accounts;
            accounts.owner = _alice;
            QCOMPARE(waitForTask(session->syncCoordinator().sealer().reseal(VaultRowSeal::deviceKey, accounts)).size(),
                     2);
        }
        QCOMPARE(modes(), QStringList(2, QStringLiteral("device")));
        {
            auto session = restart();
            QTRY_VERIFY(!session->hasWorkInFlight());
            QCOMPARE(session->user().value_or(AuthUser()).id, _alice);
            QVERIFY(!session->isVaultLocked());
            QCOMPARE(session->records().size(), 2);
            QCOMPARE(modes(), QStringList(2, QStringLiteral("master")));
            waitForTask(session->logout());
        }
        auto session = restart();
        QVERIFY(!session->user());
        QVERIFY(session->records().isEmpty());
        QVERIFY(session->hasSignedOutSealedRecords());
        QCOMPARE(modes(), QStringList(2, QStringLiteral("master")));
    }

    // A refused deletion of an encrypted vault leaves its rows as they were: sealed under the
    // vault key, pending changes and sync cursor included.
    void aRefusedDeletionKeepsTheVaultSealed()
    {
        _server->state().user(_alice)->vault.isEncrypted = true;
        waitForTask(
            VaultKeyManager::instance().persistMasterKeyForBiometrics(SecretBytes::fromByteArray(QByteArray(32, 'k'))));
        auto session = makeController();
        signIn(*session);
        QVERIFY(!session->isVaultLocked());
        const TotpRecord unsent =
            TestRecordBuilder(0, QStringLiteral("Device Only")).secret(QStringLiteral("GEZDGNBVGY3TQOJQ"));
        waitForTask(session->syncCoordinator().saveLocalAndPush(unsent, false, true));
        const QStringList names = sortedNamesOf(session->records());
        QCOMPARE(names.size(), 3);
        // Everything of a row but its sealed bytes, which a new sealing changes.
        const auto bookkeeping = [] {
            QStringList rows;
            for (const EncryptedVaultRow& row : waitForTask(MmkvVaultRowStore(AppStorage::instance()).getAllRows())) {
                Json json = row.toJson();
                json.erase("encrypted_payload");
                rows.append(QString::fromStdString(json.dump()));
            }
            return rows;
        };
        const QStringList before = bookkeeping();
        QCOMPARE(before.filter(QStringLiteral("\"encryption_mode\":\"master\"")).size(), 3);
        QCOMPARE(before.filter(QStringLiteral("\"pending_op\":\"create\"")).size(), 1);
        const qint64 cursorBefore = cursor();
        QVERIFY(cursorBefore > 0);

        QVERIFY_THROWS_EXCEPTION(ApiException, waitForTask(session->deleteAccount(QStringLiteral("wrong"))));
        QVERIFY(_server->state().user(_alice));
        QCOMPARE(session->user().value_or(AuthUser()).id, _alice);
        QVERIFY(!session->isVaultLocked());
        QCOMPARE(bookkeeping(), before);
        QCOMPARE(cursor(), cursorBefore);
        QCOMPARE(sortedNamesOf(session->records()), names);
        // Read back from the store with the vault key.
        QVERIFY(waitForTask(session->syncCoordinator().loadFromLocalStore(true)));
        QCOMPARE(sortedNamesOf(session->records()), names);
        QCOMPARE(session->syncCoordinator().unopenedCount(), 0);
    }

    // The deletion withdraws the device's AI push token before it asks the server; refused,
    // the token is registered with the account again.
    void aRefusedDeletionRegistersThePushTokenAgain()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("ohos"));
        MethodChannel channel(QStringLiteral("com.quendrel.totp/ai_notifications"));
        AiLocalNotificationService notices(channel);
        AiPushTokenCoordinator pushTokens(&notices);
        QCborMap reported;
        reported.insert(QStringLiteral("platform"), QStringLiteral("ohos"));
        reported.insert(QStringLiteral("deviceToken"), QStringLiteral("device-token-1"));
        reported.insert(QStringLiteral("pushEnv"), QStringLiteral("prod"));
        waitForTask(notices.handleNativeCall({QStringLiteral("onPushTokenUpdated"), reported}));

        SessionController::Services services;
        services.aiPushTokens = &pushTokens;
        services.passkeyBridge = &_passkeys;
        services.realtime = _realtime.get();
        SessionPtr session(new SessionController(_server->createClient(_credentials), services));
        signIn(*session);
        // As the AI listener does for a signed-in session.
        waitForTask(pushTokens.bind(session->apiClient()));
        const auto registered = [this] {
            QStringList tokens;
            for (const FakeAiAuthServer::PushToken& token : _server->ai().user(_alice).pushTokens)
                tokens.append(token.deviceToken);
            return tokens;
        };
        QCOMPARE(registered(), QStringList{QStringLiteral("device-token-1")});

        QVERIFY_THROWS_EXCEPTION(ApiException, waitForTask(session->deleteAccount(QStringLiteral("wrong"))));
        QCOMPARE(_server->requestsTo("DELETE", QStringLiteral("/api/ai-auth/push-tokens")).size(), 1);
        QCOMPARE(registered(), QStringList{QStringLiteral("device-token-1")});
        QVERIFY(pushTokens.hasBoundClient());
    }
};

QTEST_GUILESS_MAIN(SessionAccountOperationsTest)
#include "session_account_operations_test.moc"
