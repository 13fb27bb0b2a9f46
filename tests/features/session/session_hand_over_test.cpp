#include "core/api/api_exception.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/vault/vault_row_cipher.h"
#include "core/utils/crypto_primitives.h"
#include "features/session/session_controller.h"
#include "features/session/session_hand_over.h"
#include "support/session_test_access.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QTest>

namespace {

const QString masterPassword = QStringLiteral("the vault's own password");

struct Named
{
    QString name;
    QString secret;
};

TotpRecord recordOf(const Named& named)
{
    return TestRecordBuilder(0, named.name).secret(named.secret);
}

} // namespace

// What becomes of the records when the server ends a session, the user locks the vault, a
// deletion's answer is lost, "Load New Account Only" is chosen and a store of the previous
// format is opened: over the real store, the fake server and restarts of the app.
class SessionHandOverTest : public QObject
{
    Q_OBJECT

    // Seals the account's vault under the master password, with records of its own; answers
    // the vault key.
    static QByteArray encryptVault(FakeServer& server, qint64 userId, const QList<Named>& own)
    {
        const QByteArray salt = CryptoPrimitives::randomBytes(16);
        const SecretBytes key = VaultCryptoService::deriveMasterKey(masterPassword, salt, 60000);
        FakeServerState::Vault& vault = server.state().user(userId)->vault;
        vault.isEncrypted = true;
        vault.vaultSalt = CryptoPrimitives::base64Encode(salt);
        vault.vaultAuthHash = VaultCryptoService::instance().deriveAuthHash(key, salt);
        for (const Named& named : own)
            server.state().createRecord(
                userId,
                Json{{"encrypted_payload", VaultCryptoService::instance().encryptRecord(recordOf(named), key).toStdString()}});
        return key.toByteArray();
    }
    static void addPlain(FakeServer& server, qint64 userId, const Named& named)
    {
        server.state().createRecord(userId, recordOf(named).toCreatePayload());
    }

    // The secrets the server holds for the account, opened with the master password's key
    // where sealed; "<sealed>" for one that does not open.
    static QStringList serverSecrets(FakeServer& server, qint64 userId)
    {
        const FakeServerState::Vault& vault = server.state().user(userId)->vault;
        std::optional<SecretBytes> key;
        if (vault.isEncrypted) {
            const QByteArray salt = CryptoPrimitives::base64Decode(vault.vaultSalt.toLatin1());
            key = VaultCryptoService::deriveMasterKey(masterPassword, salt, vault.vaultKdfIterations);
        }
        QStringList secrets;
        for (const Json& json : server.state().records(userId)) {
            const TotpRecord record = TotpRecord::fromJson(json);
            if (TotpRecord::isBlank(record.encryptedPayload())) {
                secrets.append(record.secret().value_or(QString()));
                continue;
            }
            const auto [opened, plain] = key ? VaultCryptoService::instance().decryptRecordWithStatus(record, *key)
                                             : std::pair<bool, TotpRecord>{false, TotpRecord()};
            secrets.append(opened ? plain.secret().value_or(QString()) : QStringLiteral("<sealed>"));
        }
        secrets.sort();
        return secrets;
    }

    static QList<EncryptedVaultRow> storedRows(SessionController& session)
    {
        return waitForTask(session.syncCoordinator().rows().getAllRows());
    }
    // The device's rows of the account, each with its seal.
    static QList<VaultRowEncryptionMode> sealsOf(SessionController& session, qint64 owner)
    {
        QList<VaultRowEncryptionMode> seals;
        for (const EncryptedVaultRow& row : storedRows(session)) {
            if (row.owner == owner)
                seals.append(row.encryptionMode);
        }
        return seals;
    }

    // The switch question answered: true merges, false loads the new account only.
    static SessionController::ConfirmSwitch answer(bool merge)
    {
        return [merge]() -> QCoro::Task<std::optional<bool>> { co_return merge; };
    }

    static void settle(SessionController& session) { QTRY_VERIFY_WITH_TIMEOUT(!session.hasWorkInFlight(), 20000); }
    static bool settled(SessionController& session)
    {
        return QTest::qWaitFor([&session] { return !session.hasWorkInFlight(); }, 20000);
    }
    // Alice signed in with her vault open.
    static bool openAsAlice(SessionController& session)
    {
        waitForTask(session.login(QStringLiteral("alice"), QStringLiteral("a-pass")));
        return waitForTask(session.unlockVaultWithPassword(masterPassword)) && settled(session);
    }
    // The deletion's request is lost before the server acts on it: it fails, and the account stays.
    static bool deletionLostOnItsWay(FakeServer& server, SessionController& session)
    {
        FakeFault lost;
        lost.dropConnection = true;
        server.addFault("POST", QStringLiteral("/api/auth/account/delete"), lost);
        bool failed = false;
        try {
            waitForTask(session.deleteAccount(QStringLiteral("a-pass")));
        } catch (const std::exception&) {
            failed = true;
        }
        server.clearFaults();
        return failed && session.user();
    }

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    // A 401 cannot tell a deleted account from a revoked or expired session: on a sync, on the
    // event stream or on the user's own log-out, the open vault closes and its rows stay sealed
    // under its key, before and after a restart, with the device's copy of the key gone. The
    // next account's Merge takes none of them.
    void serverEndedSessionKeepsTheVaultSealed_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::newRow("a sync") << QStringLiteral("sync");
        QTest::newRow("the event stream") << QStringLiteral("stream");
        QTest::newRow("the log-out") << QStringLiteral("logout");
    }
    void serverEndedSessionKeepsTheVaultSealed()
    {
        QFETCH(QString, refused);
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 alice = server.state().addUser(QStringLiteral("alice"), QStringLiteral("a-pass"));
        encryptVault(server, alice, {{QStringLiteral("Alice Mail"), QStringLiteral("ALICEMAIL")},
                                     {QStringLiteral("Alice Bank"), QStringLiteral("ALICEBANK")}});
        const qint64 bob = server.state().addUser(QStringLiteral("bob"), QStringLiteral("b-pass"));
        addPlain(server, bob, {QStringLiteral("Bob Own"), QStringLiteral("BOBOWNXX")});

        auto session = fixture.bootstrap();
        QVERIFY(openAsAlice(*session));
        QCOMPARE(sortedNamesOf(session->records()), (QStringList{QStringLiteral("Alice Bank"), QStringLiteral("Alice Mail")}));
        QVERIFY(fixture.stored(QStringLiteral("qd_totp_vkey_enc_master_key")));
        QTRY_COMPARE(server.openStreamCount(), 1);

        if (refused == QLatin1String("sync")) {
            server.failNext(QStringLiteral("/api/auth/me"), 401);
            waitForTask(session->refreshRecords());
        } else if (refused == QLatin1String("stream")) {
            server.failNext(QLatin1String(UnifiedRealtimeClient::streamPath), 401);
            server.closeStreams();
        } else {
            server.failNext(QStringLiteral("/api/auth/logout"), 401);
            waitForTask(session->logout());
        }
        QTRY_VERIFY(!session->user());
        settle(*session);

        for (int run = 0; run < 2; ++run) {
            QVERIFY2(session->records().isEmpty(), qPrintable(sortedNamesOf(session->records()).join(QLatin1Char(','))));
            QVERIFY(session->hasSignedOutSealedRecords());
            // The home, not the sign-in page, says what is there: the same before and after.
            QVERIFY(session->hasEnteredOfflineMode());
            QCOMPARE(sealsOf(*session, alice),
                     (QList<VaultRowEncryptionMode>{VaultRowEncryptionMode::master, VaultRowEncryptionMode::master}));
            session.reset();
            fixture.restart();
            session = fixture.bootstrap();
        }

        waitForTask(session->login(QStringLiteral("bob"), QStringLiteral("b-pass"), answer(true)));
        settle(*session);
        QCOMPARE(serverSecrets(server, bob), QStringList{QStringLiteral("BOBOWNXX")});
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("Bob Own")});
        QCOMPARE(session->pendingSyncCount(), 0);
        QCOMPARE(sealsOf(*session, alice),
                 (QList<VaultRowEncryptionMode>{VaultRowEncryptionMode::master, VaultRowEncryptionMode::master}));
    }

    // "Lock Vault Now" holds against every automatic sync (a sync, the window coming back):
    // none of them takes the device's copy of the key, and a change made before stays sealed
    // and waiting. The user's unlock opens the vault with every record.
    void explicitLockHolds_data()
    {
        QTest::addColumn<QString>("sync");
        QTest::addColumn<bool>("unsent");
        QTest::newRow("sync") << QStringLiteral("sync") << false;
        QTest::newRow("sync, with an unsent record") << QStringLiteral("sync") << true;
        QTest::newRow("resume") << QStringLiteral("resume") << false;
        QTest::newRow("resume, with an unsent record") << QStringLiteral("resume") << true;
    }
    void explicitLockHolds()
    {
        QFETCH(QString, sync);
        QFETCH(bool, unsent);
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 alice = server.state().addUser(QStringLiteral("alice"), QStringLiteral("a-pass"));
        encryptVault(server, alice, {{QStringLiteral("Alice Mail"), QStringLiteral("ALICEMAIL")}});
        auto session = fixture.bootstrap();
        QVERIFY(openAsAlice(*session));
        QStringList all{QStringLiteral("Alice Mail")};
        if (unsent) {
            server.setUnreachable(true);
            waitForTask(session->saveRecord(recordOf({QStringLiteral("Alice Offline"), QStringLiteral("ALICEOFFLINE")})));
            settle(*session);
            QCOMPARE(session->pendingSyncCount(), 1);
            all.append(QStringLiteral("Alice Offline"));
            all.sort();
        }

        session->lockVault();
        server.setUnreachable(false);
        if (sync == QLatin1String("sync"))
            waitForTask(SessionTestAccess::sync(*session));
        else
            waitForTask(session->syncOnResume());
        settle(*session);
        QVERIFY(session->isVaultLocked());
        QVERIFY(!SessionTestAccess::keyManager(*session).isUnlocked());
        QVERIFY(session->records().isEmpty());
        if (unsent)
            QCOMPARE(serverSecrets(server, alice), QStringList{QStringLiteral("ALICEMAIL")});

        QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
        settle(*session);
        QCOMPARE(sortedNamesOf(session->records()), all);
        QCOMPARE(session->pendingSyncCount(), 0);
        QCOMPARE(serverSecrets(server, alice).size(), all.size());
    }

    // Where a sync brings the key (the device's copy, no lock asked for), the rows are read
    // before the vault is said to be open: it never shows empty.
    void keyTakenByADeltaSyncShowsEveryRecord()
    {
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 alice = server.state().addUser(QStringLiteral("alice"), QStringLiteral("a-pass"));
        const QByteArray key =
            encryptVault(server, alice, {{QStringLiteral("Alice Mail"), QStringLiteral("ALICEMAIL")},
                                         {QStringLiteral("Alice Bank"), QStringLiteral("ALICEBANK")}});
        auto session = fixture.bootstrap();
        QVERIFY(openAsAlice(*session));
        // A restart without the device's copy of the key, which comes back (as an unlock in
        // another window of the app stores it) before a sync finds it.
        waitForTask(SessionTestAccess::keyManager(*session).clearPersistedBiometricKey());
        session.reset();
        fixture.restart();
        session = fixture.bootstrap();
        settle(*session);
        QVERIFY(session->isVaultLocked());
        fixture.persistDeviceMasterKey(key);
        waitForTask(session->syncOnResume());
        settle(*session);
        QVERIFY(!session->isVaultLocked());
        QCOMPARE(sortedNamesOf(session->records()), (QStringList{QStringLiteral("Alice Bank"), QStringLiteral("Alice Mail")}));
    }

    // While a deletion is in doubt every write keeps the device's form (its key may be gone for
    // good): a save, an import that merges or overwrites, a rescue copy's restore. The vault then
    // locks and the server refuses the session (the account is gone): nothing written is lost.
    void writesWhileADeletionIsInDoubtOutliveTheAccount_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("save") << QStringLiteral("save");
        QTest::newRow("import, merged") << QStringLiteral("merge");
        QTest::newRow("import, overwriting") << QStringLiteral("overwrite");
        QTest::newRow("rescue copy") << QStringLiteral("rescue");
    }
    void writesWhileADeletionIsInDoubtOutliveTheAccount()
    {
        QFETCH(QString, write);
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        // The event stream's "ready" is an answer that ends the doubt: none may come, however
        // late the stream connects.
        server.setStreamMode(FakeServer::StreamMode::stall);
        const qint64 alice = server.state().addUser(QStringLiteral("alice"), QStringLiteral("a-pass"));
        encryptVault(server, alice, {{QStringLiteral("Alice Mail"), QStringLiteral("ALICEMAIL")}});
        auto session = fixture.bootstrap();
        QVERIFY(openAsAlice(*session));

        // The deletion's request is lost before the server acts on it.
        QVERIFY(deletionLostOnItsWay(server, *session));
        QVERIFY(session->user());
        server.setUnreachable(true);

        const TotpRecord written = recordOf({QStringLiteral("Written"), QStringLiteral("WRITTENXX")});
        if (write == QLatin1String("save")) {
            waitForTask(session->saveRecord(written));
        } else if (write == QLatin1String("merge")) {
            QCOMPARE(waitForTask(session->importBackupRecords({written}, true)), 1);
        } else if (write == QLatin1String("overwrite")) {
            QCOMPARE(waitForTask(session->importBackupRecords(
                         {recordOf({QStringLiteral("Alice Mail"), QStringLiteral("ALICEMAIL")}), written}, false)),
                     2);
        } else {
            const RescueBackupService& rescue = RescueBackupService::instance();
            const QString deviceId = waitForTask(rescue.getDeviceUniqueId());
            const QString copy = rescue.encryptPayload(
                QStringLiteral(R"({"version":2,"records":[{"id":1700000000000005,"name":"Written","secret":"WRITTENXX"}]})"),
                rescue.deriveKey(deviceId));
            QCOMPARE(waitForTask(session->restoreFromRescueFile(copy)), std::optional<bool>(true));
        }
        settle(*session);
        const QStringList both{QStringLiteral("Alice Mail"), QStringLiteral("Written")};
        QCOMPARE(sortedNamesOf(session->records()), both);
        for (const EncryptedVaultRow& row : storedRows(*session))
            QCOMPARE(row.encryptionMode, VaultRowEncryptionMode::device);

        session->lockVault();
        server.setUnreachable(false);
        server.failNext(QStringLiteral("/api/auth/me"), 401);
        waitForTask(SessionTestAccess::sync(*session, true));
        QTRY_VERIFY(!session->user());
        settle(*session);
        QCOMPARE(sortedNamesOf(session->records()), both);
        session.reset();
        fixture.restart();
        session = fixture.bootstrap();
        QCOMPARE(sortedNamesOf(session->records()), both);
    }

    // A 401 to the deletion itself says its session was not taken (expired, or revoked from
    // another device): the account and its vault are still on the server. The caller gets the
    // failure, the session ends as at any 401, and the rows stay the account's, sealed under
    // its key: nothing of it opens after a restart, and the next account's Merge takes nothing.
    // The accepted deletion is the control: its records become the device's own.
    void aDeletionAnsweredUnauthorizedIsNotDone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a one-off 401 on the deletion") << QStringLiteral("401");
        QTest::newRow("every session of the account revoked first") << QStringLiteral("revoked");
        QTest::newRow("accepted") << QStringLiteral("accepted");
    }
    void aDeletionAnsweredUnauthorizedIsNotDone()
    {
        QFETCH(QString, how);
        const bool accepted = how == QLatin1String("accepted");
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 alice = server.state().addUser(QStringLiteral("alice"), QStringLiteral("a-pass"));
        encryptVault(server, alice, {{QStringLiteral("Alice Mail"), QStringLiteral("ALICEMAIL")},
                                     {QStringLiteral("Alice Bank"), QStringLiteral("ALICEBANK")}});
        const qint64 paul = server.state().addUser(QStringLiteral("paul"), QStringLiteral("p-pass"));
        addPlain(server, paul, {QStringLiteral("Paul Own"), QStringLiteral("PAULOWNX")});
        auto session = fixture.bootstrap();
        QVERIFY(openAsAlice(*session));

        if (how == QLatin1String("401")) {
            server.failNext(QStringLiteral("/api/auth/account/delete"), 401);
        } else if (how == QLatin1String("revoked")) {
            for (const QString& token : server.state().tokensOf(alice))
                server.state().revokeToken(token);
        }
        bool failed = false;
        try {
            waitForTask(session->deleteAccount(QStringLiteral("a-pass")));
        } catch (const std::exception&) {
            failed = true;
        }
        settle(*session);
        QCOMPARE(failed, !accepted);
        QVERIFY(!session->user());
        QCOMPARE(bool(server.state().user(alice)), !accepted);
        const QStringList alices{QStringLiteral("Alice Bank"), QStringLiteral("Alice Mail")};
        if (!accepted) {
            QVERIFY(session->errorMessage());
            QCOMPARE(serverSecrets(server, alice), (QStringList{QStringLiteral("ALICEBANK"), QStringLiteral("ALICEMAIL")}));
        }

        session.reset();
        fixture.restart();
        session = fixture.bootstrap();
        settle(*session);
        if (accepted) {
            QCOMPARE(sortedNamesOf(session->records()), alices);
        } else {
            QVERIFY(session->records().isEmpty());
            QVERIFY(session->hasSignedOutSealedRecords());
            QCOMPARE(sealsOf(*session, alice),
                     (QList<VaultRowEncryptionMode>{VaultRowEncryptionMode::master, VaultRowEncryptionMode::master}));
        }

        waitForTask(session->login(QStringLiteral("paul"), QStringLiteral("p-pass"), answer(true)));
        settle(*session);
        QStringList paulHolds{QStringLiteral("PAULOWNX")};
        if (accepted)
            paulHolds << QStringLiteral("ALICEBANK") << QStringLiteral("ALICEMAIL");
        paulHolds.sort();
        QCOMPARE(serverSecrets(server, paul), paulHolds);
    }

    // A deletion refused for a wrong password, answered to the network library's own second
    // sending after the first never reached the server: the caller gets the server's refusal
    // as it stands, and nothing is in doubt. The account's rows stay sealed under its key;
    // after a log-out and a restart nothing of them opens, and the next plain account's Merge
    // takes nothing of them.
    void aRefusedDeletionLeavesNothingInDoubt()
    {
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 alice = server.state().addUser(QStringLiteral("alice"), QStringLiteral("a-pass"));
        encryptVault(server, alice,
                     {{QStringLiteral("Alice Mail"), QStringLiteral("ALICEMAIL")},
                      {QStringLiteral("Alice Bank"), QStringLiteral("ALICEBANK")}});
        const qint64 paul = server.state().addUser(QStringLiteral("paul"), QStringLiteral("p-pass"));
        addPlain(server, paul, {QStringLiteral("Paul Own"), QStringLiteral("PAULOWNX")});
        auto session = fixture.bootstrap();
        QVERIFY(openAsAlice(*session));

        const QString deletion = QStringLiteral("/api/auth/account/delete");
        FakeFault dropped;
        dropped.dropConnection = true;
        dropped.times = 1;
        server.addFault("POST", deletion, dropped);
        std::optional<ApiException> refusal;
        try {
            waitForTask(session->deleteAccount(QStringLiteral("wrong")));
        } catch (const ApiException& e) {
            refusal = e;
        }
        settle(*session);
        QCOMPARE(server.requestsTo("POST", deletion).size(), 2);
        QVERIFY(refusal);
        QCOMPARE(refusal->message(), QStringLiteral("Password is incorrect"));
        QCOMPARE(refusal->statusCode(), std::optional<int>(403));
        QVERIFY(session->user());
        QVERIFY(!SessionTestAccess::handOver(*session).isDeletionInDoubt(alice));
        const QList<VaultRowEncryptionMode> sealed{VaultRowEncryptionMode::master, VaultRowEncryptionMode::master};
        QCOMPARE(sealsOf(*session, alice), sealed);

        waitForTask(session->logout());
        settle(*session);
        QVERIFY(session->records().isEmpty());
        session.reset();
        fixture.restart();
        session = fixture.bootstrap();
        settle(*session);
        QVERIFY(session->records().isEmpty());
        QVERIFY(session->hasSignedOutSealedRecords());
        QCOMPARE(sealsOf(*session, alice), sealed);

        waitForTask(session->login(QStringLiteral("paul"), QStringLiteral("p-pass"), answer(true)));
        settle(*session);
        QCOMPARE(serverSecrets(server, paul), QStringList{QStringLiteral("PAULOWNX")});
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("Paul Own")});
        QCOMPARE(serverSecrets(server, alice), (QStringList{QStringLiteral("ALICEBANK"), QStringLiteral("ALICEMAIL")}));
    }

    // The deletion's request is lost before the server acts; the server's next answer for the
    // account (a sync, a sync after "Lock Vault Now", an accepted save) makes its rows its own
    // again: sealed under its key, or kept closed as if sealed while the key is not held. None
    // reads them without the vault password after a log-out or a server-ended session and a
    // restart, and the plain account that merges next takes nothing of them. The account's
    // unlock opens them all again.
    void aLostDeletionThenAnAnswerGivesTheRowsBack_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("end");
        QTest::newRow("a sync, then a log-out") << QStringLiteral("sync") << QStringLiteral("logout");
        QTest::newRow("a sync while locked, then a log-out") << QStringLiteral("lock") << QStringLiteral("logout");
        QTest::newRow("a save, then the stream refused") << QStringLiteral("save") << QStringLiteral("stream");
        // Any request the server answers in the account's session is such an answer, not only
        // the ones a caller thought to report: here the unlock's read of the vault alone.
        QTest::newRow("the unlock's read alone, then the stream refused") << QStringLiteral("unlock")
                                                                          << QStringLiteral("stream");
    }
    void aLostDeletionThenAnAnswerGivesTheRowsBack()
    {
        QFETCH(QString, answer);
        QFETCH(QString, end);
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 alice = server.state().addUser(QStringLiteral("alice"), QStringLiteral("a-pass"));
        encryptVault(server, alice, {{QStringLiteral("Alice Mail"), QStringLiteral("ALICEMAIL")},
                                     {QStringLiteral("Shared"), QStringLiteral("SHAREDXX")}});
        const qint64 paul = server.state().addUser(QStringLiteral("paul"), QStringLiteral("p-pass"));
        addPlain(server, paul, {QStringLiteral("Paul Shared"), QStringLiteral("SHAREDXX")});
        auto session = fixture.bootstrap();
        QVERIFY(openAsAlice(*session));
        QTRY_COMPARE(server.openStreamCount(), 1);

        QVERIFY(deletionLostOnItsWay(server, *session));
        QStringList alices{QStringLiteral("Alice Mail"), QStringLiteral("Shared")};
        if (answer == QLatin1String("sync")) {
            waitForTask(session->refreshRecords());
        } else if (answer == QLatin1String("lock")) {
            session->lockVault();
            waitForTask(SessionTestAccess::sync(*session, true));
            QVERIFY(session->isVaultLocked());
        } else if (answer == QLatin1String("unlock")) {
            session->lockVault();
            const qsizetype readsBefore = server.requestsTo("GET", QStringLiteral("/api/vault/security-info")).size();
            // Nothing after the read reaches the server.
            server.afterNext("GET", QStringLiteral("/api/vault/security-info"), [&server] { server.setUnreachable(true); });
            QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
            settle(*session);
            server.setUnreachable(false);
            QCOMPARE(server.requestsTo("GET", QStringLiteral("/api/vault/security-info")).size(), readsBefore + 1);
        } else {
            waitForTask(session->saveRecord(recordOf({QStringLiteral("Alice New"), QStringLiteral("ALICENEW")})));
            alices.prepend(QStringLiteral("Alice New"));
        }
        settle(*session);
        if (answer != QLatin1String("lock"))
            QVERIFY(!sealsOf(*session, alice).contains(VaultRowEncryptionMode::device));

        if (end == QLatin1String("logout")) {
            waitForTask(session->logout());
        } else {
            QTRY_COMPARE(server.openStreamCount(), 1);
            server.failNext(QLatin1String(UnifiedRealtimeClient::streamPath), 401);
            server.closeStreams();
        }
        QTRY_VERIFY(!session->user());
        settle(*session);
        for (int run = 0; run < 2; ++run) {
            QVERIFY2(session->records().isEmpty(), qPrintable(sortedNamesOf(session->records()).join(QLatin1Char(','))));
            session.reset();
            fixture.restart();
            session = fixture.bootstrap();
            settle(*session);
        }

        waitForTask(session->login(QStringLiteral("paul"), QStringLiteral("p-pass"), this->answer(true)));
        settle(*session);
        QCOMPARE(serverSecrets(server, paul), QStringList{QStringLiteral("SHAREDXX")});
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("Paul Shared")});
        waitForTask(session->logout());
        settle(*session);

        waitForTask(session->login(QStringLiteral("alice"), QStringLiteral("a-pass"), this->answer(false)));
        QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
        settle(*session);
        alices.sort();
        QCOMPARE(sortedNamesOf(session->records()), alices);
        QVERIFY(!sealsOf(*session, alice).contains(VaultRowEncryptionMode::device));
    }

    // A vault the user locked stays shown locked whatever the event stream brings: a second
    // device's deletion applies to the sealed rows, and the unlock shows the rest.
    void aLockedVaultStaysLockedThroughARemoteDeletion()
    {
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 alice = server.state().addUser(QStringLiteral("alice"), QStringLiteral("a-pass"));
        encryptVault(server, alice, {{QStringLiteral("Alice Mail"), QStringLiteral("ALICEMAIL")},
                                     {QStringLiteral("Alice Bank"), QStringLiteral("ALICEBANK")}});
        auto session = fixture.bootstrap();
        QVERIFY(openAsAlice(*session));
        QTRY_COMPARE(server.openStreamCount(), 1);
        session->lockVault();
        QVERIFY(session->isVaultLocked());

        const qint64 gone = server.state().records(alice).front().at("id").get<qint64>();
        FakeServerState::Change change;
        QVERIFY(server.state().deleteRecord(alice, gone, &change));
        server.publishVaultChange(alice, change, QStringLiteral("second-device"));
        QTRY_VERIFY(!waitForTask(session->syncCoordinator().rows().getRow(gone)));
        settle(*session);
        QVERIFY(session->isVaultLocked());
        QVERIFY(!SessionTestAccess::keyManager(*session).isUnlocked());
        QCOMPARE(storedRows(*session).size(), 1);

        QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
        settle(*session);
        QCOMPARE(session->records().size(), 1);
    }

    // "Load New Account Only" clears the local copies of what servers hold; a record that none
    // holds (added offline, never sent) stays its owner's, sealed as it is, counted, and goes
    // up at its owner's next sign-in.
    void loadNewAccountOnlyKeepsWhatNoServerHolds()
    {
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 yara = server.state().addUser(QStringLiteral("yara"), QStringLiteral("y-pass"));
        encryptVault(server, yara, {{QStringLiteral("Yara Own"), QStringLiteral("YARAOWNX")}});
        const qint64 vic = server.state().addUser(QStringLiteral("vic"), QStringLiteral("v-pass"));
        addPlain(server, vic, {QStringLiteral("Vic Own"), QStringLiteral("VICOWNXX")});
        const qint64 xena = server.state().addUser(QStringLiteral("xena"), QStringLiteral("x-pass"));
        addPlain(server, xena, {QStringLiteral("Xena Own"), QStringLiteral("XENAOWNX")});

        auto session = fixture.bootstrap();
        waitForTask(session->login(QStringLiteral("yara"), QStringLiteral("y-pass")));
        QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
        settle(*session);
        server.setUnreachable(true);
        waitForTask(session->saveRecord(recordOf({QStringLiteral("Pending Two"), QStringLiteral("PENDTWOX")})));
        settle(*session);
        waitForTask(session->logout());
        server.setUnreachable(false);
        waitForTask(session->login(QStringLiteral("vic"), QStringLiteral("v-pass"), answer(true)));
        settle(*session);
        waitForTask(session->logout());
        settle(*session);

        waitForTask(session->login(QStringLiteral("xena"), QStringLiteral("x-pass"), answer(false)));
        settle(*session);
        QCOMPARE(sortedNamesOf(session->records()), QStringList{QStringLiteral("Xena Own")});
        QCOMPARE(session->pendingSyncCount(), 0);
        QCOMPARE(session->keptForOtherAccountsCount(), 1);
        QCOMPARE(session->heldRecordCounts().total, 2);
        QCOMPARE(serverSecrets(server, xena), QStringList{QStringLiteral("XENAOWNX")});
        waitForTask(session->logout());
        settle(*session);

        waitForTask(session->login(QStringLiteral("yara"), QStringLiteral("y-pass"), answer(false)));
        QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
        settle(*session);
        QCOMPARE(sortedNamesOf(session->records()), (QStringList{QStringLiteral("Pending Two"), QStringLiteral("Yara Own")}));
        QCOMPARE(serverSecrets(server, yara), (QStringList{QStringLiteral("PENDTWOX"), QStringLiteral("YARAOWNX")}));
        QCOMPARE(session->pendingSyncCount(), 0);
    }

    // A record no server holds stays through "Load New Account Only" when it is the device's
    // own: the account it was made for was deleted before it was sent (another encrypted
    // account's sealed rows are kept, so the question is asked). Whether the account then signed
    // in is plain or encrypted, every record is on the device or in its vault.
    void loadNewAccountOnlyKeepsTheDevicesOwnRecords_data()
    {
        QTest::addColumn<bool>("encryptedThird");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }
    void loadNewAccountOnlyKeepsTheDevicesOwnRecords()
    {
        QFETCH(bool, encryptedThird);
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 yara = server.state().addUser(QStringLiteral("yara"), QStringLiteral("y-pass"));
        encryptVault(server, yara, {{QStringLiteral("Yara Own"), QStringLiteral("YARAOWNX")}});
        const qint64 alice = server.state().addUser(QStringLiteral("alice"), QStringLiteral("a-pass"));
        encryptVault(server, alice, {{QStringLiteral("Alice Mail"), QStringLiteral("ALICEMAIL")}});
        const qint64 paul = server.state().addUser(QStringLiteral("paul"), QStringLiteral("p-pass"));
        if (encryptedThird)
            encryptVault(server, paul, {{QStringLiteral("Paul Own"), QStringLiteral("PAULOWNX")}});
        else
            addPlain(server, paul, {QStringLiteral("Paul Own"), QStringLiteral("PAULOWNX")});

        auto session = fixture.bootstrap();
        waitForTask(session->login(QStringLiteral("yara"), QStringLiteral("y-pass")));
        QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
        settle(*session);
        waitForTask(session->logout());
        settle(*session);
        waitForTask(session->login(QStringLiteral("alice"), QStringLiteral("a-pass"), answer(true)));
        QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
        settle(*session);
        server.setUnreachable(true);
        waitForTask(session->saveRecord(recordOf({QStringLiteral("Alice Offline"), QStringLiteral("ALICEOFFL")})));
        settle(*session);
        server.setUnreachable(false);
        waitForTask(session->deleteAccount(QStringLiteral("a-pass")));
        settle(*session);
        QVERIFY(!server.state().user(alice));

        waitForTask(session->login(QStringLiteral("paul"), QStringLiteral("p-pass"), answer(false)));
        if (encryptedThird)
            QVERIFY(waitForTask(session->unlockVaultWithPassword(masterPassword)));
        settle(*session);
        waitForTask(SessionTestAccess::sync(*session, true));
        settle(*session);
        QStringList held = serverSecrets(server, paul);
        for (const TotpRecord& record : session->records())
            held.append(record.secret().value_or(QString()));
        for (const QString& secret : {QStringLiteral("ALICEMAIL"), QStringLiteral("ALICEOFFL")})
            QVERIFY2(held.contains(secret), qPrintable(secret + QStringLiteral(" is lost: ") + held.join(QLatin1Char(','))));
    }

    // A store the previous version wrote (rows without owners): M's rows were kept for it when
    // N signed in, N added a record offline and logged out. Whichever account signs in first,
    // every record reaches its own account's vault, and nothing of the other's waits as a change
    // of its own.
    void anUpgradedStoreGivesEveryRecordToItsAccount_data()
    {
        QTest::addColumn<bool>("mFirst");
        QTest::newRow("M signs in first") << true;
        QTest::newRow("N signs in first") << false;
    }
    void anUpgradedStoreGivesEveryRecordToItsAccount()
    {
        QFETCH(bool, mFirst);
        SessionTestFixture fixture;
        FakeServer& server = fixture.server();
        const qint64 m = server.state().addUser(QStringLiteral("mia"), QStringLiteral("m-pass"));
        encryptVault(server, m, {{QStringLiteral("Mia Synced"), QStringLiteral("MIASYNCX")}});
        const qint64 n = server.state().addUser(QStringLiteral("ned"), QStringLiteral("n-pass"));
        const QByteArray nKey = encryptVault(server, n, {{QStringLiteral("Ned Synced"), QStringLiteral("NEDSYNCX")}});

        {
            // The previous version's rows: no owner in any of them.
            MmkvVaultRowStore rows(AppStorage::instance());
            const auto synced = [&server](qint64 user) {
                const TotpRecord record = TotpRecord::fromJson(server.state().records(user).first());
                VaultLocalRowOptions options;
                options.syncVersion = record.syncVersion();
                options.baseSyncVersion = record.syncVersion();
                return VaultRowCipher::wrapSealedPayload(record, *record.encryptedPayload(), VaultRowEncryptionMode::master,
                                                         options);
            };
            const EncryptedVaultRow nSynced = synced(n);
            waitForTask(rows.putRow(synced(m)));
            waitForTask(rows.putRow(nSynced));
            VaultKeyManager& keys = VaultKeyManager::instance();
            const SecretBytes deviceKey = waitForTask(LocalDeviceKeyService::instance().getOrCreateKey());
            VaultLocalRowOptions unsent;
            unsent.dirty = true;
            unsent.pendingOp = VaultPendingOp::create;
            keys.setMasterKey(SecretBytes::fromByteArray(nKey));
            const TotpRecord pending = TestRecordBuilder(1700000000000001, QStringLiteral("Ned Pending")).secret(QStringLiteral("NEDPENDX"));
            waitForTask(rows.putRow(*keys.encryptLocalRow(pending, deviceKey, true, unsent)));
            keys.lock();
            const TotpRecord local = TestRecordBuilder(1700000000000002, QStringLiteral("Device Note")).secret(QStringLiteral("DEVNOTEX"));
            waitForTask(rows.putRow(*keys.encryptLocalRow(local, deviceKey, false, unsent)));
            LocalVaultRepository bookkeeping(AppStorage::instance());
            waitForTask(bookkeeping.saveSyncedServerIds({nSynced.id}));
            waitForTask(bookkeeping.setPendingLocalChanges(true));
            AppStorage::instance().setIntSync(QString::fromLatin1(SessionHandOver::lastSyncedUserIdKey), n);
            AppStorage::instance().setIntSync(QString::fromLatin1(SessionHandOver::sealedRowsUserIdKey), m);
        }

        auto session = fixture.bootstrap();
        settle(*session);
        // Nothing of the other account's waits as a change of this one's, locked or open: only
        // its own unsent record, and the device's record brought along by the first sign-in.
        const auto signIn = [&](const QString& who, int waiting) {
            const auto settled = [&session] {
                return QTest::qWaitFor([&session] { return !session->hasWorkInFlight(); }, 20000);
            };
            waitForTask(session->login(who, who.left(1) + QStringLiteral("-pass"), answer(true)));
            const bool signedIn = settled();
            const int locked = session->pendingSyncCount();
            const bool unlocked = waitForTask(session->unlockVaultWithPassword(masterPassword));
            // What this vault holds that does not open is the other account's, said as such.
            return signedIn && unlocked && settled() && locked == waiting && session->pendingSyncCount() == 0
                && session->keptForOtherAccountsCount() == session->unopenedRecordCount();
        };
        QStringList mias{QStringLiteral("Mia Synced")};
        QStringList neds{QStringLiteral("Ned Pending"), QStringLiteral("Ned Synced")};
        (mFirst ? mias : neds).append(QStringLiteral("Device Note"));
        mias.sort();
        neds.sort();
        const auto secretsOf = [](const QStringList& names) {
            QStringList secrets;
            for (const QString& name : names) {
                secrets.append(name == QLatin1String("Mia Synced")    ? QStringLiteral("MIASYNCX")
                               : name == QLatin1String("Ned Synced")  ? QStringLiteral("NEDSYNCX")
                               : name == QLatin1String("Ned Pending") ? QStringLiteral("NEDPENDX")
                                                                      : QStringLiteral("DEVNOTEX"));
            }
            secrets.sort();
            return secrets;
        };
        for (const bool mNow : {mFirst, !mFirst}) {
            QVERIFY(signIn(mNow ? QStringLiteral("mia") : QStringLiteral("ned"), mNow && !mFirst ? 0 : 1));
            QCOMPARE(sortedNamesOf(session->records()), mNow ? mias : neds);
            QCOMPARE(serverSecrets(server, mNow ? m : n), secretsOf(mNow ? mias : neds));
            waitForTask(session->logout());
            settle(*session);
            session.reset();
            fixture.restart();
            session = fixture.bootstrap();
            settle(*session);
        }
        QCOMPARE(serverSecrets(server, m), secretsOf(mias));
        QCOMPARE(serverSecrets(server, n), secretsOf(neds));
    }
};

QTEST_GUILESS_MAIN(SessionHandOverTest)
#include "session_hand_over_test.moc"
