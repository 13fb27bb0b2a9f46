#include "core/localization/app_locale_state.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/utils/crypto_primitives.h"
#include "features/session/session_controller.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QTest>

namespace {
const QString masterPassword = QStringLiteral("yvonne's vault");
}

// The device's records merged into an account whose end-to-end encrypted vault is locked on
// this device at sign-in: over the real store, the fake server and restarts of the app.
class SessionAccountSwitchTest : public QObject
{
    Q_OBJECT

    // Seals the account's vault under the master password, with one record of its own.
    static void encryptVault(FakeServer& server, qint64 userId)
    {
        const QByteArray salt = CryptoPrimitives::randomBytes(16);
        const SecretBytes key = VaultCryptoService::deriveMasterKey(masterPassword, salt, 60000);
        FakeServerState::Vault& vault = server.state().user(userId)->vault;
        vault.isEncrypted = true;
        vault.vaultSalt = CryptoPrimitives::base64Encode(salt);
        vault.vaultAuthHash = VaultCryptoService::instance().deriveAuthHash(key, salt);
        server.state().createRecord(
            userId, Json{{"encrypted_payload", VaultCryptoService::instance().encryptRecord(accountsOwn(), key).toStdString()}});
    }
    static TotpRecord accountsOwn()
    {
        return TestRecordBuilder(0, QStringLiteral("Y Own")).issuer(QStringLiteral("Y Host")).secret(QStringLiteral("YYYYYYYY"));
    }

    // The account's records opened with the master password's key; "<plain>" for one the
    // server holds unsealed, "<sealed>" for one that does not open.
    static QStringList serverNamesUnderPassword(FakeServer& server, qint64 userId)
    {
        const FakeServerState::Vault& vault = server.state().user(userId)->vault;
        const QByteArray salt = CryptoPrimitives::base64Decode(vault.vaultSalt.toLatin1());
        const SecretBytes key = VaultCryptoService::deriveMasterKey(masterPassword, salt, vault.vaultKdfIterations);
        QStringList names;
        for (const Json& json : server.state().records(userId)) {
            const TotpRecord record = TotpRecord::fromJson(json);
            if (TotpRecord::isBlank(record.encryptedPayload()) || !record.name().isEmpty()) {
                names.append(QStringLiteral("<plain>"));
                continue;
            }
            const auto [opened, plain] = VaultCryptoService::instance().decryptRecordWithStatus(record, key);
            names.append(opened ? plain.name() : QStringLiteral("<sealed>"));
        }
        names.sort();
        return names;
    }

    static void settle(SessionController& session) { QTRY_VERIFY(!session.hasWorkInFlight()); }

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    // The device holds three records, of account X (signed out since) or made before any
    // sign-in, one of them also Y's own; the user signs in to Y, answers "merge" and, at some
    // later point, unlocks Y's vault. Meanwhile the vault is locked: syncs run (the event
    // stream's, a manual one), an unlock may fail, the app may restart. None of it may lose
    // the device's records, and once unlocked they are Y's, sealed on the server, the one both
    // held once.
    void mergedRecordsReachTheLockedAccount_data()
    {
        QTest::addColumn<bool>("fromAccount");
        QTest::addColumn<bool>("wrongPasswordFirst");
        QTest::addColumn<bool>("restartBeforeUnlock");
        QTest::newRow("never signed in") << false << false << false;
        QTest::newRow("account X, unlock at once") << true << false << false;
        QTest::newRow("account X, a failed unlock first") << true << true << false;
        QTest::newRow("account X, restart before unlock") << true << false << true;
    }
    void mergedRecordsReachTheLockedAccount()
    {
        QFETCH(bool, fromAccount);
        QFETCH(bool, wrongPasswordFirst);
        QFETCH(bool, restartBeforeUnlock);
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 x = server.state().addUser(QStringLiteral("xavier"), QStringLiteral("x-pass"));
        const qint64 y = server.state().addUser(QStringLiteral("yvonne"), QStringLiteral("y-pass"));
        encryptVault(server, y);
        const QList<TotpRecord> deviceRecords{
            TestRecordBuilder(0, QStringLiteral("X Mail")).secret(QStringLiteral("JBSWY3DPEHPK3PXP")),
            TestRecordBuilder(0, QStringLiteral("X Bank")).password(QStringLiteral("bank-pw")), accountsOwn()};
        const QStringList deviceNames{QStringLiteral("X Bank"), QStringLiteral("X Mail"), QStringLiteral("Y Own")};

        auto session = fixture.bootstrap();
        if (fromAccount) {
            for (const TotpRecord& record : deviceRecords)
                server.state().createRecord(x, record.toCreatePayload());
            waitForTask(session->login(QStringLiteral("xavier"), QStringLiteral("x-pass")));
            QCOMPARE(sortedNamesOf(session->records()), deviceNames);
            waitForTask(session->logout());
        } else {
            for (const TotpRecord& record : deviceRecords)
                waitForTask(session->syncCoordinator().saveLocalAndPush(record, false, false));
        }
        QCOMPARE(sortedNamesOf(session->records()), deviceNames);

        int questions = 0;
        auto merge = [&questions]() -> QCoro::Task<std::optional<bool>> {
            ++questions;
            co_return true;
        };
        waitForTask(session->login(QStringLiteral("yvonne"), QStringLiteral("y-pass"), merge));
        QCOMPARE(questions, fromAccount ? 1 : 0);
        QVERIFY(session->isVaultLocked());
        settle(*session);
        waitForTask(session->refreshRecords());
        settle(*session);
        if (wrongPasswordFirst) {
            QVERIFY(!waitForTask(session->unlockVaultWithPassword(QStringLiteral("not the password"))));
            waitForTask(session->refreshRecords());
            settle(*session);
        }
        QVERIFY(session->isVaultLocked());
        if (restartBeforeUnlock) {
            session.reset();
            fixture.restart();
            session = fixture.bootstrap();
            settle(*session);
            QVERIFY(session->isVaultLocked());
            QCOMPARE(session->user().value_or(AuthUser()).id, y);
        }
        // Nothing of the device's went up unsealed while the key was missing.
        QCOMPARE(serverNamesUnderPassword(server, y), QStringList{QStringLiteral("Y Own")});

        QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
        settle(*session);

        const QStringList all{QStringLiteral("X Bank"), QStringLiteral("X Mail"), QStringLiteral("Y Own")};
        QCOMPARE(sortedNamesOf(session->records()), all);
        QCOMPARE(serverNamesUnderPassword(server, y), all);
        QCOMPARE(session->pendingSyncCount(), 0);
        // Listed for good: a later sync and a restart keep them.
        waitForTask(session->refreshRecords());
        settle(*session);
        QCOMPARE(sortedNamesOf(session->records()), all);
        session.reset();
        fixture.restart();
        session = fixture.bootstrap();
        QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
        settle(*session);
        QCOMPARE(sortedNamesOf(session->records()), all);
        QCOMPARE(serverNamesUnderPassword(server, y), all);
        // X's vault is as X left it.
        QCOMPARE(server.state().records(x).size(), fromAccount ? 3 : 0);
    }

    // Signed in to the encrypted Y over the device's own records, locked. A sync then finds
    // the key only as it reads the list (the device's copy an unlock stores before it reads
    // the rows): it reads the device's records with that key before it merges, so none is
    // dropped as if the server had deleted it.
    void keyTakenBySyncReadsTheRecordsBeforeMerging()
    {
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 y = server.state().addUser(QStringLiteral("yvonne"), QStringLiteral("y-pass"));
        encryptVault(server, y);
        auto session = fixture.bootstrap();
        for (const char* name : {"Device Mail", "Device Bank"})
            waitForTask(session->syncCoordinator().saveLocalAndPush(
                TestRecordBuilder(0, QString::fromLatin1(name)).secret(QString::fromLatin1(name).toUpper().remove(QLatin1Char(' '))),
                false, false));
        waitForTask(session->login(QStringLiteral("yvonne"), QStringLiteral("y-pass")));
        settle(*session);
        QVERIFY(session->isVaultLocked());

        const FakeServerState::Vault& vault = server.state().user(y)->vault;
        const QByteArray salt = CryptoPrimitives::base64Decode(vault.vaultSalt.toLatin1());
        QByteArray key = VaultCryptoService::deriveMasterKey(masterPassword, salt, vault.vaultKdfIterations).toByteArray();
        fixture.persistDeviceMasterKey(key);
        SecretBytes::wipe(key);
        waitForTask(session->refreshRecords());
        settle(*session);

        const QStringList all{QStringLiteral("Device Bank"), QStringLiteral("Device Mail"), QStringLiteral("Y Own")};
        QVERIFY(!session->isVaultLocked());
        QCOMPARE(sortedNamesOf(session->records()), all);
        QCOMPARE(serverNamesUnderPassword(server, y), all);
        QCOMPARE(session->pendingSyncCount(), 0);
    }

    // Offline and signed in to the encrypted Y, a record is added; Y logs out (its rows stay
    // sealed) and the plain W signs in. A merge takes nothing sealed, so nothing is asked; what
    // the device keeps of Y's is kept whole for Y, never passed off as W's changes waiting to go
    // up, nor as a locked vault over W's readable records.
    // Y signs in again: asked about W's record; its own sealed rows open with its key.
    void sealedRowsOfASignedOutAccountUnderTheNext_data()
    {
        QTest::addColumn<bool>("mergeAtY");
        QTest::newRow("load Y only at Y") << false;
        QTest::newRow("merge at Y") << true;
    }
    void sealedRowsOfASignedOutAccountUnderTheNext()
    {
        QFETCH(bool, mergeAtY);
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 w = server.state().addUser(QStringLiteral("walter"), QStringLiteral("w-pass"));
        const qint64 y = server.state().addUser(QStringLiteral("yvonne"), QStringLiteral("y-pass"));
        encryptVault(server, y);
        server.state().createRecord(
            w, TestRecordBuilder(0, QStringLiteral("W Own")).secret(QStringLiteral("WWWWWWWW")).build().toCreatePayload());

        auto session = fixture.bootstrap();
        waitForTask(session->login(QStringLiteral("yvonne"), QStringLiteral("y-pass")));
        QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
        settle(*session);
        // Offline: the record stays a local change, sealed under Y's key.
        FakeFault offline;
        offline.dropConnection = true;
        server.addFault("POST", QStringLiteral("/api/totp"), offline);
        waitForTask(session->saveRecord(TestRecordBuilder(0, QStringLiteral("Y Offline")).secret(QStringLiteral("OOOOOOOO"))));
        settle(*session);
        QCOMPARE(session->pendingSyncCount(), 1);
        waitForTask(session->logout());
        server.clearFaults();
        QVERIFY(session->hasSignedOutSealedRecords());
        QCOMPARE(session->localRecordCount(), 2);

        QList<int> asked;
        auto answer = [&asked, &session](bool merge) {
            return [&asked, &session, merge]() -> QCoro::Task<std::optional<bool>> {
                asked.append(session->localRecordCount());
                co_return merge;
            };
        };
        // Messages are taken as the home takes them, at each notice: a later quiet sync may
        // clear one the screen has already shown.
        QStringList said;
        const auto takeMessage = [&said, &session] {
            if (const auto message = session->syncMessage()) {
                said.append(*message);
                session->clearSyncMessage();
            }
        };
        const QMetaObject::Connection taking = QObject::connect(session.get(), &SessionController::changed, takeMessage);
        waitForTask(session->login(QStringLiteral("walter"), QStringLiteral("w-pass"), answer(false)));
        settle(*session);
        takeMessage();
        QObject::disconnect(taking);
        QCOMPARE(asked, QList<int>{});
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("W Own")});
        // Said, not kept in silence.
        QVERIFY2(said.join(QLatin1Char('\n')).contains(QStringLiteral("2 more records are sealed under an account's end-to-end key")),
                 qPrintable(said.join(QLatin1Char('|'))));
        // Nothing of Y's can go up under W: nothing waits, a sync sends nothing.
        QCOMPARE(session->pendingSyncCount(), 0);
        waitForTask(session->refreshRecords());
        settle(*session);
        QCOMPARE(session->pendingSyncCount(), 0);
        QCOMPARE(server.state().records(w).size(), 1);
        QCOMPARE(session->unopenedRecordCount(), 2);

        // Signed out of W: W's records are readable, so no locked vault over them.
        waitForTask(session->logout());
        QVERIFY(!session->hasSignedOutSealedRecords());
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("W Own")});
        // Also after a restart.
        session.reset();
        fixture.restart();
        session = fixture.bootstrap();
        QVERIFY(!session->hasSignedOutSealedRecords());
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("W Own")});
        QCOMPARE(session->localRecordCount(), 3);

        // Y again: asked about W's record only; its own sealed rows stay and open with its key.
        asked.clear();
        waitForTask(session->login(QStringLiteral("yvonne"), QStringLiteral("y-pass"), answer(mergeAtY)));
        settle(*session);
        QCOMPARE(asked, QList<int>{1});
        QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
        settle(*session);
        // Y's record that no server held stays Y's whatever W answered.
        QStringList expected{QStringLiteral("Y Own"), QStringLiteral("Y Offline")};
        if (mergeAtY)
            expected.append(QStringLiteral("W Own"));
        expected.sort();
        QCOMPARE(sortedNamesOf(session->records()), expected);
        QCOMPARE(serverNamesUnderPassword(server, y), expected);
        QCOMPARE(session->pendingSyncCount(), 0);
        QCOMPARE(session->unopenedRecordCount(), 0);
        QCOMPARE(server.state().records(w).size(), 1);
    }
};

QTEST_GUILESS_MAIN(SessionAccountSwitchTest)
#include "session_account_switch_test.moc"
