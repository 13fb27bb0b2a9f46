/*
 * Runs vault encryption, unlocking, password reset and decryption through a real SessionController
 * against a fake server, checking the session, the rows on disk and the requests sent. Each test
 * starts from a fresh server with one user, opens a Device in its own temporary folder, and
 * usually seeds two plain records and turns encryption on. Helpers then play the outside world:
 * another device that resets the password, a restart, slow or failing answers. AppStorage is
 * shared by the whole process, so the device opened last is the one whose storage gets read.
 * Server contents are checked by deriving the key from a password and opening the stored records
 * independently of the session.
 */
#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/totp_repository.h"
#include "core/repositories/vault_repository.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/vault/device_secret_wrapper.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/utils/crypto_primitives.h"
#include "features/session/session_controller.h"
#include "features/session/vault_recovery_helper.h"
#include "support/fake_credential_store.h"
#include "support/fake_device_host.h"
#include "support/fake_local_auth.h"
#include "support/fake_server.h"
#include "support/memory_vault_row_store.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"
#include "support/test_record_builder.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QFloat16>
#include <QTest>

namespace {

// Mixes a space and characters outside Latin-1 into the password, so a derivation that narrowed
// the text to Latin-1 on one side would give a different key from the one serverRecordsUnder
// computes.
const QString masterPassword = QStringLiteral("correct horse 电池");
const QString newPassword = QStringLiteral("a brand new password");

// Raw storage names, read directly so a test can tell what is on disk apart from what the key
// manager holds in memory.
const char* const vaultKeyCopyKey = "qd_totp_vkey_enc_master_key";
const char* const cachedSaltKey = "qd_totp_vkey_cached_vault_salt";

// One installation: its own LMDB store, key holders and credential store. AppStorage is
// process-wide, so devices run one after the other; opening a device points AppStorage at
// its folder.
struct Device
{
    // Members are destroyed in reverse order, so the folder declared first is removed after the
    // session and the key holders are gone.
    QTemporaryDir dir;
    // Shared because the same store is first filled by createSignedInClient and then read by the
    // session's own client in startSession.
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
    std::unique_ptr<VaultKeyManager> keys;
    std::unique_ptr<LocalDeviceKeyService> deviceKeys;
    std::unique_ptr<UnifiedRealtimeClient> realtime = std::make_unique<UnifiedRealtimeClient>();
    // The session receives raw pointers to keys, deviceKeys and realtime, so it has to be
    // destroyed before them; moving this member up would leave it with dangling pointers during
    // destruction.
    std::unique_ptr<SessionController> session; // declared last: goes first

    // Reads through the process-wide AppStorage and not through this device's folder. Once another
    // device has been opened, calling this on the earlier one returns the newer device's rows.
    QList<EncryptedVaultRow> rows() const { return MmkvVaultRowStore(AppStorage::instance()).readAllRows(); }
    // Gives nullopt when nothing is stored under the key, which the tests use to show that a copy
    // was not written or was removed. Like rows(), it looks at whichever folder AppStorage points
    // at now.
    std::optional<QString> stored(const char* key) const
    {
        return AppStorage::instance().getStringSync(QString::fromLatin1(key));
    }
    // Every byte this device wrote to disk.
    QByteArray diskBytes() const
    {
        // Joins the raw bytes of the files without parsing them, so a search finds text wherever
        // it was written, in a store, a backup or a log. It goes by this device's own folder,
        // unlike rows() and stored().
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

// Builds a record whose password follows from its name, so "alice" gets "pw-alice", while the
// issuer is the same for all of them.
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
    // Kept so that a test can change how the host wraps secrets before it opens a device.
    std::shared_ptr<FakeDeviceHost> _host;
    qint64 _userId = 0;
    // Counts the local authentication prompts asked for during one test; init sets it back to
    // zero.
    int _prompts = 0;

    // Returns the live server state, so writing through the reference changes what the server
    // answers next. It needs the user that init adds.
    FakeServerState::User& serverUser() { return *_server->state().user(_userId); }

    // Signs the device in the way a finished sign-in leaves it (token stored, user cached),
    // then starts the session.
    std::unique_ptr<Device> openDevice()
    {
        // The order matters: storage is initialised first because the key holders below take
        // AppStorage::instance(), and the token and user are stored before the session starts and
        // looks for them.
        auto device = std::make_unique<Device>();
        AppStorageOptions options;
        options.applicationSupportFolder = device->dir.path();
        options.mappedStoreFolder = device->dir.filePath(QStringLiteral("kvstore"));
        // Answers an empty string for every variable, so settings of the machine running the tests
        // cannot influence where the storage goes.
        options.environment = [](const char*) { return QString(); };
        AppStorage::initializeSync(options);
        device->keys = std::make_unique<VaultKeyManager>(AppStorage::instance(), SecurityService::instance(),
                                                         RescueBackupService::instance(),
                                                         DeviceSecretWrapper::instance());
        device->deviceKeys = std::make_unique<LocalDeviceKeyService>(
            AppStorage::instance(), DeviceSecretWrapper::instance(), RescueBackupService::instance(), true);
        // The returned client is dropped; what counts is the sign-in it leaves in the device's
        // credential store.
        _server->createSignedInClient(_userId, device->credentials);
        // The cached user is taken from the server's state at this moment. If the vault was
        // encrypted before this call, the device therefore starts with a user marked as encrypted
        // and, having no key, with a locked vault.
        const AuthUser user = AuthUser::fromJson(_server->state().userJson(serverUser()));
        waitForTask(LocalVaultRepository(AppStorage::instance()).saveUser(user));
        startSession(*device);
        return device;
    }

    // Starts a session over whatever the device has stored, used both for the first start and
    // after a restart. The services stay owned by the Device and are passed as plain pointers.
    void startSession(Device& device)
    {
        SessionBootstrapOptions start;
        start.api = _server->clientOptions(device.credentials);
        start.services.keyManager = device.keys.get();
        start.services.deviceKeys = device.deviceKeys.get();
        start.services.realtime = device.realtime.get();
        device.session = waitForTask(SessionController::bootstrap(start));
        // Start-up may set off a sync, and a test that began before it finished could see its
        // requests or row changes as its own.
        waitForSyncs(device);
    }

    // What a restart of the app keeps: the disk.
    void restartSession(Device& device)
    {
        // The session goes first because it still points at the key manager. Locking then drops
        // the key held in memory, so the new session can open the vault only from the copy on
        // disk.
        device.session.reset();
        device.keys->lock();
        startSession(device);
    }

    // Another device resets the master password with the recovery key, over its own
    // connection and as its session does; the server re-seals the vault and announces it.
    void resetElsewhere(const QString& recoveryKey, const QString& password)
    {
        // Works with a second client and the crypto helpers alone, so the device under test takes
        // no part and learns of the change only from the server.
        const VaultCryptoService& crypto = VaultCryptoService::instance();
        auto client = _server->createSignedInClient(_userId);
        VaultRepository vaults(client);
        TotpRepository totp(client);
        const VaultSecurityInfoModel info = waitForTask(vaults.getVaultSecurityInfo());
        // The old recovery salt is needed twice: to derive the material that opens the stored
        // master key, and for the hash that proves the recovery key to the server.
        const QByteArray oldSalt = CryptoPrimitives::base64Decode(info.recoverySalt->toLatin1());
        // 60000 is the same count that enabling sends in this test, so the material matches what
        // the first device produced.
        const SecretBytes material = waitForTask(crypto.deriveRecoveryKeyAsync(recoveryKey, oldSalt, 60000));
        // A fresh salt gives a new master key even if the password were the same, so whoever still
        // holds the old key can no longer open the re-sealed records.
        const QByteArray vaultSalt = crypto.generateSalt();
        const SecretBytes key = VaultCryptoService::deriveMasterKey(password, vaultSalt, 60000);
        const QByteArray recoverySalt = crypto.generateSalt();
        // Same recovery key, new salt: the new master key is sealed under this material, which is
        // why the user's recovery key keeps working after the reset.
        const SecretBytes newMaterial = waitForTask(crypto.deriveRecoveryKeyAsync(recoveryKey, recoverySalt, 60000));
        // An empty row store leaves the plan with nothing but the server's records, so an edit
        // waiting on the device under test cannot slip into this reset.
        MemoryVaultRowStore noRows;
        const VaultRecoveryResetPlan plan = waitForTask(VaultRecoveryHelper::prepareRecoveryReset(
            {}, false, true, false, key, material, *info.recoveryEncryptedKey, noRows, totp));
        VaultRecoveryReset reset;
        // The proof uses the old material and old salt because the server still holds the hash
        // made from them; the fields below replace the stored values.
        reset.recoveryAuthHash = crypto.deriveRecoveryAuthHash(material, oldSalt);
        reset.newVaultSalt = CryptoPrimitives::base64Encode(vaultSalt);
        reset.newVaultAuthHash = crypto.deriveAuthHash(key, vaultSalt);
        reset.newRecoverySalt = CryptoPrimitives::base64Encode(recoverySalt);
        reset.newRecoveryAuthHash = crypto.deriveRecoveryAuthHash(newMaterial, recoverySalt);
        reset.newRecoveryEncryptedKey = crypto.encryptBytes(key, newMaterial);
        reset.reEncryptedRecords = plan.reEncryptedPayload;
        waitForTask(vaults.resetWithRecovery(std::move(reset)));
    }

    // The server's records opened with the key of this password; none when one does not open.
    std::optional<QList<TotpRecord>> serverRecordsUnder(const QString& password)
    {
        const FakeServerState::Vault& vault = serverUser().vault;
        const QByteArray salt = CryptoPrimitives::base64Decode(vault.vaultSalt.toLatin1());
        const SecretBytes key = VaultCryptoService::deriveMasterKey(password, salt, vault.vaultKdfIterations);
        QList<TotpRecord> opened;
        for (const TotpRecord& record : serverRecords()) {
            // A successful status is not enough: a record without a sealed payload counts as not
            // opened too, so plaintext on the server cannot pass as encrypted.
            const auto [ok, plain] = VaultCryptoService::instance().decryptRecordWithStatus(record, key);
            if (!ok || !record.encryptedPayload())
                return std::nullopt;
            opened.append(plain);
        }
        return opened;
    }

    // Returns the first match or nullopt. Tests dereference the result directly, so they use it
    // for names they have just established or expect to be present.
    static std::optional<TotpRecord> named(const QList<TotpRecord>& records, const QString& name)
    {
        for (const TotpRecord& record : records) {
            if (record.name() == name)
                return record;
        }
        return std::nullopt;
    }

    // Copies the fields, so the id stays and the result is an edit of the same record. The update
    // time moves to now, as it would for a change typed in by the user.
    static TotpRecord withNotes(const TotpRecord& record, const QString& notes)
    {
        TotpRecordFields fields = record.fields();
        fields.notes = notes;
        fields.updatedAt = QDateTime::currentDateTime();
        return TotpRecord(std::move(fields));
    }

    // Looks the row up on disk afresh on each call, so comparing two calls shows whether a step in
    // between changed it.
    std::optional<EncryptedVaultRow> rowOf(const Device& device, qint64 id) const
    {
        for (const EncryptedVaultRow& row : device.rows()) {
            if (row.id == id)
                return row;
        }
        return std::nullopt;
    }

    // Waits for the syncs under way to finish. When the check fails, the macro returns from this
    // helper and marks the test as failed, but the caller still runs on.
    void waitForSyncs(Device& device)
    {
        // Real loopback I/O: an event that starts a sync may still be on its way.
        QTest::qWait(50);
        // Without the pause above, this could be true at once, before the event that starts the
        // sync has even arrived.
        QTRY_VERIFY(!device.session->isSyncing());
    }

    // Two plaintext records on the server, also held by the device as a finished sync
    // leaves them.
    void seedPlainVault(Device& device)
    {
        // Works on a vault that is not encrypted yet: the records are created on the server as
        // plaintext, so this has to come before enableVaultEncryption.
        for (const auto& [name, secret] : {std::pair{"alice", "JBFHX9CSUMMI2IFV"}, std::pair{"bob", "GEZDGNBVGY3TQOJQ"}}) {
            const Json stored = _server->state().createRecord(
                _userId, TotpRecord(recordFields(QString::fromLatin1(name), QString::fromLatin1(secret)))
                             .toCreatePayload());
            Q_UNUSED(stored);
        }
        // Reads the records back instead of reusing the ones sent, so the device's copies carry
        // the ids and versions the server assigned.
        QList<TotpRecord> records;
        for (const Json& json : _server->state().records(_userId))
            records.append(TotpRecord::fromJson(json));
        // Puts the records straight into the device's store, so no sync request is needed and the
        // device agrees with the server from the start.
        waitForTask(device.session->syncCoordinator().replaceAllPlaintextInStore(records, false, true,
                                                                                 serverUser().vault.version));
        QCOMPARE(device.session->records().size(), 2);
    }

    // Returns the records as the server keeps them, without decrypting. In an encrypted vault
    // their names are empty, so use serverNamesUnder to compare names there.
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
        const std::optional<QList<TotpRecord>> opened = serverRecordsUnder(password);
        if (!opened)
            return {QStringLiteral("<sealed>")};
        return sortedNamesOf(*opened);
    }

    // Leaves the device unlocked with alice and bob sealed on both sides. The recovery key is
    // handed out just once, as the result of enabling, so a test that needs it must pass a pointer
    // here.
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
        // Fixes the language because several tests compare exact English messages.
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _host = FakeDeviceHost::install();
        // Qt runs init before each test function and each data row, so no row sees records, faults
        // or requests from another.
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _userId = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("13800138000"));
        _prompts = 0;
        // Counts the request and refuses it. An unlock that depended on the prompt would fail, so
        // a successful one with a count of zero shows that the user was not asked.
        FakeLocalAuth::install()->prompt = [this](const LocalAuthRequest&) -> QCoro::Task<bool> {
            ++_prompts;
            co_return false;
        };
    }

    // Runs after the test's local devices are gone. Storage moves back to memory so that nothing
    // keeps pointing at a deleted temporary folder, and the language override is dropped.
    void cleanup()
    {
        _server.reset();
        FakeLocalAuth::uninstall();
        FakeDeviceHost::uninstall();
        TestAppStorage::useFreshMemory();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // Enabling asks to sign in before turning encryption on; the others only to sign in.
    void operationsNeedASignedInUser_data()
    {
        // Three operations in two languages give six rows, named for example "enable en" and
        // "reset zh". The expected text comes from the localizations themselves, so rewording a
        // message does not break the test.
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            const AppLocalizations texts(language);
            const QByteArray tag = ' ' + language.toLatin1();
            QTest::newRow("enable" + tag) << 0 << language << texts.pleaseLoginBeforeEncryption();
            QTest::newRow("disable" + tag) << 1 << language << texts.pleaseLoginFirst();
            QTest::newRow("reset" + tag) << 2 << language << texts.pleaseLoginFirst();
        }
    }

    void operationsNeedASignedInUser()
    {
        QFETCH(int, operation);
        QFETCH(QString, language);
        QFETCH(QString, message);
        // Storage without a cached user is what makes the session signed out; the controller is
        // built directly because bootstrap and its sync are not needed.
        TestAppStorage::useFreshMemory();
        SessionController session(_server->createClient());
        waitForTask(session.setLocale(language));
        try {
            if (operation == 0)
                waitForTask(session.enableVaultEncryption(masterPassword));
            else if (operation == 1)
                waitForTask(session.disableVaultEncryption(false, masterPassword));
            else
                waitForTask(session.resetVaultPasswordWithRecoveryKey(newPassword, QStringLiteral("AAAA")));
            // Reached when the call did not throw. QFAIL records the failure and returns from the
            // test.
            QFAIL("must refuse without a user");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), message);
        }
        // The refusal comes before any network traffic, so a signed-out call cannot change
        // anything on the server.
        QVERIFY(_server->requests().isEmpty());
        QVERIFY(!session.errorMessage()); // not run in the busy wrapper
    }

    // Follows one vault across two devices: A encrypts it, then B, which shares nothing with A but
    // the account, has to open it from the password and the server's data.
    void enabledOnOneDeviceUnlocksOnAnotherWithThePassword()
    {
        QString recoveryKey;
        auto a = openEncryptedDevice(&recoveryKey);

        // The recovery key: 24 symbols in six groups of four; kept nowhere on the device.
        QVERIFY(QRegularExpression(QStringLiteral("^([2-9A-HJ-NP-Z]{4}-){5}[2-9A-HJ-NP-Z]{4}$"))
                    .match(recoveryKey)
                    .hasMatch());
        // Both spellings are searched, with dashes and normalized, since a stored copy without the
        // separators would escape the first search.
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
        // Getting both names back proves that the key follows from the password and the server's
        // salt and iterations alone, which is what another device depends on.
        QCOMPARE(serverNamesUnder(masterPassword), QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));

        // Device A: the flag, the key, every row sealed with it and clean.
        QVERIFY(a->session->user()->isVaultEncrypted);
        QVERIFY(!a->session->isVaultLocked());
        QVERIFY(a->keys->isUnlocked());
        QCOMPARE(sortedNamesOf(a->session->records()), QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));
        // Read from disk, not from the session: an enabling that left rows under the device key,
        // or dirty and due for another push, would still look right in the session.
        const QList<EncryptedVaultRow> rows = a->rows();
        QCOMPARE(rows.size(), 2);
        for (const EncryptedVaultRow& row : rows) {
            QCOMPARE(row.encryptionMode, VaultRowEncryptionMode::master);
            QVERIFY(!row.dirty);
        }
        // The key copy allows an unlock without the password, and the cached salt allows a
        // password check when the server cannot be reached.
        QVERIFY(a->stored(vaultKeyCopyKey));
        QVERIFY(a->stored(cachedSaltKey));
        // A has to be closed first, because opening B points the shared AppStorage at B's folder
        // while A's session would still be using it.
        a.reset();

        // Device B signs in to a locked vault: nothing opens without the password.
        auto b = openDevice();
        QVERIFY(b->session->user()->isVaultEncrypted);
        QVERIFY(b->session->isVaultLocked());
        QVERIFY(b->session->records().isEmpty());
        QVERIFY(!waitForTask(b->session->unlockVaultWithPassword(QStringLiteral("wrong password"))));
        QVERIFY(b->session->isVaultLocked());
        QVERIFY(!b->keys->isUnlocked());
        // A failed attempt leaves no cached parameters behind; they are stored once a password has
        // been proved right.
        QVERIFY(!b->stored(cachedSaltKey));

        QVERIFY(waitForTask(b->session->unlockVaultWithPassword(masterPassword)));
        waitForSyncs(*b);
        QVERIFY(!b->session->isVaultLocked());
        QVERIFY(b->keys->isUnlocked());
        QVERIFY(b->stored(vaultKeyCopyKey));
        // B caches the server's own values, so a later unlock from the cache derives the same key
        // as one with the server's answer.
        QCOMPARE(b->stored(cachedSaltKey), std::optional<QString>(serverUser().vault.vaultSalt));
        QCOMPARE(b->stored("qd_totp_vkey_cached_recovery_enc_key"),
                 std::optional<QString>(serverUser().vault.recoveryEncryptedKey));
        // The sync after the unlock brings what A sealed, opened with B's key.
        QCOMPARE(sortedNamesOf(b->session->records()), QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));
    }

    // An empty vault can be encrypted as well, and the request still carries the list of records,
    // with nothing in it.
    void enablingAnEmptyVaultSendsAnEmptyList()
    {
        auto device = openDevice();
        const QString recoveryKey = waitForTask(device->session->enableVaultEncryption(masterPassword));
        // 24 symbols in six groups need five dashes between them: 24 + 5 = 29.
        QCOMPARE(recoveryKey.size(), 29);
        const FakeRequest setup = *_server->lastRequest("POST", QStringLiteral("/api/vault/setup-encryption"));
        // at() throws when the field is absent, so the field must be present and must be an empty
        // array rather than null.
        QCOMPARE(setup.json().at("initialEncryptedRecords"), Json::array());
        // The default of 0 turns a request without the count into a plain mismatch with 60000.
        QCOMPARE(setup.json().value("vaultKdfIterations", 0), 60000);
        QVERIFY(device->rows().isEmpty());
        QVERIFY(device->session->user()->isVaultEncrypted);
    }

    // After enabling, the session reads the server's list again to line up its own records. An
    // answer that lists nothing must not be taken as a sign that the records were deleted.
    void realignmentKeepsLocalRecordsWhenTheServerListsNoneThatOpen()
    {
        auto device = openDevice();
        seedPlainVault(*device);
        // The fault replaces the body of the list answer with a well-formed but empty list, so it
        // looks like a normal reply and not like an error.
        FakeFault empty;
        empty.body = QByteArray(R"({"data": []})");
        _server->addFault("GET", QStringLiteral("/api/totp"), empty);
        waitForTask(device->session->enableVaultEncryption(masterPassword));
        QCOMPARE(sortedNamesOf(device->session->records()), QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));
        QCOMPARE(device->rows().size(), 2);
        // The ids noted as synced must match the records still shown. Sorting both lists makes the
        // order irrelevant, while an id that is absent or doubled still fails the comparison.
        QList<qint64> local;
        for (const TotpRecord& record : device->session->records())
            local.append(record.id());
        QList<qint64> synced = waitForTask(LocalVaultRepository(AppStorage::instance()).readSyncedServerIds());
        std::sort(local.begin(), local.end());
        std::sort(synced.begin(), synced.end());
        QCOMPARE(synced, local);
    }

    // The accepted range ends at 2000000, which is itself allowed. Values outside are not moved to
    // the nearest end: 2000001 becomes 60000, the same as 59999 does.
    void passwordUnlockUsesTheServersIterationsWithinRange_data()
    {
        QTest::addColumn<int>("served");
        QTest::addColumn<int>("used");
        QTest::newRow("below range") << 59999 << 60000;
        QTest::newRow("above range") << 2000001 << 60000;
        QTest::newRow("top of range") << 2000000 << 2000000;
    }

    // If the client derived its key with the served count when that is out of range, the key would
    // differ and the unlock would fail, so success shows which count was used.
    void passwordUnlockUsesTheServersIterationsWithinRange()
    {
        QFETCH(int, served);
        QFETCH(int, used);
        // A vault made elsewhere with `used` iterations; the server reports `served`.
        const QByteArray salt = CryptoPrimitives::randomBytes(16);
        const SecretBytes key = VaultCryptoService::deriveMasterKey(masterPassword, salt, used);
        // The vault is set up on the server before the device opens, so the device finds it
        // encrypted and has neither a key nor cached parameters for it.
        FakeServerState::Vault& vault = serverUser().vault;
        vault.isEncrypted = true;
        vault.vaultSalt = CryptoPrimitives::base64Encode(salt);
        vault.vaultAuthHash = VaultCryptoService::instance().deriveAuthHash(key, salt);
        vault.vaultKdfIterations = served;

        auto device = openDevice();
        QVERIFY(device->session->isVaultLocked());
        QVERIFY(waitForTask(device->session->unlockVaultWithPassword(masterPassword)));
        // The count actually used is what gets cached. Caching the served 59999 instead would
        // record a count that does not lead to this key.
        QCOMPARE(device->stored("qd_totp_vkey_cached_vault_kdf_iterations"), std::optional<QString>(QString::number(used)));
        QVERIFY(device->keys->masterKey()->equals(key));
    }

    // With the parameters request failing, the unlock derives and checks the key from what
    // enabling cached on this device.
    void passwordUnlockFallsBackToTheCachedParameters()
    {
        auto device = openEncryptedDevice();
        device->session->lockVault();
        // Queues four failures so that the parameters request can fail for both attempts below,
        // first with a wrong password and then with the right one.
        _server->failNext(QStringLiteral("/api/vault/security-info"), 503, 4);
        QVERIFY(!waitForTask(device->session->unlockVaultWithPassword(newPassword)));
        QVERIFY(waitForTask(device->session->unlockVaultWithPassword(masterPassword)));
        // No password check was sent to the server, so the wrong password above was turned down by
        // the cached data alone.
        QVERIFY(_server->requestsTo("POST", QStringLiteral("/api/vault/verify-password")).isEmpty());
        QCOMPARE(device->session->records().size(), 2);

        // Without a cache, an unreachable server leaves nothing to check against.
        device->session->lockVault();
        // With the cache cleared, even the right password is refused: a key that cannot be checked
        // is not accepted.
        waitForTask(device->keys->clearCachedVaultParams());
        _server->failNext(QStringLiteral("/api/vault/security-info"), 503, 4);
        QVERIFY(!waitForTask(device->session->unlockVaultWithPassword(masterPassword)));
        QVERIFY(device->session->isVaultLocked());
    }

    // One record sealed under some other key reaches the server (a broken client, an edit
    // made under an old key). The password proves the key; the record is kept as received
    // and counted, never a reason to lock the user out.
    void aRecordThatDoesNotOpenLocksNobodyOut()
    {
        QString recoveryKey;
        auto device = openEncryptedDevice(&recoveryKey);
        // Sealed properly but under a random key, so the payload has the right form and fails only
        // when it is opened with the vault's key.
        const QString foreign = VaultCryptoService::instance().encryptRecord(
            TotpRecord(recordFields(QStringLiteral("zed"), QStringLiteral("JBFHX9CSUMMI2IFV"))),
            CryptoPrimitives::randomSecret(32));
        const qint64 foreignId = TotpRecord::fromJson(_server->state().createRecord(
                                                          _userId, Json{{"name", ""}, {"encrypted_payload", foreign.toStdString()}}))
                                     .id();
        const QStringList names{QStringLiteral("alice"), QStringLiteral("bob")};
        SessionController& session = *device->session;

        // The second pass also shows that unlocking again does not add up the count: it stays at 1
        // for the same record.
        for (const char* language : {"en", "zh"}) {
            waitForTask(session.setLocale(QString::fromLatin1(language)));
            session.lockVault();
            // Cleared first, so the message checked below must come from this unlock and not from
            // an earlier sync.
            session.clearSyncMessage();
            QVERIFY(waitForTask(session.unlockVaultWithPassword(masterPassword)));
            QVERIFY(!session.isVaultLocked());
            QVERIFY(device->keys->isUnlocked());
            QCOMPARE(sortedNamesOf(session.records()), names);
            QCOMPARE(session.unopenedRecordCount(), 1);
            QVERIFY(session.syncMessage()->contains(
                QString::fromLatin1(language) == QLatin1String("en")
                    ? QStringLiteral("1 record could not be opened with the current key and was kept as received")
                    : QStringLiteral("有 1 条凭据无法用当前密钥打开，已原样保留")));
            // The payload is kept character for character, so whoever holds the other key could
            // still open it.
            QCOMPARE(rowOf(*device, foreignId)->encryptedPayload, foreign);
            QVERIFY(device->stored(vaultKeyCopyKey));
            QVERIFY(device->stored(cachedSaltKey));
        }
        waitForTask(session.setLocale(QStringLiteral("en")));

        // The row that does not open locally: kept as it is, the others load.
        session.lockVault();
        // Copied while the vault is locked, then compared as a whole after the unlock, so a
        // changed flag or version would be noticed as well as a changed payload.
        EncryptedVaultRow local = *rowOf(*device, foreignId);
        QVERIFY(waitForTask(session.unlockVaultWithPassword(masterPassword)));
        QCOMPARE(sortedNamesOf(session.records()), names);
        QVERIFY(rowOf(*device, foreignId)->toJson() == local.toJson());

        // The recovery reset leaves it out (not re-sealed, not sent) and keeps it here.
        waitForTask(session.resetVaultPasswordWithRecoveryKey(newPassword, recoveryKey));
        const Json sent = _server->lastRequest("POST", QStringLiteral("/api/vault/reset-with-recovery"))->json();
        // Three records exist, but two are sent, because the third cannot be opened and so cannot
        // be sealed again under the new key.
        QCOMPARE(sent.at("reEncryptedRecords").size(), std::size_t(2));
        // This also shows that the record under the other key is gone from the server's list,
        // since a single one that did not open would give "<sealed>". The row checked below is
        // then the copy that remains.
        QCOMPARE(serverNamesUnder(newPassword), names);
        QCOMPARE(sortedNamesOf(session.records()), names);
        QCOMPARE(rowOf(*device, foreignId)->encryptedPayload, foreign);
        QCOMPARE(session.unopenedRecordCount(), 1);
        session.lockVault();
        QVERIFY(waitForTask(session.unlockVaultWithPassword(newPassword)));
        QCOMPARE(sortedNamesOf(session.records()), names);
    }

    // Unlocked with the cached parameters while the vault was re-keyed elsewhere: the sync
    // after the unlock finds the key gone from the server, so the unlock did not succeed.
    void anUnlockThatEndsLockedAnswersFalse()
    {
        QString recoveryKey;
        // Set before the device opens, so its event stream is silent from the start. Otherwise the
        // announcement of the reset would reach it and the unlock would no longer begin with
        // outdated parameters.
        _server->setStreamMode(FakeServer::StreamMode::stall); // this device hears of no event
        auto device = openEncryptedDevice(&recoveryKey);
        device->session->lockVault();
        resetElsewhere(recoveryKey, newPassword);
        // One failure is enough to send the first unlock to the cached parameters, under which the
        // old password is still right. The sync that follows is what reveals the change.
        _server->failNext(QStringLiteral("/api/vault/security-info"), 503, 1);

        QVERIFY(!waitForTask(device->session->unlockVaultWithPassword(masterPassword)));
        QVERIFY(device->session->isVaultLocked());
        // The key that opened the cached data is given up again, so the state agrees with the
        // answer false.
        QVERIFY(!device->keys->isUnlocked());
        QVERIFY(device->session->records().isEmpty());

        // The failure has been used up, so this unlock gets the new salt from the server and the
        // new password fits.
        QVERIFY(waitForTask(device->session->unlockVaultWithPassword(newPassword)));
        QCOMPARE(sortedNamesOf(device->session->records()), QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));
        QCOMPARE(device->session->unopenedRecordCount(), 0);
    }

    // Edit B is saved while the push uploads edit A of the same record: B stays.
    void aSaveDuringThePushOfAnOlderEditIsKept()
    {
        auto device = openEncryptedDevice();
        SessionController& session = *device->session;
        const TotpRecord alice = *named(session.records(), QStringLiteral("alice"));
        const QString path = QStringLiteral("/api/totp/") + QString::number(alice.id());
        // Edit A was made offline: a dirty row for the next push.
        waitForTask(session.syncCoordinator().saveLocalAndPush(withNotes(alice, QStringLiteral("A")), false, true));
        // The delayed answer holds the upload of edit A open for 300 ms, long enough to save edit
        // B in between.
        FakeFault slow;
        slow.delayMs = 300;
        slow.times = 1;
        _server->addFault("PUT", path, slow);
        _server->clearRequests();

        // Kept as a running task and not awaited yet, so the save below can take place in the
        // middle of it.
        auto sync = session.refreshRecords();
        // Waits until edit A has been sent. Saving B earlier could let the push pick up B straight
        // away, and the overlap would not be tested.
        QTRY_VERIFY(!_server->requestsTo("PUT", path).isEmpty());
        waitForTask(session.syncCoordinator().saveLocalAndPush(withNotes(alice, QStringLiteral("B")), false, true));
        waitForTask(std::move(sync));

        QCOMPARE(named(session.records(), QStringLiteral("alice"))->notes(), std::optional<QString>(QStringLiteral("B")));
        // The finished upload of A must not mark the row as clean. The row now holds B, and
        // without the dirty flag B would never be sent.
        QVERIFY(rowOf(*device, alice.id())->dirty);
        waitForTask(session.refreshRecords());
        QCOMPARE(named(*serverRecordsUnder(masterPassword), QStringLiteral("alice"))->notes(),
                 std::optional<QString>(QStringLiteral("B")));
        QVERIFY(!rowOf(*device, alice.id())->dirty);
        // Reads the record from disk into a new session, which shows that B is also what was
        // stored and not just what the old session kept in memory.
        restartSession(*device);
        QCOMPARE(named(device->session->records(), QStringLiteral("alice"))->notes(),
                 std::optional<QString>(QStringLiteral("B")));
    }

    // Locking while a new record uploads: no plaintext comes back, the record keeps a row.
    void lockingDuringAnUploadLeavesASealedRowOnly()
    {
        auto device = openEncryptedDevice();
        // Delays the answer to the create request so that the lock falls between sending the
        // record and learning its id.
        FakeFault slow;
        slow.delayMs = 300;
        slow.times = 1;
        _server->addFault("POST", QStringLiteral("/api/totp"), slow);
        _server->clearRequests();
        // Left running on purpose; it is awaited after the lock, when the answer meets a session
        // that no longer has an open vault.
        auto save = device->session->saveRecord(TotpRecord(recordFields(QStringLiteral("carol"), QStringLiteral("GEZDGNBVGY3TQOJQ"))));
        QTRY_VERIFY(!_server->requestsTo("POST", QStringLiteral("/api/totp")).isEmpty());
        device->session->lockVault();
        waitForTask(std::move(save));

        // The late answer must not put carol back into the list of a locked vault.
        QVERIFY(device->session->records().isEmpty());
        const QList<EncryptedVaultRow> rows = device->rows();
        // Two seeded records and carol. A fourth row would mean that the temporary row stayed next
        // to the one with the server's id.
        QCOMPARE(rows.size(), 3);
        for (const EncryptedVaultRow& row : rows) {
            QVERIFY(row.id < 1000000000000LL); // the server's id, no temporary row left
            QCOMPARE(row.encryptionMode, VaultRowEncryptionMode::master);
            QVERIFY(!row.dirty);
        }
        // Opening all three with the password shows that carol's row was sealed under the vault
        // key even though the lock came before the upload ended.
        QVERIFY(waitForTask(device->session->unlockVaultWithPassword(masterPassword)));
        QCOMPARE(sortedNamesOf(device->session->records()),
                 QStringList({QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")}));
        QCOMPARE(serverNamesUnder(masterPassword),
                 QStringList({QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")}));
    }

    // A record of an encrypted vault without any payload holds nothing to open: it is counted,
    // not stored as an empty row, and the next sync reads it again.
    void aRecordWithoutPayloadIsSeenAgain()
    {
        auto device = openEncryptedDevice();
        const TotpRecord empty = TotpRecord::fromJson(_server->state().createRecord(_userId, Json{{"name", ""}}));
        waitForTask(device->session->refreshRecords());
        QVERIFY(!device->session->isVaultLocked());
        QCOMPARE(sortedNamesOf(device->session->records()), QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));
        QCOMPARE(device->session->unopenedRecordCount(), 1);
        QVERIFY(!rowOf(*device, empty.id()));
        // The sync position stays below this record's version. If it moved past, later syncs would
        // not list the record again, and with no row stored here it would be forgotten.
        QVERIFY(waitForTask(MmkvVaultRowStore(AppStorage::instance()).readSyncCursor()) < empty.syncVersion());

        // Since there is no row to count from, the count of 1 after the restart has to come from
        // reading the record from the server again.
        restartSession(*device);
        QCOMPARE(device->session->unopenedRecordCount(), 1);
        QVERIFY(!rowOf(*device, empty.id()));
    }

    void noDeviceCopyWithoutHostWrapping()
    {
        // Has to be set before the device opens, because enabling encryption is the first moment
        // at which a key copy would be written.
        _host->wrapMode = FakeDeviceHost::Mode::notImplemented;
        auto device = openEncryptedDevice();
        QVERIFY(!device->stored(vaultKeyCopyKey));
        device->session->lockVault();
        QVERIFY(waitForTask(device->session->unlockVaultWithPassword(masterPassword)));
        // Checked again after a password unlock, which is the other moment at which a copy could
        // be stored. The password keeps working without one.
        QVERIFY(!device->stored(vaultKeyCopyKey));
        device->session->lockVault();
        // Without a copy there is nothing for this unlock to open, so it answers false and leaves
        // the vault locked.
        QVERIFY(!waitForTask(device->session->tryUnlockVaultWithBiometrics()));
        QVERIFY(device->session->isVaultLocked());
    }

    // Device A resets with the recovery key while device B, holding the old key, has an
    // offline edit. B follows the re-key: nothing goes up under the old key, B asks for the
    // new password, and its edit reaches the server sealed under the new key.
    void aReKeyElsewhereLosesNoOfflineEdit()
    {
        QString recoveryKey;
        auto b = openEncryptedDevice(&recoveryKey);
        SessionController& session = *b->session;
        const TotpRecord alice = *named(session.records(), QStringLiteral("alice"));
        // Saved as a local change waiting to be sent, sealed under the key that is about to be
        // replaced.
        waitForTask(session.syncCoordinator().saveLocalAndPush(withNotes(alice, QStringLiteral("edited on B")), false, true));

        resetElsewhere(recoveryKey, newPassword);
        // The session locks by itself once it hears of the reset over the event stream, which in
        // this test runs normally. Hence the wait for a state instead of a call that sets it.
        QTRY_VERIFY(session.isVaultLocked());
        // The sync set off by the reset has to end first, or the check of the server below could
        // run before a wrong upload had arrived.
        QTRY_VERIFY(!session.isSyncing());
        QVERIFY(!b->keys->isUnlocked());
        const QStringList names{QStringLiteral("alice"), QStringLiteral("bob")};
        QCOMPARE(serverNamesUnder(newPassword), names); // nothing sealed under the old key

        QVERIFY(!waitForTask(session.unlockVaultWithPassword(masterPassword)));
        QVERIFY(waitForTask(session.unlockVaultWithPassword(newPassword)));
        QVERIFY(!session.isVaultLocked());
        QCOMPARE(sortedNamesOf(session.records()), names);
        QCOMPARE(session.unopenedRecordCount(), 0);
        // The edit was sealed under the old key and must now show under the new one. The server
        // check that follows proves that it was also sent, and the row loop that nothing is left
        // waiting.
        QCOMPARE(named(session.records(), QStringLiteral("alice"))->notes(),
                 std::optional<QString>(QStringLiteral("edited on B")));
        QCOMPARE(named(*serverRecordsUnder(newPassword), QStringLiteral("alice"))->notes(),
                 std::optional<QString>(QStringLiteral("edited on B")));
        for (const EncryptedVaultRow& row : b->rows()) {
            QCOMPARE(row.encryptionMode, VaultRowEncryptionMode::master);
            QVERIFY(!row.dirty);
        }
    }

    // The key copy on the device opens through the host's wrapping alone, so the vault unlocks and
    // the refusing prompt is not called.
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
        // Both the copy and the cached parameters are removed, so the same useless key is not
        // tried again at the next unlock.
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
        // Changes one symbol to another one that is allowed in a key: a leading A becomes B, and
        // anything else becomes A. Length and grouping stay valid, so it is the key that is
        // refused and not its form.
        wrong[0] = wrong[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        try {
            waitForTask(device->session->resetVaultPasswordWithRecoveryKey(newPassword, wrong));
            QFAIL("a wrong recovery key must fail");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid recovery key. Please double-check and try again."));
        }
        QVERIFY(_server->requestsTo("POST", QStringLiteral("/api/vault/reset-with-recovery")).isEmpty());
        // Compares the full stored records, so a partial change on the server would show even if
        // the names still opened.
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
        // A key such as "ABCD-EFGH" would be typed here as "abcd efgh", so the reset has to
        // normalize case and separators before deriving from it.
        const QString typed = typedLoosely ? recoveryKey.toLower().replace(QLatin1Char('-'), QLatin1Char(' '))
                                           : recoveryKey;
        waitForTask(device->session->resetVaultPasswordWithRecoveryKey(newPassword, typed));

        const QStringList names{QStringLiteral("alice"), QStringLiteral("bob")};
        QCOMPARE(serverNamesUnder(newPassword), names);
        // The old password still derives a key from the new salt, but the wrong one, so the
        // records stay closed to it.
        QCOMPARE(serverNamesUnder(masterPassword), QStringList{QStringLiteral("<sealed>")});
        // A successful reset leaves the vault open under the new key, also when it was locked at
        // the start.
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
        // Using the recovery key a second time shows that the first reset sealed the new master
        // key under it again; without that, one reset would use it up.
        waitForTask(device->session->resetVaultPasswordWithRecoveryKey(masterPassword, recoveryKey));
        QCOMPARE(serverNamesUnder(masterPassword), names);
    }

    // The two rows cover each kind of proof once, and the second also starts from a locked vault,
    // where the key has to be obtained from the input alone.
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
        // The server must hold readable records again: names and secrets present and no sealed
        // payload left beside them.
        QVERIFY(!serverUser().vault.isEncrypted);
        QCOMPARE(sortedNamesOf(serverRecords()), names);
        for (const TotpRecord& record : serverRecords()) {
            QVERIFY(!record.encryptedPayload());
            QVERIFY(record.secret());
        }
        const Json body = _server->lastRequest("POST", QStringLiteral("/api/vault/disable-encryption"))->json();
        // The request carries the proof that fits the chosen input and leaves the other one out.
        QCOMPARE(body.contains("recoveryAuthHash"), useRecoveryKey);
        QCOMPARE(body.contains("vaultAuthHash"), !useRecoveryKey);

        QVERIFY(!device->session->user()->isVaultEncrypted);
        QVERIFY(!device->session->isVaultLocked());
        // The vault counts as open while the key manager holds no key: with encryption off there
        // is nothing to lock, and a kept key or copy would belong to a vault that no longer
        // exists.
        QVERIFY(!device->keys->isUnlocked());
        QVERIFY(!device->stored(vaultKeyCopyKey));
        QVERIFY(!device->stored(cachedSaltKey));
        QCOMPARE(sortedNamesOf(device->session->records()), names);
        for (const EncryptedVaultRow& row : device->rows()) {
            // Disabling does not leave plain rows on disk; they change from the vault's key to the
            // device's own.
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
        // Marks every row but the first as waiting for removal. The test relies on the first row
        // being alice, which the final checks confirm.
        for (const EncryptedVaultRow& row : device->rows()) {
            if (row.id != device->rows().first().id)
                waitForTask(rows.putRow(row.copyWith(true, VaultPendingOp::remove)));
        }
        // This payload cannot be opened at all. Its mode marks it as a device row, so it must be
        // left out before anyone tries the master key on it.
        EncryptedVaultRow foreign;
        foreign.id = 5555;
        foreign.encryptionMode = VaultRowEncryptionMode::device;
        foreign.encryptedPayload = QStringLiteral("not:a:record");
        waitForTask(rows.putRow(foreign));
        // Enough failures on the user request to make the refresh end with the session offline.
        _server->failNext(QStringLiteral("/api/auth/me"), 503, 10);
        waitForTask(device->session->refreshRecords());
        QVERIFY(device->session->isOffline());
        // The server answers again, but the session still regards itself as offline. Disabling can
        // therefore reach it, yet takes its records and parameters from the device.
        _server->clearFaults();
        _server->clearRequests();

        waitForTask(device->session->disableVaultEncryption(false, masterPassword));
        QVERIFY(_server->requestsTo("GET", QStringLiteral("/api/vault/security-info")).isEmpty());
        QVERIFY(_server->requestsTo("GET", QStringLiteral("/api/totp")).isEmpty());
        const Json sent = _server->lastRequest("POST", QStringLiteral("/api/vault/disable-encryption"))->json();
        // Of three local rows one is sent: bob waits for removal and row 5555 is sealed for the
        // device, which leaves alice.
        QCOMPARE(sent.at("decryptedRecords").size(), std::size_t(1));
        // The server ends up with just the records sent, so bob's pending deletion takes effect
        // there as well.
        QCOMPARE(sortedNamesOf(serverRecords()), QStringList{QStringLiteral("alice")});
        QCOMPARE(sortedNamesOf(device->session->records()), QStringList{QStringLiteral("alice")});
    }

    void disablingSkipsAnEmptyRecordButKeepsThePositions()
    {
        auto device = openEncryptedDevice();
        // The first server record turns into a sealed empty record.
        const qint64 firstId = serverRecords().first().id();
        // Sealed under the vault's real key, so it opens without an error and is empty inside.
        // This must happen before the lock below, while the key is still available.
        const QString empty = VaultCryptoService::instance().encryptRecord(TotpRecord(), *device->keys->masterKey());
        serverUser().vault.records[firstId]["encrypted_payload"] = empty.toStdString();
        device->session->lockVault();

        waitForTask(device->session->disableVaultEncryption(false, masterPassword));
        const Json items = _server->lastRequest("POST", QStringLiteral("/api/vault/disable-encryption"))
                               ->json()
                               .at("decryptedRecords");
        QCOMPARE(items.size(), std::size_t(1));
        // bob keeps 1, his place in the full list. Numbering the sent items afresh would have
        // given 0, and the default of -1 exposes an item without a position.
        QCOMPARE(items.at(0).value("sort_order", -1), 1);
        QCOMPARE(items.at(0).value("name", std::string()), std::string("bob"));
    }

    // A record sealed under some other key is not sent and not dropped: it stays here as it
    // came and is counted.
    void disablingSkipsARecordThatWillNotOpen()
    {
        auto device = openEncryptedDevice();
        // A valid sealed record under a random key; it reaches the server but cannot be turned
        // into plaintext here.
        const QString foreign = VaultCryptoService::instance().encryptRecord(
            TotpRecord(recordFields(QStringLiteral("carol"), QStringLiteral("JBFHX9CSUMMI2IFV"))),
            CryptoPrimitives::randomSecret(32));
        const qint64 foreignId = TotpRecord::fromJson(_server->state().createRecord(
                                                          _userId, Json{{"name", ""}, {"encrypted_payload", foreign.toStdString()}}))
                                     .id();
        device->session->lockVault();
        waitForTask(device->session->disableVaultEncryption(false, masterPassword));

        const QStringList names{QStringLiteral("alice"), QStringLiteral("bob")};
        const Json sent = _server->lastRequest("POST", QStringLiteral("/api/vault/disable-encryption"))->json();
        QCOMPARE(sent.at("decryptedRecords").size(), std::size_t(2));
        QVERIFY(!serverUser().vault.isEncrypted);
        // The server now has the two plain records and not the third, so the local row checked
        // below is where that record survives.
        QCOMPARE(sortedNamesOf(serverRecords()), names);
        QCOMPARE(sortedNamesOf(device->session->records()), names);
        QCOMPARE(rowOf(*device, foreignId)->encryptedPayload, foreign);
        // The record is still counted and reported although the vault is no longer encrypted, so
        // the user learns that something was held back.
        QCOMPARE(device->session->unopenedRecordCount(), 1);
        QVERIFY(device->session->syncMessage()->contains(QStringLiteral("1 record could not be opened")));
    }
};

// Runs the tests with an event loop but no graphical application, which is enough for the sockets
// and tasks used here. The moc include after it is needed because the Q_OBJECT class is defined in
// a source file.
QTEST_GUILESS_MAIN(SessionVaultOperationsTest)
#include "session_vault_operations_test.moc"
