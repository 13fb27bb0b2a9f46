#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/owned_vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/vault/vault_row_cipher.h"
#include "core/services/vault/vault_locked_exception.h"
#include "features/session/session_controller.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString secretA = QStringLiteral("JBSWY3DPEHPK3PXP");
const QString secretB = QStringLiteral("KRSXG5CTMVRXEZLU");
const QString masterKeyStorage = QStringLiteral("qd_totp_vkey_enc_master_key");

// A rescue copy on disk, as a phone's public folder would hold it.
class StubRescue : public RescueBackupService
{
public:
    std::optional<QList<TotpRecord>> copy;
    mutable int restores = 0;
    QCoro::Task<std::optional<QList<TotpRecord>>> restoreFromRescueBackup() const override
    {
        ++restores;
        co_return copy;
    }
};

QStringList names(const QList<TotpRecord>& records)
{
    QStringList list;
    for (const TotpRecord& record : records)
        list.append(record.name());
    list.sort();
    return list;
}

} // namespace

// The start of a session over a real LMDB store: stored settings, the local vault with and
// without end-to-end encryption, the silent rescue restore, locking, and restarts.
class SessionControllerBootstrapTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SessionTestFixture> _fixture;

private slots:
    void init()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _fixture = std::make_unique<SessionTestFixture>();
    }
    void cleanup()
    {
        _fixture.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppLocaleState::setSystemLanguagesForTesting(std::nullopt);
    }

    void freshOfflineStartKeepsSavesAndDeletesAcrossRestarts()
    {
        auto session = _fixture->bootstrap();
        QVERIFY(!session->isBootstrapping());
        QVERIFY(session->isOffline());
        QVERIFY(!session->user());
        QVERIFY(!session->hasEnteredOfflineMode());
        QVERIFY(session->records().isEmpty());

        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("GitHub")).secret(secretA)));
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("Mail")).secret(secretB)));
        QCOMPARE(names(session->records()), QStringList({QStringLiteral("GitHub"), QStringLiteral("Mail")}));
        const TotpRecord mail = session->records().constLast();
        QVERIFY(mail.id() >= 1'000'000'000'000LL); // a temporary id until the server knows it

        // The same record saved twice while offline is one pending change.
        TotpRecordChanges rename;
        rename.name = QStringLiteral("Mail 2");
        waitForTask(session->saveRecord(mail.copyWith(rename)));
        QCOMPARE(session->pendingSyncCount(), 2);
        const qint64 github = session->records().constFirst().id();
        waitForTask(session->deleteRecord(github));
        QCOMPARE(names(session->records()), QStringList{QStringLiteral("Mail 2")});

        session.reset();
        _fixture->restart();
        auto restarted = _fixture->bootstrap();
        QCOMPARE(names(restarted->records()), QStringList{QStringLiteral("Mail 2")});
        QCOMPARE(restarted->records().constFirst().secret(), std::optional<QString>(secretB));
        QCOMPARE(restarted->pendingSyncCount(), 1);
        // Records exist, so the home page shows without the stored choice.
        QVERIFY(restarted->hasEnteredOfflineMode());
        QVERIFY(!AppStorage::instance().getBoolSync(QStringLiteral("has_entered_offline_mode_v2")));
    }

    void storedSettingsAreApplied_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("system");
        QTest::addColumn<int>("expectedTheme");
        QTest::addColumn<bool>("expectedZh");
        const int system = int(SessionThemeMode::system);
        QTest::newRow("light") << "light" << "en" << "zh-CN" << int(SessionThemeMode::light) << false;
        QTest::newRow("dark") << "dark" << "zh" << "en-US" << int(SessionThemeMode::dark) << true;
        QTest::newRow("other text") << "Dark" << "" << "zh-Hant-TW" << system << true;
        QTest::newRow("system") << "system" << "" << "en-US" << system << false;
        QTest::newRow("nothing stored") << "" << "" << "fr-FR" << system << false;
    }
    void storedSettingsAreApplied()
    {
        QFETCH(QString, theme);
        QFETCH(QString, locale);
        QFETCH(QString, system);
        QFETCH(int, expectedTheme);
        QFETCH(bool, expectedZh);
        AppStorage& storage = AppStorage::instance();
        if (!theme.isEmpty())
            storage.setStringSync(QStringLiteral("app_theme_mode"), theme);
        if (!locale.isEmpty())
            storage.setStringSync(QStringLiteral("app_locale"), locale);
        storage.setStringSync(QStringLiteral("app_orientation_mode"), QStringLiteral("landscape"));
        storage.setStringSync(QStringLiteral("last_login_identifier"), QStringLiteral("13800138000"));
        AppLocaleState::setSystemLanguagesForTesting(QStringList{system});
        AppLocaleState::setOverrideLocale(QStringLiteral("en")); // the bootstrap replaces it

        auto session = _fixture->bootstrap();
        QCOMPARE(int(session->themeMode()), expectedTheme);
        QCOMPARE(session->isZh(), expectedZh);
        const std::optional<QString> expectedLocale = locale.isEmpty() ? std::nullopt : std::optional(locale);
        QCOMPARE(session->locale(), expectedLocale);
        QCOMPARE(AppLocaleState::overrideLocale(), expectedLocale);
        QCOMPARE(session->orientationMode(), AppOrientationMode::landscape);
        QCOMPARE(session->lastIdentifier(), QStringLiteral("13800138000"));
    }

    void storedOfflineChoiceIsRead()
    {
        AppStorage::instance().setBoolSync(QStringLiteral("has_entered_offline_mode_v2"), true);
        auto session = _fixture->bootstrap();
        QVERIFY(session->hasEnteredOfflineMode());
        QVERIFY(session->records().isEmpty());
    }

    void anUnusableServerAddressFailsTheStart()
    {
        SessionBootstrapOptions options;
        options.api = _fixture->server().clientOptions(_fixture->credentials());
        options.api.baseUrl = QStringLiteral("http://plain.example.com");
        QVERIFY_THROWS_EXCEPTION(std::exception, waitForTask(SessionController::bootstrap(options)));
    }

    void signedInStartIsOnline()
    {
        _fixture->signIn();
        auto session = _fixture->bootstrap();
        QVERIFY(session->user());
        QCOMPARE(session->user()->username, QStringLiteral("alice"));
        QVERIFY(!session->isOffline());
        QVERIFY(!session->isBootstrapping());
        QVERIFY(!session->isVaultLocked());
    }

    void encryptedVaultOpensWithTheDeviceBoundKeyAndLocks()
    {
        const QByteArray key(32, '\x11');
        _fixture->signIn(true);
        _fixture->writeMasterRows({TestRecordBuilder(7, QStringLiteral("Bank")).secret(secretA).syncVersion(3)}, key);
        _fixture->persistDeviceMasterKey(key);

        auto session = _fixture->bootstrap();
        QVERIFY(!session->isVaultLocked());
        QCOMPARE(names(session->records()), QStringList{QStringLiteral("Bank")});

        QSignalSpy spy(session.get(), &SessionController::changed);
        session->lockVault();
        QVERIFY(session->isVaultLocked());
        QVERIFY(session->records().isEmpty());
        QVERIFY(!VaultKeyManager::instance().isUnlocked());
        QCOMPARE(spy.count(), 1);
        // The rows stay sealed on disk.
        QCOMPARE(waitForTask(MmkvVaultRowStore(AppStorage::instance()).getAllRows()).size(), 1);
    }

    // A store an earlier version wrote: its rows say nothing of whose they are. They get the
    // owner they had then, once: the rows of the account whose store it is, and the rows sealed
    // under another account's key that were recorded as kept for that account, kept for the
    // first of the two whose key opens them. A sign-in of a third account then asks about what
    // its merge would take (the readable ones), and the merge keeps the sealed ones for theirs.
    void rowsAnEarlierVersionWroteGetTheOwnerTheyHad()
    {
        constexpr qint64 storeAccount = 7;
        constexpr qint64 sealedFor = 9;
        AppStorage::instance().setIntSync(QStringLiteral("last_synced_user_id"), storeAccount);
        AppStorage::instance().setIntSync(QStringLiteral("qd_totp_sealed_rows_user_id"), sealedFor);
        const SecretBytes deviceKey = waitForTask(LocalDeviceKeyService::instance().getOrCreateKey());
        MmkvVaultRowStore rows(AppStorage::instance());
        waitForTask(rows.putRow(*VaultRowCipher::sealRow(TestRecordBuilder(1001, QStringLiteral("Mail")).secret(secretA),
                                                         &deviceKey, VaultRowEncryptionMode::device, {})));
        _fixture->writeMasterRows({TestRecordBuilder(2002, QStringLiteral("Bank")).secret(secretB)}, QByteArray(32, '\x22'));
        for (const EncryptedVaultRow& row : waitForTask(rows.getAllRows()))
            QVERIFY(!row.owner);

        auto session = _fixture->bootstrap();
        QMap<qint64, std::optional<qint64>> owners;
        for (const EncryptedVaultRow& row : waitForTask(rows.getAllRows()))
            owners.insert(row.id, row.owner);
        QCOMPARE(owners.value(1001), std::optional<qint64>(storeAccount));
        // Neither key held and not synced by the store account: either account's, until the
        // first of the two keys tells.
        QCOMPARE(owners.value(2002), std::optional<qint64>(OwnedVaultRowStore::undecidedOwner));
        QVERIFY(!_fixture->stored(QStringLiteral("qd_totp_sealed_rows_user_id")));
        QCOMPARE(_fixture->stored(QStringLiteral("qd_totp_undecided_row_owners")), std::optional<QString>(QStringLiteral("7,9")));
        QCOMPARE(names(session->records()), QStringList{QStringLiteral("Mail")});
        QCOMPARE(session->unopenedRecordCount(), 1);
        QCOMPARE(session->heldRecordCounts().total, 2);

        // A third account signs in: the readable one is asked about; merged, the sealed one stays
        // its owner's.
        const qint64 third = _fixture->server().state().addUser(QStringLiteral("carol"), QStringLiteral("c-pw"));
        int asked = 0;
        auto merge = [&]() -> QCoro::Task<std::optional<bool>> {
            asked = session->localRecordCount();
            co_return true;
        };
        waitForTask(session->login(QStringLiteral("carol"), QStringLiteral("c-pw"), merge));
        QTRY_VERIFY(!session->hasWorkInFlight());
        QCOMPARE(asked, 1);
        QCOMPARE(names(session->records()), QStringList{QStringLiteral("Mail")});
        QCOMPARE(_fixture->server().state().records(third).size(), 1);
        QCOMPARE(waitForTask(rows.getRow(2002))->owner, std::optional<qint64>(OwnedVaultRowStore::undecidedOwner));
        QCOMPARE(session->pendingSyncCount(), 0);
    }

    void encryptedVaultWithoutADeviceKeyStartsLocked()
    {
        _fixture->signIn(true);
        _fixture->writeMasterRows({TestRecordBuilder(7, QStringLiteral("Bank")).secret(secretA)}, QByteArray(32, '\x22'));
        // The server does not know row 7: keep the first sync from reconciling it away.
        _fixture->failRecordFetches();

        auto session = _fixture->bootstrap();
        QVERIFY(session->isVaultLocked());
        QVERIFY(session->records().isEmpty());
        QVERIFY(session->user());
        QVERIFY(session->hasEnteredOfflineMode()); // rows exist
        // The first sync was started all the same.
        QVERIFY(!_fixture->server().requests().isEmpty());

        // Changes cannot be sealed: refused, with the reason left for the screen.
        const QString locked = VaultLockedException().message();
        QVERIFY_THROWS_EXCEPTION(VaultLockedException,
                                 waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("New")).secret(secretB))));
        QCOMPARE(session->errorMessage(), std::optional<QString>(locked));
        QVERIFY_THROWS_EXCEPTION(VaultLockedException, waitForTask(session->deleteRecord(7)));
        QVERIFY(!session->isBusy());
        QCOMPARE(waitForTask(MmkvVaultRowStore(AppStorage::instance()).getAllRows()).size(), 1);
    }

    void aStaleDeviceKeyLocksAndIsForgotten()
    {
        _fixture->signIn(true);
        _fixture->writeMasterRows({TestRecordBuilder(7, QStringLiteral("Bank")).secret(secretA)}, QByteArray(32, '\x33'));
        // The device copy holds an older key that no longer opens the rows.
        _fixture->persistDeviceMasterKey(QByteArray(32, '\x44'));
        waitForTask(VaultKeyManager::instance().cacheVaultParams(QStringLiteral("hash"), 60000, QStringLiteral("c2FsdA=="),
                                                                 QStringLiteral("rsalt"), QStringLiteral("renc")));
        QVERIFY(_fixture->stored(masterKeyStorage));

        auto session = _fixture->bootstrap();
        QVERIFY(session->isVaultLocked());
        QVERIFY(session->records().isEmpty());
        QVERIFY(!VaultKeyManager::instance().isUnlocked());
        QVERIFY(!_fixture->stored(masterKeyStorage));
        const CachedVaultParams params = waitForTask(VaultKeyManager::instance().getCachedVaultParams());
        QVERIFY(!params.vaultSalt && !params.vaultAuthHash && !params.recoverySalt && !params.recoveryEncryptedKey
                && !params.vaultKdfIterations);
    }

    // A log-out of an end-to-end encrypted account leaves its records sealed on the device,
    // one of them a change the server never got. Signed out, the session tells of them rather
    // than of an empty vault, also after a restart; the account's sign-in and unlock open
    // every one of them again.
    void aLoggedOutEncryptedVaultStaysSealedUntilItsAccountUnlocks()
    {
        const QString password = QStringLiteral("master password");
        _fixture->signIn();
        auto session = _fixture->bootstrap();
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("GitHub")).secret(secretA)));
        waitForTask(session->enableVaultEncryption(password));
        FakeFault down;
        down.status = 503;
        _fixture->server().addFault("POST", QStringLiteral("/api/totp"), down);
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("Mail")).secret(secretB)));
        _fixture->server().clearFaults();
        QCOMPARE(session->pendingSyncCount(), 1);
        QVERIFY(!session->hasSignedOutSealedRecords());

        waitForTask(session->logout());
        QVERIFY(session->records().isEmpty());
        QVERIFY(!session->isVaultLocked());
        QVERIFY(session->hasSignedOutSealedRecords());
        QCOMPARE(session->unopenedRecordCount(), 2);

        session.reset();
        _fixture->restart();
        session = _fixture->bootstrap();
        QVERIFY(!session->user());
        QVERIFY(session->hasEnteredOfflineMode());
        QVERIFY(session->records().isEmpty());
        QVERIFY(session->hasSignedOutSealedRecords());

        waitForTask(session->login(QStringLiteral("alice"), QStringLiteral("secret-pass")));
        QVERIFY(session->isVaultLocked());
        QVERIFY(!session->hasSignedOutSealedRecords());
        QVERIFY(waitForTask(session->unlockVaultWithPassword(password)));
        QTRY_VERIFY(!session->isSyncing() && !session->isBusy());
        QCOMPARE(names(session->records()), (QStringList{QStringLiteral("GitHub"), QStringLiteral("Mail")}));
        QCOMPARE(session->pendingSyncCount(), 0);
    }

    void lockingAPlainVaultOnlyEmptiesMemory()
    {
        auto session = _fixture->bootstrap();
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("GitHub")).secret(secretA)));
        session->lockVault();
        QVERIFY(session->records().isEmpty());
        QVERIFY(!session->isVaultLocked());

        session.reset();
        _fixture->restart();
        QCOMPARE(names(_fixture->bootstrap()->records()), QStringList{QStringLiteral("GitHub")});
    }

    void aFreshInstallTakesTheValidRecordsOfARescueCopy()
    {
        StubRescue rescue;
        rescue.copy = QList<TotpRecord>{TestRecordBuilder(11, QStringLiteral("Kept")).secret(secretA).syncVersion(4),
                                        TestRecordBuilder(12, QString())}; // holds nothing: invalid
        _fixture->services.rescue = &rescue;
        auto session = _fixture->bootstrap();
        QCOMPARE(names(session->records()), QStringList{QStringLiteral("Kept")});
        QCOMPARE(session->records().constFirst().syncVersion(), 4);

        // Restored once: the next start finds rows and leaves the copy alone.
        session.reset();
        _fixture->restart();
        auto restarted = _fixture->bootstrap();
        QCOMPARE(names(restarted->records()), QStringList{QStringLiteral("Kept")});
        QCOMPARE(rescue.restores, 1);
    }

    void aRescueCopyIsIgnoredWhenNothingInItIsValidOrSomeoneIsSignedIn()
    {
        StubRescue rescue;
        rescue.copy = QList<TotpRecord>{TestRecordBuilder(12, QString())};
        _fixture->services.rescue = &rescue;
        auto empty = _fixture->bootstrap();
        QVERIFY(empty->records().isEmpty());
        QVERIFY(!empty->hasEnteredOfflineMode()); // the sign-in page shows
        empty.reset();

        rescue.copy = QList<TotpRecord>{TestRecordBuilder(11, QStringLiteral("Kept")).secret(secretA)};
        rescue.restores = 0;
        _fixture->signIn();
        auto signedIn = _fixture->bootstrap();
        QVERIFY(signedIn->records().isEmpty());
        QCOMPARE(rescue.restores, 0);
    }
};

QTEST_GUILESS_MAIN(SessionControllerBootstrapTest)
#include "session_controller_bootstrap_test.moc"
