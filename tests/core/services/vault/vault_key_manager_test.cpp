/*
 * Exercises the life of a vault master key: unlocking by password or biometrics, keeping a wrapped
 * copy on the device, locking, caching key-derivation settings, and sealing or opening records
 * with the key. The tests build managers over shared singletons, so what one manager writes to
 * storage another can read, while the unlocked key sits in the manager itself. Results are checked
 * both through the manager and by reading storage directly. Storage and the fake host are set up
 * afresh around each test, so none depends on what another left behind.
 */
#include "config/app_config.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/vault/device_secret_wrapper.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/vault/vault_row_cipher.h"
#include "core/utils/crypto_primitives.h"
#include "support/fake_device_host.h"
#include "support/fake_local_auth.h"
#include "support/test_app_storage.h"

#include <QRegularExpression>
#include <QTest>

namespace {
const QString password = QStringLiteral("correct horse 电池");
const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QString saltB64 = QString::fromLatin1(salt.toBase64());

// Each call gives a manager with no key of its own but the same storage behind it. A test that
// wants a clean store relies on init(), not on a new manager.
VaultKeyManager makeManager()
{
    return VaultKeyManager(AppStorage::instance(), SecurityService::instance(), RescueBackupService::instance(),
                           DeviceSecretWrapper::instance());
}

// Derived once and kept for the whole run, because 60000 rounds are slow to repeat. The buffer is
// shared by all tests, so code that hands the key to a manager passes a clone(): lock() empties
// the manager's buffer and would otherwise empty this one too.
const SecretBytes& vaultKey()
{
    static const SecretBytes key = VaultCryptoService::deriveMasterKey(password, salt, 60000);
    return key;
}

// The verifier that unlockWithPassword() compares against. It depends on the key and therefore on
// the 60000 rounds: a key derived with another count gives a different hash and the unlock fails.
QString authHash()
{
    return VaultCryptoService::instance().deriveAuthHash(vaultKey(), salt);
}

// Reads the store without going through a manager, so a test sees what was really written. An
// absent entry comes back as an empty optional, which the tests use to show that nothing was
// saved.
std::optional<QString> stored(const char* key)
{
    return AppStorage::instance().getStringSync(QString::fromLatin1(key));
}

// Fixed values, times included, so every call builds an equal record and a round trip can be
// compared with a fresh one. The id 42, version 7 and 8 digits differ from each other, so mixed-up
// fields would show.
TotpRecord sampleRecord()
{
    TotpRecordFields fields;
    fields.id = 42;
    fields.name = QStringLiteral("alice@example.com");
    fields.issuer = QStringLiteral("Example");
    fields.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    fields.password = QStringLiteral("hunter2");
    fields.digits = 8;
    fields.syncVersion = 7;
    fields.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000000);
    fields.updatedAt = QDateTime::fromMSecsSinceEpoch(1700000001000);
    return TotpRecord(std::move(fields));
}
} // namespace

class VaultKeyManagerTest : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<FakeDeviceHost> _host;

private slots:
    // Qt Test runs this before every test function and every data row, so both rows of a
    // data-driven test start with an empty store.
    void init()
    {
        TestAppStorage::useFreshMemory();
        _host = FakeDeviceHost::install();
    }

    // Runs even when a failed check leaves a test early, so the local-auth fake that only
    // biometricUnlock() installs cannot leak into the next test.
    void cleanup()
    {
        FakeDeviceHost::uninstall();
        FakeLocalAuth::uninstall();
        TestAppStorage::useFreshMemory();
    }

    void passwordUnlockClampsCachesAndKeepsADeviceCopy()
    {
        auto manager = makeManager();
        // The count of 1000 is below the floor and is raised to 60000 before deriving. Without
        // that the derived key would not match authHash(), which rests on 60000 rounds, and the
        // unlock would fail.
        QVERIFY(QCoro::waitFor(manager.unlockWithPassword(authHash(), 1000, password, saltB64)));
        QVERIFY(manager.isUnlocked());
        QVERIFY(manager.masterKey()->equals(vaultKey()));
        QCOMPARE(stored("qd_totp_vkey_cached_vault_kdf_iterations"), std::optional<QString>(QStringLiteral("60000")));
        QCOMPARE(stored("qd_totp_vkey_cached_vault_salt"), std::optional<QString>(saltB64));
        QCOMPARE(stored("qd_totp_vkey_cached_vault_auth_hash"), std::optional<QString>(authHash()));
        QVERIFY(!stored("qd_totp_vkey_cached_recovery_salt"));
        QVERIFY(stored("qd_totp_vkey_enc_master_key")->startsWith(QLatin1String("ls1:")));

        // An already-derived key skips the derivation.
        auto other = makeManager();
        // The password is empty here, so success can come only from the key passed in.
        QVERIFY(QCoro::waitFor(other.unlockWithPassword(authHash(), 60000, QString(), saltB64, vaultKey().clone())));
    }

    void wrongPasswordOrBadSaltChangesNothing()
    {
        auto manager = makeManager();
        QVERIFY(!QCoro::waitFor(manager.unlockWithPassword(authHash(), 60000, QStringLiteral("wrong"), saltB64)));
        QVERIFY(!manager.masterKey());
        QVERIFY(!stored("qd_totp_vkey_cached_vault_salt"));
        QVERIFY(!stored("qd_totp_vkey_enc_master_key"));
        // Has to be set before the call that logs. It also makes the warning compulsory: the test
        // fails if the bad salt is refused without it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^密码解锁失败: ")));
        QVERIFY(!QCoro::waitFor(manager.unlockWithPassword(authHash(), 60000, password, QStringLiteral("not base64!"))));
        QVERIFY(!manager.masterKey());
    }

    void lockWipesTheBufferEveryHolderShares()
    {
        auto manager = makeManager();
        QVERIFY(QCoro::waitFor(manager.unlockWithPassword(authHash(), 60000, password, saltB64)));
        // Holding a second reference keeps the object alive after the manager lets go, so the
        // check below sees the wiped contents rather than just a dropped pointer.
        const std::shared_ptr<SecretBytes> held = manager.masterKey();
        QCOMPARE(held->size(), std::size_t(32));
        manager.lock();
        QVERIFY(!manager.masterKey());
        QVERIFY(held->isEmpty()); // zero-filled and released: no holder can use it any more
        QVERIFY(!manager.encryptLocalRow(sampleRecord(), SecretBytes(), true));

        // The device copy and the cache stay; the key comes back without a prompt.
        QVERIFY(QCoro::waitFor(manager.restoreMasterKeyFromDevice()));
        QVERIFY(manager.masterKey()->equals(vaultKey()));

        // A lock the user asked for is known as such until a key comes back or any other lock.
        manager.lockByUser();
        QVERIFY(!manager.masterKey());
        QVERIFY(manager.isLockedByUser());
        QVERIFY(QCoro::waitFor(manager.restoreMasterKeyFromDevice()));
        QVERIFY(!manager.isLockedByUser());
        manager.lockByUser();
        manager.lock();
        QVERIFY(!manager.isLockedByUser());
    }

    void biometricUnlock()
    {
        auto manager = makeManager();
        int prompts = 0;
        bool answer = false;
        // The lambda captures by reference, so changing answer later in the test changes what the
        // next prompt returns, and prompts counts across all calls.
        FakeLocalAuth::install()->prompt = [&](const LocalAuthRequest&) -> QCoro::Task<bool> {
            ++prompts;
            co_return answer;
        };
        QVERIFY(!QCoro::waitFor(manager.unlockWithBiometrics()));
        QCOMPARE(prompts, 0); // no stored copy, no prompt

        QCoro::waitFor(manager.persistMasterKeyForBiometrics(vaultKey()));
        QVERIFY(!QCoro::waitFor(manager.unlockWithBiometrics()));
        QCOMPARE(prompts, 1);
        // Neither storing the copy nor a refused prompt leaves a key in the manager; only the
        // accepted prompt below does.
        QVERIFY(!manager.masterKey());
        answer = true;
        QVERIFY(QCoro::waitFor(manager.unlockWithBiometrics()));
        QVERIFY(manager.masterKey()->equals(vaultKey()));

        QCoro::waitFor(manager.clearPersistedBiometricKey());
        QVERIFY(!stored("qd_totp_vkey_enc_master_key"));
    }

    // A copy under a key derived from the device identifier protects nothing: without host
    // wrapping there is no copy, and one an earlier version wrote goes at the next unlock.
    void noDeviceCopyWithoutHostWrapping_data()
    {
        QTest::addColumn<bool>("hostWrapsLater");
        QTest::newRow("host still cannot wrap: removed") << false;
        QTest::newRow("host wraps now: replaced") << true;
    }
    void noDeviceCopyWithoutHostWrapping()
    {
        QFETCH(bool, hostWrapsLater);
        auto manager = makeManager();
        // With wrapping unavailable, both direct persisting and a password unlock must leave the
        // store without a copy. The unlock itself still succeeds, as it needs only the password.
        _host->wrapMode = FakeDeviceHost::Mode::notImplemented;
        QCoro::waitFor(manager.persistMasterKeyForBiometrics(vaultKey()));
        QVERIFY(!stored("qd_totp_vkey_enc_master_key"));
        QVERIFY(QCoro::waitFor(manager.unlockWithPassword(authHash(), 60000, password, saltB64)));
        QVERIFY(!stored("qd_totp_vkey_enc_master_key"));
        manager.lock();
        QVERIFY(!QCoro::waitFor(manager.restoreMasterKeyFromDevice()));

        // What an earlier version stored when the host could not wrap.
        const SecretBytes protection = RescueBackupService::instance().deriveKey(AppConfig::deviceProtectionKeyLabel() + _host->deviceId);
        // The label is part of the input to the protection key, so changing it would derive
        // another key and copies already stored could no longer be opened.
        QCOMPARE(AppConfig::deviceProtectionKeyLabel().size(), 17);
        AppStorage::instance().setStringSync(QStringLiteral("qd_totp_vkey_enc_master_key"),
                                             VaultCryptoService::instance().encryptBytes(vaultKey(), protection));
        if (hostWrapsLater)
            _host->wrapMode = FakeDeviceHost::Mode::serves;
        // Restoring opens the old copy in both rows and deals with it in the same call: it is
        // rewritten with the ls1: prefix if the host can wrap now, and deleted if not.
        QVERIFY(QCoro::waitFor(manager.restoreMasterKeyFromDevice()));
        QVERIFY(manager.masterKey()->equals(vaultKey()));
        const std::optional<QString> copy = stored("qd_totp_vkey_enc_master_key");
        QCOMPARE(bool(copy), hostWrapsLater);
        if (copy)
            QVERIFY(copy->startsWith(QLatin1String("ls1:")));
    }

    void cachedParameters()
    {
        auto manager = makeManager();
        // A count above the accepted range is not cut to the maximum but falls back to 60000, as
        // the next check shows.
        QCoro::waitFor(manager.cacheVaultParams(QStringLiteral("hash"), 3000000, saltB64, QStringLiteral("rsalt"), QStringLiteral("renc")));
        const CachedVaultParams params = QCoro::waitFor(manager.getCachedVaultParams());
        QCOMPARE(params.vaultKdfIterations, std::optional<QString>(QStringLiteral("60000")));
        QCOMPARE(params.recoveryEncryptedKey, std::optional<QString>(QStringLiteral("renc")));
        // Values placed straight in the store are checked again on reading. Too large, not a
        // number, and one below the floor each give 60000, while 120000 further down is in range
        // and is returned unchanged.
        for (const char* text : {"3000000", "abc", "59999"}) {
            AppStorage::instance().setStringSync(QStringLiteral("qd_totp_vkey_cached_vault_kdf_iterations"), QString::fromLatin1(text));
            QCOMPARE(QCoro::waitFor(manager.getCachedVaultKdfIterations()), 60000);
        }
        AppStorage::instance().setStringSync(QStringLiteral("qd_totp_vkey_cached_vault_kdf_iterations"), QStringLiteral("120000"));
        QCOMPARE(QCoro::waitFor(manager.getCachedVaultKdfIterations()), 120000);
        QCoro::waitFor(manager.clearCachedVaultParams());
        const CachedVaultParams cleared = QCoro::waitFor(manager.getCachedVaultParams());
        QVERIFY(!cleared.vaultSalt && !cleared.vaultAuthHash && !cleared.recoverySalt && !cleared.recoveryEncryptedKey
                && !cleared.vaultKdfIterations);
    }

    void rowsUnderTheDeviceAndMasterKeys()
    {
        auto manager = makeManager();
        const SecretBytes deviceKey = CryptoPrimitives::randomSecret(32);
        LocalRowOptions options;
        options.dirty = true;
        options.pendingOp = VaultPendingOp::update;
        options.baseSyncVersion = 5;
        // The false argument selects the device key. The row takes its sync version 7 from the
        // record, but the base version 5 and the dirty flag from the options.
        const auto row = manager.encryptLocalRow(sampleRecord(), deviceKey, false, options);
        QVERIFY(row);
        QCOMPARE(row->id, 42);
        QCOMPARE(row->syncVersion, 7);
        QCOMPARE(row->baseSyncVersion, 5);
        QCOMPARE(row->encryptionMode, VaultRowEncryptionMode::device);
        QVERIFY(row->dirty);
        // An empty device key yields no row at all, rather than one with readable contents.
        QVERIFY(!manager.encryptLocalRow(sampleRecord(), SecretBytes(), false));

        // The manager was never unlocked, so the master key pointer is null; a device-mode row
        // opens without it.
        const auto [ok, record] = VaultRowCipher::openLocalRow(*row, deviceKey, manager.masterKey().get());
        QVERIFY(ok);
        QCOMPARE(record.secret(), sampleRecord().secret());
        QCOMPARE(record.password(), sampleRecord().password());
        QCOMPARE(record.digits(), 8);
        QCOMPARE(record.syncVersion(), 7);
        QVERIFY(!record.encryptedPayload());
        // Every field, the row's times included, comes back as it was sealed.
        QCOMPARE(QByteArray::fromStdString(record.toJson().dump()), QByteArray::fromStdString(sampleRecord().toJson().dump()));

        // A row without payload opens to its bookkeeping alone.
        EncryptedVaultRow blank = *row;
        // A payload of spaces counts as none, so opening succeeds even though nothing is
        // decrypted.
        blank.encryptedPayload = QStringLiteral("  ");
        const auto [blankOk, bare] = VaultRowCipher::openLocalRow(blank, deviceKey, manager.masterKey().get());
        QVERIFY(blankOk);
        QCOMPARE(bare.id(), 42);
        QCOMPARE(bare.name(), QString());
        QCOMPARE(bare.createdAt(), sampleRecord().createdAt());
        QVERIFY(!bare.encryptedPayload());

        // A master row while locked: a placeholder carrying the row's id and payload.
        EncryptedVaultRow masterRow = *row;
        // Only the mode changes, which is enough to make opening ask for the master key that is
        // absent here.
        masterRow.encryptionMode = VaultRowEncryptionMode::master;
        const auto [lockedOk, placeholder] = VaultRowCipher::openLocalRow(masterRow, deviceKey, manager.masterKey().get());
        QVERIFY(!lockedOk);
        QCOMPARE(placeholder.id(), 42);
        QCOMPARE(placeholder.encryptedPayload(), std::optional<QString>(row->encryptedPayload));
        QCOMPARE(placeholder.name(), QString());

        // A wrong key is reported through the flag, and the returned record still carries the id
        // so the caller can tell which row failed.
        const auto [wrongOk, wrong] =
            VaultRowCipher::openLocalRow(*row, CryptoPrimitives::randomSecret(32), manager.masterKey().get());
        QVERIFY(!wrongOk);
        QCOMPARE(wrong.id(), 42);
    }

    void uploadFormNeverPlaintextForALockedVault()
    {
        auto manager = makeManager();
        QVERIFY(!manager.encryptRecord(sampleRecord()));
        manager.setMasterKey(vaultKey().clone());
        const auto upload = manager.encryptRecord(sampleRecord());
        QVERIFY(upload);
        QCOMPARE(upload->name(), QString());
        QVERIFY(!upload->secret() && !upload->issuer() && !upload->password());
        // Digits and id stay readable next to the sealed payload; name, issuer, secret and
        // password do not.
        QCOMPARE(upload->digits(), 8);
        QCOMPARE(upload->id(), 42);

        // Three cases in one batch: a sealed record that opens, a plain one without payload that
        // is no failure, and one whose payload cannot be decrypted. That gives 1 failure but 3
        // records in input order, so nothing is dropped.
        const auto [failures, records] = manager.decryptRecordsWithStatus(
            {*upload, sampleRecord(), upload->copyWith(TotpRecordChanges{.encryptedPayload = QStringLiteral("AAAA:BBBB:CCCC")})});
        QCOMPARE(failures, 1);
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0].secret(), sampleRecord().secret());
        QVERIFY(records[0].encryptedPayload()); // decrypted records keep their payload
        QCOMPARE(records[2].name(), QString());
        manager.lock();
        // While locked, the count is 0 although the record stays sealed: a missing key is not
        // counted as a decryption failure.
        QCOMPARE(manager.decryptRecordsWithStatus({*upload}).first, 0);
    }
};

// The test class is declared in this source file, so its generated meta-object code has to be
// included here for the program to link.
QTEST_GUILESS_MAIN(VaultKeyManagerTest)
#include "vault_key_manager_test.moc"
