#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/totp_repository.h"
#include "core/services/app_storage.h"
#include "core/services/device_secret_wrapper.h"
#include "core/services/local_device_key_service.h"
#include "core/services/rescue_backup_service.h"
#include "core/services/security_service.h"
#include "support/fake_local_auth.h"
#include "core/services/vault_crypto_service.h"
#include "core/services/vault_key_manager.h"
#include "core/services/vault_sync_coordinator.h"
#include "core/utils/crypto_primitives.h"
#include "features/session/session_controller.h"
#include "support/test_record_builder.h"
#include "support/fake_credential_store.h"
#include "support/fake_device_host.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString masterPassword = QStringLiteral("correct horse 电池");
const QString newPassword = QStringLiteral("a brand new password");

const char* const vaultKeyCopyKey = "qd_totp_vkey_enc_master_key";
const char* const cachedSaltKey = "qd_totp_vkey_cached_vault_salt";

// One installation: its own LMDB store, key holders and credential store. AppStorage is
// process-wide, so devices run one after the other; opening a device points AppStorage at
// its folder.
struct Device
{
    QTemporaryDir dir;
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
    std::unique_ptr<VaultKeyManager> keys;
    std::unique_ptr<LocalDeviceKeyService> deviceKeys;
    std::unique_ptr<UnifiedRealtimeClient> realtime = std::make_unique<UnifiedRealtimeClient>();
    std::unique_ptr<SessionController> session; // declared last: goes first

    QList<EncryptedVaultRow> rows() const { return MmkvVaultRowStore(AppStorage::instance()).readAllRows(); }
    std::optional<QString> stored(const char* key) const
    {
        return AppStorage::instance().getStringSync(QString::fromLatin1(key));
    }
    // Every byte this device wrote to disk.
    QByteArray diskBytes() const
    {
        QByteArray all;
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
};

TotpRecordFields recordFields(const QString& name, const QString& secret)
{
    TotpRecordFields fields;
    fields.name = name;
    fields.issuer = QStringLiteral("Example");
    fields.secret = secret;
    fields.password = QStringLiteral("pw-") + name;
    return fields;
}

} // namespace

// Vault encryption, unlock and recovery over the real controller, a temporary LMDB store per
// device and the fake server.
class SessionVaultOperationsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    std::shared_ptr<FakeDeviceHost> _host;
    qint64 _userId = 0;
    int _prompts = 0;

    FakeServerState::User& serverUser() { return *_server->state().user(_userId); }

    // Signs the device in the way a finished sign-in leaves it (token stored, user cached),
    // then starts the session.
    std::unique_ptr<Device> openDevice()
    {
        auto device = std::make_unique<Device>();
        AppStorageOptions options;
        options.applicationSupportFolder = device->dir.path();
        options.mappedStoreFolder = device->dir.filePath(QStringLiteral("kvstore"));
        options.environment = [](const char*) { return QString(); };
        AppStorage::initializeSync(options);
        device->keys = std::make_unique<VaultKeyManager>(AppStorage::instance(), SecurityService::instance(),
                                                         RescueBackupService::instance(),
                                                         DeviceSecretWrapper::instance());
        device->deviceKeys = std::make_unique<LocalDeviceKeyService>(
            AppStorage::instance(), DeviceSecretWrapper::instance(), RescueBackupService::instance(), true);
        _server->createSignedInClient(_userId, device->credentials);
        const AuthUser user = AuthUser::fromJson(_server->state().userJson(serverUser()));
        waitForTask(LocalVaultRepository(AppStorage::instance()).saveUser(user));

        SessionBootstrapOptions start;
        start.api = _server->clientOptions(device->credentials);
        start.services.keyManager = device->keys.get();
        start.services.deviceKeys = device->deviceKeys.get();
        start.services.realtime = device->realtime.get();
        device->session = waitForTask(SessionController::bootstrap(start));
        waitForSyncs(*device);
        return device;
    }

    void waitForSyncs(Device& device)
    {
        QTest::qWait(50);
        QTRY_VERIFY(!device.session->isSyncing());
    }

    // Two plaintext records on the server, also held by the device as a finished sync
    // leaves them.
    void seedPlainVault(Device& device)
    {
        for (const auto& [name, secret] : {std::pair{"alice", "JBSWY3DPEHPK3PXP"}, std::pair{"bob", "GEZDGNBVGY3TQOJQ"}}) {
            const Json stored = _server->state().createRecord(
                _userId, TotpRecord(recordFields(QString::fromLatin1(name), QString::fromLatin1(secret)))
                             .toCreatePayload());
            Q_UNUSED(stored);
        }
        QList<TotpRecord> records;
        for (const Json& json : _server->state().records(_userId))
            records.append(TotpRecord::fromJson(json));
        waitForTask(device.session->syncCoordinator().replaceAllPlaintextInStore(records, false, true,
                                                                                 serverUser().vault.version));
        QCOMPARE(device.session->records().size(), 2);
    }

    QList<TotpRecord> serverRecords() const
    {
        QList<TotpRecord> records;
        for (const Json& json : _server->state().records(_userId))
            records.append(TotpRecord::fromJson(json));
        return records;
    }

    // The names in the server's records opened with the key of this password; "<sealed>"
    // when one does not open.
    QStringList serverNamesUnder(const QString& password)
    {
        const FakeServerState::Vault& vault = serverUser().vault;
        const QByteArray salt = CryptoPrimitives::base64Decode(vault.vaultSalt.toLatin1());
        const SecretBytes key = VaultCryptoService::deriveMasterKey(password, salt, vault.vaultKdfIterations);
        QList<TotpRecord> opened;
        for (const TotpRecord& record : serverRecords()) {
            const auto [ok, plain] = VaultCryptoService::instance().decryptRecordWithStatus(record, key);
            if (!ok || !record.encryptedPayload())
                return {QStringLiteral("<sealed>")};
            opened.append(plain);
        }
        return sortedNamesOf(opened);
    }

    std::unique_ptr<Device> openEncryptedDevice(QString* recoveryKey = nullptr)
    {
        auto device = openDevice();
        seedPlainVault(*device);
        const QString key = waitForTask(device->session->enableVaultEncryption(masterPassword));
        if (recoveryKey)
            *recoveryKey = key;
        return device;
    }

private slots:
    void init()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _host = FakeDeviceHost::install();
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _userId = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("13800138000"));
        _prompts = 0;
        FakeLocalAuth::install()->prompt = [this](const LocalAuthRequest&) -> QCoro::Task<bool> {
            ++_prompts;
            co_return false;
        };
    }

    void cleanup()
    {
        _server.reset();
        SecurityService::instance().resetForTesting();
        FakeDeviceHost::uninstall();
        AppStorage::resetForTesting();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void operationsNeedASignedInUser_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("message");
        QTest::newRow("enable") << 0 << QStringLiteral("Please login first");
        QTest::newRow("disable") << 1 << QStringLiteral("Please login first");
        QTest::newRow("reset") << 2 << QStringLiteral("Please login first");
    }

    void operationsNeedASignedInUser()
    {
        QFETCH(int, operation);
        QFETCH(QString, message);
        AppStorage::resetForTesting();
        SessionController session(_server->createClient());
        try {
            if (operation == 0)
                waitForTask(session.enableVaultEncryption(masterPassword));
            else if (operation == 1)
                waitForTask(session.disableVaultEncryption(false, masterPassword));
            else
                waitForTask(session.resetVaultPasswordWithRecoveryKey(newPassword, QStringLiteral("AAAA")));
            QFAIL("must refuse without a user");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), message);
        }
        QVERIFY(_server->requests().isEmpty());
        QVERIFY(!session.errorMessage()); // not run in the busy wrapper
    }

    void enabledOnOneDeviceUnlocksOnAnotherWithThePassword()
    {
        QString recoveryKey;
        auto a = openEncryptedDevice(&recoveryKey);

        // The recovery key: 24 symbols in six groups of four; kept nowhere on the device.
        QVERIFY(QRegularExpression(QStringLiteral("^([2-9A-HJ-NP-Z]{4}-){5}[2-9A-HJ-NP-Z]{4}$"))
                    .match(recoveryKey)
                    .hasMatch());
        const QByteArray disk = a->diskBytes();
        QVERIFY(!disk.contains(recoveryKey.toUtf8()));
        QVERIFY(!disk.contains(VaultCryptoService::normalizeRecoveryKey(recoveryKey).toUtf8()));

        // The server holds only sealed records, under the password's key, with their ids.
        const FakeRequest setup = *_server->lastRequest("POST", QStringLiteral("/api/vault/setup-encryption"));
        QCOMPARE(setup.json().at("initialEncryptedRecords").size(), std::size_t(2));
        QVERIFY(serverUser().vault.isEncrypted);
        for (const TotpRecord& record : serverRecords()) {
            QVERIFY(record.name().isEmpty());
            QVERIFY(!record.secret());
        }
        QCOMPARE(serverNamesUnder(masterPassword), QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));

        // Device A: the flag, the key, every row sealed with it and clean.
        QVERIFY(a->session->user()->isVaultEncrypted);
        QVERIFY(!a->session->isVaultLocked());
        QVERIFY(a->keys->isUnlocked());
        QCOMPARE(sortedNamesOf(a->session->records()), QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));
        const QList<EncryptedVaultRow> rows = a->rows();
        QCOMPARE(rows.size(), 2);
        for (const EncryptedVaultRow& row : rows) {
            QCOMPARE(row.encryptionMode, VaultRowEncryptionMode::master);
            QVERIFY(!row.dirty);
        }
        QVERIFY(a->stored(vaultKeyCopyKey));
        QVERIFY(a->stored(cachedSaltKey));
        a.reset();

        // Device B signs in to a locked vault: nothing opens without the password.
        auto b = openDevice();
        QVERIFY(b->session->user()->isVaultEncrypted);
        QVERIFY(b->session->isVaultLocked());
        QVERIFY(b->session->records().isEmpty());
        QVERIFY(!waitForTask(b->session->unlockVaultWithPassword(QStringLiteral("wrong password"))));
        QVERIFY(b->session->isVaultLocked());
        QVERIFY(!b->keys->isUnlocked());
        QVERIFY(!b->stored(cachedSaltKey));

        QVERIFY(waitForTask(b->session->unlockVaultWithPassword(masterPassword)));
        waitForSyncs(*b);
        QVERIFY(!b->session->isVaultLocked());
        QVERIFY(b->keys->isUnlocked());
        QVERIFY(b->stored(vaultKeyCopyKey));
        QCOMPARE(b->stored(cachedSaltKey), std::optional<QString>(serverUser().vault.vaultSalt));
        QCOMPARE(b->stored("qd_totp_vkey_cached_recovery_enc_key"),
                 std::optional<QString>(serverUser().vault.recoveryEncryptedKey));
        // The sync after the unlock brings what A sealed, opened with B's key.
        QCOMPARE(sortedNamesOf(b->session->records()), QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));
    }

    void enablingAnEmptyVaultSendsAnEmptyList()
    {
        auto device = openDevice();
        const QString recoveryKey = waitForTask(device->session->enableVaultEncryption(masterPassword));
        QCOMPARE(recoveryKey.size(), 29);
        const FakeRequest setup = *_server->lastRequest("POST", QStringLiteral("/api/vault/setup-encryption"));
        QCOMPARE(setup.json().at("initialEncryptedRecords"), Json::array());
        QCOMPARE(setup.json().value("vaultKdfIterations", 0), 60000);
        QVERIFY(device->rows().isEmpty());
        QVERIFY(device->session->user()->isVaultEncrypted);
    }

    void realignmentKeepsLocalRecordsWhenTheServerListsNoneThatOpen()
    {
        auto device = openDevice();
        seedPlainVault(*device);
        FakeFault empty;
        empty.body = QByteArray(R"({"data": []})");
        _server->addFault("GET", QStringLiteral("/api/totp"), empty);
        waitForTask(device->session->enableVaultEncryption(masterPassword));
        QCOMPARE(sortedNamesOf(device->session->records()), QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));
        QCOMPARE(device->rows().size(), 2);
        QList<qint64> local;
        for (const TotpRecord& record : device->session->records())
            local.append(record.id());
        QList<qint64> synced = waitForTask(LocalVaultRepository(AppStorage::instance()).readSyncedServerIds());
        std::sort(local.begin(), local.end());
        std::sort(synced.begin(), synced.end());
        QCOMPARE(synced, local);
    }

    void passwordUnlockUsesTheServersIterationsWithinRange_data()
    {
        QTest::addColumn<int>("served");
        QTest::addColumn<int>("used");
        QTest::newRow("below range") << 59999 << 60000;
        QTest::newRow("above range") << 2000001 << 60000;
        QTest::newRow("top of range") << 2000000 << 2000000;
    }

    void passwordUnlockUsesTheServersIterationsWithinRange()
    {
        QFETCH(int, served);
        QFETCH(int, used);
        // A vault made elsewhere with `used` iterations; the server reports `served`.
        const QByteArray salt = CryptoPrimitives::randomBytes(16);
        const SecretBytes key = VaultCryptoService::deriveMasterKey(masterPassword, salt, used);
        FakeServerState::Vault& vault = serverUser().vault;
        vault.isEncrypted = true;
        vault.vaultSalt = CryptoPrimitives::base64Encode(salt);
        vault.vaultAuthHash = VaultCryptoService::instance().deriveAuthHash(key, salt);
        vault.vaultKdfIterations = served;

        auto device = openDevice();
        QVERIFY(device->session->isVaultLocked());
        QVERIFY(waitForTask(device->session->unlockVaultWithPassword(masterPassword)));
        QCOMPARE(device->stored("qd_totp_vkey_cached_vault_kdf_iterations"), std::optional<QString>(QString::number(used)));
        QVERIFY(device->keys->masterKey()->equals(key));
    }

    void passwordUnlockFallsBackToTheCachedParameters()
    {
        auto device = openEncryptedDevice();
        device->session->lockVault();
        _server->failNext(QStringLiteral("/api/vault/security-info"), 503, 4);
        QVERIFY(!waitForTask(device->session->unlockVaultWithPassword(newPassword)));
        QVERIFY(waitForTask(device->session->unlockVaultWithPassword(masterPassword)));
        QVERIFY(_server->requestsTo("POST", QStringLiteral("/api/vault/verify-password")).isEmpty());
        QCOMPARE(device->session->records().size(), 2);

        // Without a cache, an unreachable server leaves nothing to check against.
        device->session->lockVault();
        waitForTask(device->keys->clearCachedVaultParams());
        _server->failNext(QStringLiteral("/api/vault/security-info"), 503, 4);
        QVERIFY(!waitForTask(device->session->unlockVaultWithPassword(masterPassword)));
        QVERIFY(device->session->isVaultLocked());
    }

    void passwordUnlockGivesUpAKeyThatDoesNotOpenTheLocalRows()
    {
        auto device = openEncryptedDevice();
        device->session->lockVault();
        // A row sealed under some other key (the vault was re-keyed elsewhere meanwhile).
        EncryptedVaultRow row = device->rows().first();
        row.encryptedPayload = VaultCryptoService::instance().encryptRecord(
            TotpRecord(recordFields(QStringLiteral("zed"), QStringLiteral("JBSWY3DPEHPK3PXP"))),
            CryptoPrimitives::randomSecret(32));
        waitForTask(MmkvVaultRowStore(AppStorage::instance()).putRow(row));

        QVERIFY(!waitForTask(device->session->unlockVaultWithPassword(masterPassword)));
        QVERIFY(device->session->isVaultLocked());
        QVERIFY(!device->keys->isUnlocked());
        QVERIFY(device->session->records().isEmpty());
        QVERIFY(!device->stored(vaultKeyCopyKey));
        QVERIFY(!device->stored(cachedSaltKey));
    }

    void biometricUnlockOpensTheDeviceCopyWithoutAPrompt()
    {
        auto device = openEncryptedDevice();
        device->session->lockVault();
        QVERIFY(device->session->isVaultLocked());
        QVERIFY(device->session->records().isEmpty());
        QVERIFY(waitForTask(device->session->tryUnlockVaultWithBiometrics()));
        QCOMPARE(_prompts, 0);
        QVERIFY(!device->session->isVaultLocked());
        QCOMPARE(device->session->records().size(), 2);
    }

    void biometricUnlockWithoutACopyOrWithAStaleOne()
    {
        auto device = openEncryptedDevice();
        device->session->lockVault();

        // A copy of another key: it opens, the rows do not; the key is given up.
        waitForTask(device->keys->persistMasterKeyForBiometrics(CryptoPrimitives::randomSecret(32)));
        QVERIFY(!waitForTask(device->session->tryUnlockVaultWithBiometrics()));
        QVERIFY(device->session->isVaultLocked());
        QVERIFY(!device->keys->isUnlocked());
        QVERIFY(!device->stored(vaultKeyCopyKey));
        QVERIFY(!device->stored(cachedSaltKey));

        // No copy left: false, and no prompt is shown.
        QVERIFY(!waitForTask(device->session->tryUnlockVaultWithBiometrics()));
        QCOMPARE(_prompts, 0);
        QCOMPARE(device->rows().size(), 2); // the sealed rows stay
    }

    void recoveryResetWithAWrongKeySendsNothing()
    {
        QString recoveryKey;
        auto device = openEncryptedDevice(&recoveryKey);
        const QList<Json> before = _server->state().records(_userId);
        QString wrong = recoveryKey;
        wrong[0] = wrong[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        try {
            waitForTask(device->session->resetVaultPasswordWithRecoveryKey(newPassword, wrong));
            QFAIL("a wrong recovery key must fail");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid recovery key. Please double-check and try again."));
        }
        QVERIFY(_server->requestsTo("POST", QStringLiteral("/api/vault/reset-with-recovery")).isEmpty());
        QCOMPARE(_server->state().records(_userId), before);
        QCOMPARE(serverNamesUnder(masterPassword), QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));
    }

    void recoveryResetReSealsEveryRecord_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("typedLoosely");
        QTest::newRow("unlocked, canonical key") << false << false;
        QTest::newRow("locked, lower case with spaces") << true << true;
    }

    void recoveryResetReSealsEveryRecord()
    {
        QFETCH(bool, locked);
        QFETCH(bool, typedLoosely);
        QString recoveryKey;
        auto device = openEncryptedDevice(&recoveryKey);
        if (locked)
            device->session->lockVault();
        const QString typed = typedLoosely ? recoveryKey.toLower().replace(QLatin1Char('-'), QLatin1Char(' '))
                                           : recoveryKey;
        waitForTask(device->session->resetVaultPasswordWithRecoveryKey(newPassword, typed));

        const QStringList names{QStringLiteral("alice"), QStringLiteral("bob")};
        QCOMPARE(serverNamesUnder(newPassword), names);
        QCOMPARE(serverNamesUnder(masterPassword), QStringList{QStringLiteral("<sealed>")});
        QVERIFY(!device->session->isVaultLocked());
        QCOMPARE(sortedNamesOf(device->session->records()), names);
        for (const EncryptedVaultRow& row : device->rows()) {
            QCOMPARE(row.encryptionMode, VaultRowEncryptionMode::master);
            QVERIFY(!row.dirty);
        }

        // The old password no longer opens the vault; the new one and the same recovery key do.
        device->session->lockVault();
        QVERIFY(!waitForTask(device->session->unlockVaultWithPassword(masterPassword)));
        QVERIFY(waitForTask(device->session->unlockVaultWithPassword(newPassword)));
        QCOMPARE(sortedNamesOf(device->session->records()), names);
        waitForTask(device->session->resetVaultPasswordWithRecoveryKey(masterPassword, recoveryKey));
        QCOMPARE(serverNamesUnder(masterPassword), names);
    }

    void disablingReturnsThePlainVault_data()
    {
        QTest::addColumn<bool>("useRecoveryKey");
        QTest::addColumn<bool>("locked");
        QTest::newRow("master password") << false << false;
        QTest::newRow("recovery key, locked") << true << true;
    }

    void disablingReturnsThePlainVault()
    {
        QFETCH(bool, useRecoveryKey);
        QFETCH(bool, locked);
        QString recoveryKey;
        auto device = openEncryptedDevice(&recoveryKey);
        if (locked)
            device->session->lockVault();
        waitForTask(device->session->disableVaultEncryption(useRecoveryKey, useRecoveryKey ? recoveryKey : masterPassword));

        const QStringList names{QStringLiteral("alice"), QStringLiteral("bob")};
        QVERIFY(!serverUser().vault.isEncrypted);
        QCOMPARE(sortedNamesOf(serverRecords()), names);
        for (const TotpRecord& record : serverRecords()) {
            QVERIFY(!record.encryptedPayload());
            QVERIFY(record.secret());
        }
        const Json body = _server->lastRequest("POST", QStringLiteral("/api/vault/disable-encryption"))->json();
        QCOMPARE(body.contains("recoveryAuthHash"), useRecoveryKey);
        QCOMPARE(body.contains("vaultAuthHash"), !useRecoveryKey);

        QVERIFY(!device->session->user()->isVaultEncrypted);
        QVERIFY(!device->session->isVaultLocked());
        QVERIFY(!device->keys->isUnlocked());
        QVERIFY(!device->stored(vaultKeyCopyKey));
        QVERIFY(!device->stored(cachedSaltKey));
        QCOMPARE(sortedNamesOf(device->session->records()), names);
        for (const EncryptedVaultRow& row : device->rows()) {
            QCOMPARE(row.encryptionMode, VaultRowEncryptionMode::device);
            QVERIFY(!row.dirty);
        }
    }

    void disablingOfflineOpensTheMasterRowsOnly()
    {
        auto device = openEncryptedDevice();
        device->session->lockVault();
        // Bob was deleted here while offline; a device-sealed row is not the vault's.
        MmkvVaultRowStore rows(AppStorage::instance());
        for (const EncryptedVaultRow& row : device->rows()) {
            if (row.id != device->rows().first().id)
                waitForTask(rows.putRow(row.copyWith(true, VaultPendingOp::remove)));
        }
        EncryptedVaultRow foreign;
        foreign.id = 5555;
        foreign.encryptionMode = VaultRowEncryptionMode::device;
        foreign.encryptedPayload = QStringLiteral("not:a:record");
        waitForTask(rows.putRow(foreign));
        _server->failNext(QStringLiteral("/api/auth/me"), 503, 10);
        waitForTask(device->session->refreshRecords());
        QVERIFY(device->session->isOffline());
        _server->clearFaults();
        _server->clearRequests();

        waitForTask(device->session->disableVaultEncryption(false, masterPassword));
        QVERIFY(_server->requestsTo("GET", QStringLiteral("/api/vault/security-info")).isEmpty());
        QVERIFY(_server->requestsTo("GET", QStringLiteral("/api/totp")).isEmpty());
        const Json sent = _server->lastRequest("POST", QStringLiteral("/api/vault/disable-encryption"))->json();
        QCOMPARE(sent.at("decryptedRecords").size(), std::size_t(1));
        QCOMPARE(sortedNamesOf(serverRecords()), QStringList{QStringLiteral("alice")});
        QCOMPARE(sortedNamesOf(device->session->records()), QStringList{QStringLiteral("alice")});
    }

    void disablingSkipsAnEmptyRecordButKeepsThePositions()
    {
        auto device = openEncryptedDevice();
        // The first server record turns into a sealed empty record.
        const qint64 firstId = serverRecords().first().id();
        const QString empty = VaultCryptoService::instance().encryptRecord(TotpRecord(), *device->keys->masterKey());
        serverUser().vault.records[firstId]["encrypted_payload"] = empty.toStdString();
        device->session->lockVault();

        waitForTask(device->session->disableVaultEncryption(false, masterPassword));
        const Json items = _server->lastRequest("POST", QStringLiteral("/api/vault/disable-encryption"))
                               ->json()
                               .at("decryptedRecords");
        QCOMPARE(items.size(), std::size_t(1));
        QCOMPARE(items.at(0).value("sort_order", -1), 1);
        QCOMPARE(items.at(0).value("name", std::string()), std::string("bob"));
    }

    void disablingAbortsWhenARecordWillNotOpen()
    {
        auto device = openEncryptedDevice();
        // A record sealed under some other key reaches the server (e.g. a broken client).
        const QString foreign = VaultCryptoService::instance().encryptRecord(
            TotpRecord(recordFields(QStringLiteral("carol"), QStringLiteral("JBSWY3DPEHPK3PXP"))),
            CryptoPrimitives::randomSecret(32));
        _server->state().createRecord(_userId, Json{{"name", ""}, {"encrypted_payload", foreign.toStdString()}});
        device->session->lockVault();
        const QList<Json> before = _server->state().records(_userId);
        try {
            waitForTask(device->session->disableVaultEncryption(false, masterPassword));
            QFAIL("a record that does not open must abort disabling");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QStringLiteral("Some vault records could not be decrypted with this password or "
                                                 "recovery key; disabling encryption was aborted to prevent data "
                                                 "loss."));
        }
        QVERIFY(_server->requestsTo("POST", QStringLiteral("/api/vault/disable-encryption")).isEmpty());
        QVERIFY(serverUser().vault.isEncrypted);
        QCOMPARE(_server->state().records(_userId), before);
        QVERIFY(device->session->user()->isVaultEncrypted);
        QVERIFY(device->stored(vaultKeyCopyKey));
        QVERIFY(device->stored(cachedSaltKey));
    }
};

QTEST_GUILESS_MAIN(SessionVaultOperationsTest)
#include "session_vault_operations_test.moc"
