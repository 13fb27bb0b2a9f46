#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"
#include "core/services/vault/vault_locked_exception.h"
#include "core/services/vault/vault_parallel_opener.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "support/memory_sync_device.h"
#include "support/event_loop_drain.h"
#include "support/pending_task.h"

#include <QPromise>
#include <QTest>

namespace {

// Ids from here up are made on the device for records the server has not numbered yet. The test
// server counts from 1001, so one comparison tells the two kinds apart.
constexpr qint64 tempIdFloor = 1'000'000'000'000LL;

using Device = MemorySyncDevice;

// An id of 0 marks a new record; the save then gives it an id of its own.
TotpRecord named(const QString& name, qint64 id = 0)
{
    return namedRecord(name, id);
}

} // namespace

class VaultSyncCoordinatorTest : public QObject
{
    Q_OBJECT

private slots:
    // One test compares error texts, which follow the locale. Qt Test calls these two around every
    // data row, so a language set in one row does not reach the next.
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void newRecordSavedOfflineIsADirtyCreateUnderATemporaryId()
    {
        Device d;
        const VaultSaveOutcome outcome = d.save(named(QStringLiteral("alice")), false);
        QVERIFY(!outcome.synced);
        QVERIFY(outcome.wentOffline);
        QCOMPARE(d.store.ids().size(), 1);
        const EncryptedVaultRow row = *d.store.row(d.store.ids().first());
        QVERIFY(row.id >= tempIdFloor);
        QVERIFY(row.dirty);
        QCOMPARE(*row.pendingOp, VaultPendingOp::create);
        QCOMPARE(row.encryptionMode, VaultRowEncryptionMode::device);
        QVERIFY(d.book.pending);
        // Memory and store must use the same temporary id, or a later edit or delete of the shown
        // record would miss its row.
        QCOMPARE(d.mapIds(), QList<qint64>{row.id});
        QCOMPARE(d.coordinator.pendingSyncCount(), 1);
        QVERIFY(d.server.calls.isEmpty());
    }

    void newRecordSavedOnlineEndsUnderTheServerIdOnly()
    {
        Device d;
        // Set beforehand so that the check at the end proves the finished upload clears the flag,
        // not merely that nothing set it.
        d.book.pending = true;
        const VaultSaveOutcome outcome = d.save(named(QStringLiteral("alice")), true);
        QVERIFY(outcome.synced);
        QVERIFY(!outcome.wentOffline);
        // The row under the temporary id must be gone once the server has given 1001; leaving both
        // would show the record twice.
        QCOMPARE(d.store.ids(), QList<qint64>{1001});
        const EncryptedVaultRow row = *d.store.row(1001);
        QVERIFY(!row.dirty);
        QVERIFY(!row.pendingOp);
        QCOMPARE(row.syncVersion, 1);
        QCOMPARE(row.baseSyncVersion, 1);
        QCOMPARE(d.mapIds(), QList<qint64>{1001});
        QCOMPARE(d.coordinator.pendingSyncCount(), 0);
        QCOMPARE(d.store.cursor(), 1);
        QCOMPARE(d.book.lastVaultUpdatedAt, std::optional<qint64>(1));
        QCOMPARE(d.book.synced, QSet<qint64>{1001});
        QVERIFY(!d.book.pending);
        // The rescue copy may be written after the save has returned, so this keeps the event loop
        // running until it appears or the time is up.
        QTRY_COMPARE(d.rescue.plainCopies, QList<int>{1});
    }

    void failedUploadStaysDirtyAndTheNextPushCreatesIt()
    {
        Device d;
        // Exactly one request is answered with 503: the save's own upload fails and the push
        // further down gets through. A server error is reported as having gone offline, just like
        // no connection.
        d.server.failStatus = 503;
        d.server.failuresLeft = 1;
        const VaultSaveOutcome outcome = d.save(named(QStringLiteral("alice")), true);
        QVERIFY(!outcome.synced);
        QVERIFY(outcome.wentOffline);
        QVERIFY(d.book.pending);
        const qint64 tempId = d.store.ids().first();
        QVERIFY(d.store.row(tempId)->dirty);

        QVERIFY(waitForTask(d.coordinator.pushDirtyRows(false)));
        QCOMPARE(d.store.ids(), QList<qint64>{1001});
        QVERIFY(!d.store.row(1001)->dirty);
        QCOMPARE(d.mapIds(), QList<qint64>{1001});
        QCOMPARE(d.server.records.value(1001).name(), QStringLiteral("alice"));
    }

    void recordWithATemporaryIdSavedAgainOnlineIsCreatedByTheNextPush()
    {
        Device d;
        d.save(named(QStringLiteral("alice")), false);
        const TotpRecord saved = d.coordinator.decryptedRecords().first();
        // Signed in this time, the save sends a PUT under the temporary id, which the server does
        // not know, so it fails and the row is left with a pending update.
        const VaultSaveOutcome outcome = d.save(saved.copyWith({.notes = QStringLiteral("edited")}), true);
        QVERIFY(outcome.wentOffline);
        QCOMPARE(d.server.calls, QStringList{QStringLiteral("PUT %1").arg(saved.id())});
        QCOMPARE(*d.store.row(saved.id())->pendingOp, VaultPendingOp::update);

        d.server.calls.clear();
        waitForTask(d.coordinator.pushDirtyRows(false));
        // The pending operation says update, yet the push sends a create: the temporary id, not
        // the operation, shows that the server has no such record.
        QCOMPARE(d.server.calls, QStringList{QStringLiteral("POST")});
        QCOMPARE(d.server.records.value(1001).notes(), std::optional<QString>(QStringLiteral("edited")));
    }

    // The server created the record and the answer was lost: the next push takes the copy the
    // server holds instead of creating a second one, sealed or not; a record that merely
    // shares the secret is not taken for it.
    void aLostCreateIsNotSentAgain_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("sameSecretElsewhere");
        // The server's list is read before the next push (a sync while the create was still
        // unanswered): the copy arrives as a record new here.
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("plain") << false << false << false;
        QTest::newRow("end-to-end") << true << false << false;
        QTest::newRow("plain, same secret in another record") << false << true << false;
        QTest::newRow("end-to-end, same secret in another record") << true << true << false;
        QTest::newRow("plain, read first") << false << false << true;
        QTest::newRow("end-to-end, read first") << true << false << true;
        QTest::newRow("plain, same secret in another record, read first") << false << true << true;
    }
    void aLostCreateIsNotSentAgain()
    {
        QFETCH(bool, encrypted);
        QFETCH(bool, sameSecretElsewhere);
        QFETCH(bool, readFirst);
        Device d;
        if (encrypted)
            d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        const TotpRecord alice = named(QStringLiteral("alice"));
        if (sameSecretElsewhere) {
            // Same secret, different name, and put on the server only. Matching by secret alone
            // would take this record for alice. In the encrypted rows it is sent as a sealed
            // payload, so it has to be opened before it can be compared.
            TotpRecord other = alice.copyWith({.name = QStringLiteral("alice (work)")});
            if (encrypted)
                other = TestRecordBuilder(0, QString())
                            .payload(TestVaultRowCipher::seal(other, TestVaultRowCipher::keyOf('m')));
            d.server.seed(other);
        }
        // The server stores the record but the caller sees a failure, which leaves a dirty create
        // here and a finished one there.
        d.server.lostAnswers = 1;
        QVERIFY(d.save(alice, true, encrypted).wentOffline);
        const qsizetype onServer = d.server.records.size();
        if (readFirst) {
            // Applies the server's whole list as if a sync had read it, while the dirty row under
            // the temporary id is still waiting. The device then holds alice twice until the push
            // joins the two.
            VaultChangesResult changes;
            changes.records = d.server.records.values();
            changes.latestSyncVersion = d.server.version;
            d.apply(changes, encrypted);
        }

        waitForTask(d.coordinator.pushDirtyRows(encrypted));
        QCOMPARE(d.server.records.size(), onServer);
        QCOMPARE(d.server.calls.count(QStringLiteral("POST")), 1);
        // The create came after any seeding, so its copy has the highest id.
        const qint64 copy = d.server.records.lastKey();
        QCOMPARE(d.store.ids().contains(copy), true);
        // After a read the device holds all that the server holds, 2 rows when the other record
        // exists. Without one, only alice is here, since the push must not bring in the record it
        // merely compared with.
        QCOMPARE(d.store.ids().size(), readFirst ? onServer : 1);
        QVERIFY(!d.store.row(copy)->dirty);
        QCOMPARE(d.coordinator.pendingSyncCount(), 0);
        QCOMPARE(d.coordinator.decryptedRecords().size(), readFirst ? onServer : 1);
        QCOMPARE(d.inMap(copy)->name(), QStringLiteral("alice"));
    }

    void editKeepsTheCallersUpdateTimeAndSendsAnUpdate()
    {
        Device d;
        d.save(named(QStringLiteral("alice")), true);
        const TotpRecord edited = d.coordinator.decryptedRecords().first().copyWith(
            {.issuer = QStringLiteral("Acme"), .updatedAt = TestRecordBuilder::at(2'000'000'000)});
        QVERIFY(d.save(edited, true).synced);
        QCOMPARE(d.server.calls.last(), QStringLiteral("PUT 1001"));
        QCOMPARE(d.server.records.value(1001).issuer(), std::optional<QString>(QStringLiteral("Acme")));
        // The create took the cursor to 1 and the update to 2; each accepted upload moves it to
        // the version the server answered with.
        QCOMPARE(d.store.cursor(), 2);
    }

    // The columns after the first three are the expected results. A deletion leaves a row only
    // when the server has the record and could not be told. A temporary id is known to this device
    // alone, so its row is dropped at once with no request, whether signed in or not.
    void deleteRoads_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("temporary");
        QTest::addColumn<bool>("serverFails");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<bool>("wentOffline");
        QTest::addColumn<bool>("rowLeft");
        QTest::addColumn<bool>("pendingDeleted");
        QTest::addColumn<int>("serverCalls");

        QTest::newRow("online server record") << true << false << false << true << false << false << false << 1;
        QTest::newRow("online failure") << true << false << true << false << true << true << true << 1;
        // Not synced and not offline either: no request was needed, so nothing failed and nothing
        // is left to send.
        QTest::newRow("online temporary id") << true << true << false << false << false << false << false << 0;
        QTest::newRow("offline server record") << false << false << false << false << true << false << true << 0;
        QTest::newRow("offline temporary id") << false << true << false << false << true << false << false << 0;
    }

    void deleteRoads()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, temporary);
        QFETCH(bool, serverFails);
        Device d;
        // An online save gives the record a server id and an offline one leaves it under a
        // temporary id, which is how the column picks the kind of record.
        d.save(named(QStringLiteral("alice")), !temporary);
        const qint64 id = d.store.ids().first();
        QCOMPARE(id >= tempIdFloor, temporary);
        // Drops the request made by the save, so that the count below covers the deletion alone.
        d.server.calls.clear();
        d.server.offline = serverFails;

        const VaultDeleteOutcome outcome = d.remove(id, signedIn);
        QTEST(outcome.synced, "synced");
        QTEST(outcome.wentOffline, "wentOffline");
        QTEST(d.store.row(id).has_value(), "rowLeft");
        QTEST(d.book.pendingDeleted.contains(id), "pendingDeleted");
        QTEST(int(d.server.calls.size()), "serverCalls");
        // The record leaves the view in every case, even when its row has to stay behind to carry
        // the deletion to the server.
        QVERIFY(d.mapIds().isEmpty());
        if (d.store.row(id)) {
            QVERIFY(d.store.row(id)->dirty);
            QCOMPARE(*d.store.row(id)->pendingOp, VaultPendingOp::remove);
            QVERIFY(d.book.pending);
        }
    }

    void failedDeleteReachesTheServerAtTheNextPush()
    {
        Device d;
        d.save(named(QStringLiteral("alice")), true);
        d.server.offline = true;
        d.remove(1001, true);
        d.server.offline = false;
        d.server.calls.clear();

        QVERIFY(waitForTask(d.coordinator.pushDirtyRows(false)));
        QVERIFY(!d.server.records.contains(1001));
        // Once from the dirty row; the second, from the pending-deleted list, is answered
        // "not found" and counts as done.
        QCOMPARE(d.server.calls, (QStringList{QStringLiteral("DELETE 1001"), QStringLiteral("DELETE 1001")}));
        // A deletion waiting for the server is held in two places, the dirty row and the pending
        // list. Both must be empty, or the next push would send it again.
        QVERIFY(d.store.ids().isEmpty());
        QVERIFY(d.book.pendingDeleted.isEmpty());
        QCOMPARE(d.coordinator.pendingSyncCount(), 0);
    }

    void deleteOfARecordTheServerNoLongerHasCountsAsDone_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("410") << 410;
    }

    void deleteOfARecordTheServerNoLongerHasCountsAsDone()
    {
        QFETCH(int, status);
        Device d;
        d.save(named(QStringLiteral("alice")), true);
        d.save(named(QStringLiteral("bob")), true);
        d.server.records.remove(1001); // deleted elsewhere
        d.server.missingStatus = status;
        const VaultDeleteOutcome outcome = d.remove(1001, true);
        QVERIFY(outcome.synced);
        QVERIFY(!d.store.row(1001));
        QVERIFY(d.book.pendingDeleted.isEmpty());

        // A stale pending deletion does not block the rest of the push.
        d.book.pendingDeleted = {1001};
        d.server.offline = true;
        d.save(d.coordinator.decryptedRecords().first().copyWith({.notes = QStringLiteral("later")}), true);
        d.server.offline = false;
        QVERIFY(waitForTask(d.coordinator.pushDirtyRows(false)));
        QVERIFY(d.book.pendingDeleted.isEmpty());
        QCOMPARE(d.server.records.value(1002).notes(), std::optional<QString>(QStringLiteral("later")));
        QCOMPARE(d.coordinator.pendingSyncCount(), 0);
    }

    void otherDeleteFailuresStillStopThePush()
    {
        Device d;
        d.book.pendingDeleted = {77};
        // Unlike 404 or 410, a 500 does not say the record is gone. The push stops with the
        // exception and id 77 stays listed, so that a later push can try again.
        d.server.failStatus = 500;
        d.server.failuresLeft = 1;
        QVERIFY_THROWS_EXCEPTION(ApiException, waitForTask(d.coordinator.pushDirtyRows(false)));
        QCOMPARE(d.book.pendingDeleted, QList<qint64>{77});
    }

    void lockedEncryptedVaultRefusesChanges_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << "en" << "The vault is locked. Unlock it before changing credentials.";
        QTest::newRow("zh") << "zh" << "保险库已锁定，请先解锁后再修改凭据";
    }

    void lockedEncryptedVaultRefusesChanges()
    {
        QFETCH(QString, language);
        QFETCH(QString, message);
        AppLocaleState::setOverrideLocale(language);
        Device d;
        // The vault counts as locked because the calls below say it is encrypted while the cipher
        // holds no vault key. The row is there to show that a refused change leaves stored data
        // alone.
        d.store.putRow(EncryptedVaultRow{.id = 5, .encryptionMode = VaultRowEncryptionMode::master,
                                         .encryptedPayload = QStringLiteral("sealed")});
        for (const bool signedIn : {false, true}) {
            // Caught by hand instead of with the macro, because the text of the exception is
            // compared too.
            try {
                d.save(named(QStringLiteral("alice")), signedIn, true);
                QFAIL("saving while locked must fail");
            } catch (const VaultLockedException& error) {
                QCOMPARE(error.message(), message);
            }
            QVERIFY_THROWS_EXCEPTION(VaultLockedException, d.remove(5, signedIn, true));
        }
        // The refusal must come before anything is written: no row, no memory entry, no pending
        // mark, no request. A change half recorded here would be pushed after the unlock.
        QCOMPARE(d.store.ids(), QList<qint64>{5});
        QVERIFY(!d.store.row(5)->dirty);
        QVERIFY(d.mapIds().isEmpty());
        QVERIFY(!d.book.pending);
        QVERIFY(d.book.pendingDeleted.isEmpty());
        QVERIFY(d.server.calls.isEmpty());
    }

    void unlockedEncryptedVaultUploadsOnlyTheSealedForm()
    {
        Device d;
        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        QVERIFY(d.save(named(QStringLiteral("alice")), true, true).synced);
        const TotpRecord onServer = d.server.records.value(1001);
        // Name and secret must be absent from what was uploaded; the payload is the only carrier
        // of the content.
        QVERIFY(onServer.name().isEmpty());
        QVERIFY(!onServer.secret());
        QVERIFY(!TotpRecord::isBlank(onServer.encryptedPayload()));
        QCOMPARE(d.store.row(1001)->encryptionMode, VaultRowEncryptionMode::master);
        const TotpRecord kept = d.coordinator.decryptedRecords().first();
        QCOMPARE(kept.name(), QStringLiteral("alice"));
        // Memory keeps the opened record without its payload, the reverse of what the server has.
        QVERIFY(!kept.encryptedPayload());
        QTRY_COMPARE(d.rescue.sealedCopies, QList<int>{1});
    }

    void loadRebuildsThePendingSetAndOpensRows()
    {
        Device d;
        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        d.save(named(QStringLiteral("alice")), false, true);
        d.save(named(QStringLiteral("bob")), false, true);
        // With the key gone the two rows stay in the store but cannot be opened, the state of a
        // device that starts up locked.
        d.cipher.setMasterKey(std::nullopt);

        // Built on the same store and bookkeeping but with empty memory, so whatever it reports
        // must come from the stored rows.
        VaultSyncCoordinator fresh(d.book, d.store, d.server, d.cipher, d.rescue);
        QVERIFY(!waitForTask(fresh.loadFromLocalStore(true)));
        QVERIFY(fresh.decryptedRecords().isEmpty());
        // Whether a row is dirty can be read without opening it, so the pending count is right
        // even though the load answers false and shows no record.
        QCOMPARE(fresh.pendingSyncCount(), 2);
        QCOMPARE(d.store.migrateCalls, 1);

        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        QVERIFY(waitForTask(fresh.loadFromLocalStore(true)));
        QCOMPARE(fresh.decryptedRecords().size(), 2);

        // A master-mode row that the key does not open is kept and counted; the others load.
        const QString foreign = TestVaultRowCipher::seal(named(QStringLiteral("zed")), TestVaultRowCipher::keyOf('x'));
        // Copied from a row that opens, so only the id and the foreign payload set it apart.
        EncryptedVaultRow other = *d.store.row(fresh.decryptedRecords().first().id());
        other.id = 4242;
        other.encryptedPayload = foreign;
        d.store.putRow(other);
        QVERIFY(waitForTask(fresh.loadFromLocalStore(true)));
        QCOMPARE(fresh.decryptedRecords().size(), 2);
        QCOMPARE(fresh.unopenedCount(), 1);
        QCOMPARE(d.store.row(4242)->encryptedPayload, foreign);
    }

    void loadSkipsDeviceRowsThatDoNotOpenAndRowsBeingDeleted()
    {
        Device d;
        d.save(named(QStringLiteral("alice")), true);
        d.save(named(QStringLiteral("bob")), true);
        d.save(named(QStringLiteral("carol")), true);
        d.server.offline = true;
        // With the server offline the row of 1002 stays, marked for removal. The load must not
        // bring the record back into view, yet still counts it as pending.
        d.remove(1002, true);
        d.store.putRow(EncryptedVaultRow{.id = 1003, .encryptedPayload = QStringLiteral("garbage")});

        VaultSyncCoordinator fresh(d.book, d.store, d.server, d.cipher, d.rescue);
        QVERIFY(waitForTask(fresh.loadFromLocalStore(false)));
        // Of three rows only alice is shown: 1002 is being deleted and the payload of 1003 cannot
        // be opened. Neither makes the load fail.
        QCOMPARE(fresh.decryptedRecords().size(), 1);
        QCOMPARE(fresh.decryptedRecords().first().name(), QStringLiteral("alice"));
        QCOMPARE(fresh.pendingSyncCount(), 1);
    }

    // Rows of an encrypted vault in the device's form go under the held vault key when asked;
    // rows sealed under it stay as they are, and without the key nothing is written.
    void rowsInTheDevicesFormAreSealedUnderTheVaultKey()
    {
        Device d;
        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        // Three starting points: alice already under the vault key, bob in the device's form and
        // not yet uploaded, carol in the device's form and clean.
        d.save(named(QStringLiteral("alice")), false, true);
        d.save(named(QStringLiteral("bob")), false, false);
        d.seedClean(named(QStringLiteral("carol"), 7));
        const qint64 alice = d.coordinator.decryptedRecords().first().id();
        const EncryptedVaultRow aliceBefore = *d.store.row(alice);

        d.cipher.setMasterKey(std::nullopt);
        bool refused = false;
        try {
            waitForTask(d.coordinator.sealer().sealLeftInTheDevicesForm(d.coordinator.rows().account()));
        } catch (const VaultLockedException&) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(d.store.row(7)->encryptionMode, VaultRowEncryptionMode::device);

        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        QVERIFY(waitForTask(d.coordinator.loadFromLocalStore(true)));
        // Two rows are rewritten, bob and carol. Alice's payload must come out identical, which
        // shows that her row was passed over, not sealed anew.
        QCOMPARE(waitForTask(d.coordinator.sealer().sealLeftInTheDevicesForm(d.coordinator.rows().account())), 2);
        for (const qint64 id : d.store.ids())
            QCOMPARE(d.store.row(id)->encryptionMode, VaultRowEncryptionMode::master);
        QCOMPARE(d.store.row(alice)->encryptedPayload, aliceBefore.encryptedPayload);
        // A change of key is not a change of content: carol stays clean, and the pending count
        // stays at the two offline saves.
        QVERIFY(d.store.row(7) && !d.store.row(7)->dirty);
        QCOMPARE(d.coordinator.pendingSyncCount(), 2);
        // A second run finds nothing in the device's form and answers 0, so the step can be
        // repeated.
        QCOMPARE(waitForTask(d.coordinator.sealer().sealLeftInTheDevicesForm(d.coordinator.rows().account())), 0);
        QVERIFY(waitForTask(d.coordinator.loadFromLocalStore(true)));
        QCOMPARE(d.coordinator.decryptedRecords().size(), 3);
    }

    // The device's own records written while an encrypted account is signed in (an edit of
    // one, and a replace that keeps them as the device's) keep the device's form: no account's
    // vault holds them yet, and the device must open them should the account sign out first.
    void theDevicesOwnRowsKeepTheDevicesFormBesideAnEncryptedVault()
    {
        Device d;
        constexpr qint64 account = 5;
        const qint64 id = d.save(named(QStringLiteral("made here")), false).id;
        QCOMPARE(d.store.row(id)->owner, std::optional<qint64>(EncryptedVaultRow::deviceOwner));
        // From here on an account is signed in, while the row made before still belongs to the
        // device. The owner of the row, not the signed-in account, has to decide which key seals
        // it.
        d.coordinator.rows().setAccount(account);
        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        QVERIFY(waitForTask(d.coordinator.loadFromLocalStore(true)));

        TotpRecordChanges renamed;
        renamed.name = QStringLiteral("edited here");
        // The last argument says the vault is encrypted and the key is held, so nothing but the
        // row's owner keeps this edit in the device's form.
        d.save(d.inMap(id)->copyWith(renamed), false, true);
        QCOMPARE(d.store.row(id)->encryptionMode, VaultRowEncryptionMode::device);
        QCOMPARE(d.store.row(id)->owner, std::optional<qint64>(EncryptedVaultRow::deviceOwner));

        VaultReplaceOptions keep;
        keep.owner = account;
        // The listed id keeps the owner it has, while the other record of the replace goes to the
        // account. One call therefore writes rows in two forms: the first under the device's key,
        // record 7 under the vault key.
        keep.keepOwner = {id};
        keep.pendingOps.insert(id, VaultPendingOp::create);
        waitForTask(d.coordinator.replaceAllPlaintextInStore({*d.inMap(id), named(QStringLiteral("the account's"), 7)},
                                                             true, std::move(keep)));
        QCOMPARE(d.store.row(id)->encryptionMode, VaultRowEncryptionMode::device);
        QCOMPARE(d.store.row(id)->owner, std::optional<qint64>(EncryptedVaultRow::deviceOwner));
        QCOMPARE(d.store.row(7)->encryptionMode, VaultRowEncryptionMode::master);
        QCOMPARE(d.store.row(7)->owner, std::optional<qint64>(account));

        // Signed out again, the device still opens it.
        d.cipher.setMasterKey(std::nullopt);
        d.coordinator.rows().setAccount(EncryptedVaultRow::deviceOwner);
        QVERIFY(waitForTask(d.coordinator.loadFromLocalStore(false)));
        QCOMPARE(sortedNamesOf(d.coordinator.decryptedRecords()), QStringList{QStringLiteral("edited here")});
    }

    // An encrypted account's deletion: its rows leave its key (refused without the key, nothing
    // written), then become the device's own local records; what its key never opened goes,
    // and another account's rows stay as they are, for it.
    void rowsOfAGoneAccountBecomeTheDevicesOwn()
    {
        Device d;
        constexpr qint64 account = 5;
        constexpr qint64 other = 9;
        d.coordinator.rows().setAccount(account);
        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        d.save(named(QStringLiteral("alice")), false, true);
        d.seedClean(named(QStringLiteral("bob"), 7));
        // Two rows that the held key cannot open: 4242 belongs to the account and 4343 to another
        // one. Only their owner decides which is dropped and which is kept.
        EncryptedVaultRow stale = *d.store.row(d.coordinator.decryptedRecords().first().id());
        stale.id = 4242;
        stale.owner = account;
        stale.encryptedPayload = TestVaultRowCipher::seal(named(QStringLiteral("zed")), TestVaultRowCipher::keyOf('x'));
        d.store.putRow(stale);
        EncryptedVaultRow kept = stale;
        kept.id = 4343;
        kept.owner = other;
        kept.encryptedPayload = TestVaultRowCipher::seal(named(QStringLiteral("yan")), TestVaultRowCipher::keyOf('y'));
        d.store.putRow(kept);
        QVERIFY(waitForTask(d.coordinator.loadFromLocalStore(true)));
        QCOMPARE(d.coordinator.unopenedCount(), 2);
        QCOMPARE(d.coordinator.pendingSyncCount(), 1);
        const QList<qint64> ids = d.store.ids();

        // Limits the resealing to rows of this account, so that 4343 is not touched by it.
        VaultRowSelection accounts;
        accounts.owner = account;
        d.cipher.setMasterKey(std::nullopt);
        QVERIFY_THROWS_EXCEPTION(VaultLockedException,
                                 waitForTask(d.coordinator.sealer().reseal(VaultRowSeal::deviceKey, accounts)));
        QCOMPARE(d.store.ids(), ids);

        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        // This has to run before the hand-over. With keepSealed off, the hand-over drops the
        // account's rows that are still sealed under a vault key, and alice would be lost along
        // with 4242.
        QCOMPARE(waitForTask(d.coordinator.sealer().reseal(VaultRowSeal::deviceKey, accounts)).size(), 1);
        VaultRowHandOver gone;
        gone.only = account;
        gone.keepSealed = false;
        waitForTask(d.coordinator.handOverRows(gone));
        QVERIFY(!d.store.row(4242));
        QCOMPARE(d.store.row(4343)->encryptedPayload, kept.encryptedPayload);
        QCOMPARE(d.store.row(4343)->owner, std::optional<qint64>(other));
        for (const qint64 id : d.store.ids()) {
            if (id == 4343)
                continue;
            const EncryptedVaultRow row = *d.store.row(id);
            QCOMPARE(row.encryptionMode, VaultRowEncryptionMode::device);
            QCOMPARE(row.owner, std::optional<qint64>(EncryptedVaultRow::deviceOwner));
            // Even bob, who was clean, is now a pending create: the account that held him is gone,
            // so a later sign-in has to upload the record as new.
            QVERIFY(row.dirty && row.pendingOp == VaultPendingOp::create);
        }
        d.cipher.setMasterKey(std::nullopt);
        d.coordinator.rows().setAccount(EncryptedVaultRow::deviceOwner);
        QVERIFY(waitForTask(d.coordinator.loadFromLocalStore(false)));
        QCOMPARE(sortedNamesOf(d.coordinator.decryptedRecords()), (QStringList{QStringLiteral("alice"), QStringLiteral("bob")}));
        // The other account's row is still there and still does not open, so it stays in the
        // count.
        QCOMPARE(d.coordinator.unopenedCount(), 1);
    }

    // A merge waits for the saves on their way to the server, and goes on once the last of
    // them has settled its row: never while one is still unanswered, never on a timer.
    void uploadsSettleOnceTheLastSaveIsDone()
    {
        Device d;
        QPromise<void> answer;
        answer.start();
        // Creates on the server wait for this future, which lets the test hold a save halfway for
        // as long as it needs.
        d.server.holdCreates = answer.future();
        auto saved = std::make_shared<bool>(false);
        // The coordinator and the record come in as parameters, not captures. Parameters live in
        // the coroutine's frame, whereas the lambda itself is a temporary, gone by the time the
        // held answer lets the coroutine go on.
        markDone([](VaultSyncCoordinator& c, TotpRecord r) -> QCoro::Task<void> {
            co_await c.saveLocalAndPush(r, true, false);
        }(d.coordinator, named(QStringLiteral("alice"))), saved);
        auto settled = std::make_shared<bool>(false);
        auto settledWithCleanRow = std::make_shared<bool>(false);
        markDone([](VaultSyncCoordinator& c, MemoryVaultRowStore& store, std::shared_ptr<bool> clean) -> QCoro::Task<void> {
            co_await c.uploadsSettled();
            // Read at the very moment the wait ends. Looking only after the drain would not show
            // whether the row was already settled when the waiter was woken.
            const QList<qint64> ids = store.ids();
            *clean = ids.size() == 1 && !store.row(ids.first())->dirty;
        }(d.coordinator, d.store, settledWithCleanRow), settled);
        EventLoopDrain::run();
        QVERIFY(!*saved);
        QVERIFY(!*settled);

        // Woken by the save itself, not by a timer that looks again later.
        answer.finish();
        EventLoopDrain::run();
        QVERIFY(*settled);
        QVERIFY(*saved);
        QVERIFY(*settledWithCleanRow);
        // Nothing on its way: at once.
        auto again = std::make_shared<bool>(false);
        markDone(d.coordinator.uploadsSettled(), again);
        // Checked without running the event loop in between, so the wait must finish without
        // suspending when no save is open.
        QVERIFY(*again);
    }

    void aLoadOfManyBatchesGivesTheRowByRowAnswerInReadOrder()
    {
        // Enough rows for several batches and a partial last one, mixing every kind of row.
        Device d;
        const SecretBytes master = TestVaultRowCipher::keyOf('m');
        // A clone goes to the cipher because the same key is needed again below for opening the
        // rows one by one.
        d.cipher.setMasterKey(master.clone());
        const SecretBytes device = TestVaultRowCipher::keyOf('d');
        const SecretBytes foreign = TestVaultRowCipher::keyOf('x');
        const int count = int(3 * VaultParallelOpener::batchSize + 7);
        QList<EncryptedVaultRow> rows;
        for (int i = 0; i < count; ++i) {
            // Descending ids: the load's order is the store's, not the ids'.
            EncryptedVaultRow row{.id = 90'000 - i};
            // The divisors overlap to mix the kinds. Row 0 is garbage and marked for removal, so
            // it counts as pending and nothing else. Row 30 is a vault-key row under the foreign
            // key and counts as unopened. Row 17 is a device row with a pending update, both shown
            // and pending.
            const bool masterRow = i % 3 == 0;
            row.encryptionMode = masterRow ? VaultRowEncryptionMode::master : VaultRowEncryptionMode::device;
            const TotpRecord record = i % 19 == 0 ? TotpRecord() : named(QStringLiteral("r%1").arg(i));
            // The foreign key takes precedence over the row's mode, so some rows of either mode
            // cannot be opened by the key their mode calls for.
            row.encryptedPayload = TestVaultRowCipher::seal(record, i % 10 == 0 ? foreign : masterRow ? master : device);
            if (i % 13 == 0)
                row.encryptedPayload = QStringLiteral("garbage");
            if (i % 17 == 0) {
                row.dirty = true;
                row.pendingOp = i % 34 == 0 ? VaultPendingOp::remove : VaultPendingOp::update;
            }
            d.store.putRow(row);
            rows.append(row);
        }

        // The answer of opening the same rows one at a time, in order.
        QStringList names;
        int unopened = 0, pending = 0;
        for (const EncryptedVaultRow& row : std::as_const(rows)) {
            // Counted before the skip below: a row being deleted is not shown but still has to
            // reach the server.
            pending += row.dirty ? 1 : 0;
            if (row.dirty && row.pendingOp == VaultPendingOp::remove)
                continue;
            // A row that does not open counts as unopened only in master mode; a device row is
            // passed over in silence. A row that opens to an empty record is neither shown nor
            // counted.
            const auto [opened, record] = VaultRowCipher::openLocalRow(row, device, &master);
            if (!opened)
                unopened += row.encryptionMode == VaultRowEncryptionMode::master ? 1 : 0;
            else if (record.isValid())
                names.append(record.name());
        }
        // Guards the test's own data: without unopened rows, or with names filling no more than
        // two batches, the comparison below would prove little.
        QVERIFY(unopened > 0 && names.size() > int(2 * VaultParallelOpener::batchSize));

        VaultSyncCoordinator fresh(d.book, d.store, d.server, d.cipher, d.rescue);
        QVERIFY(waitForTask(fresh.loadFromLocalStore(true)));
        QStringList loaded;
        for (const TotpRecord& record : fresh.decryptedRecords())
            loaded.append(record.name());
        // Compared as ordered lists, so batches joined in the order they finish, not the order
        // they were read, would fail here.
        QCOMPARE(loaded, names);
        QCOMPARE(fresh.unopenedCount(), unopened);
        QCOMPARE(fresh.pendingSyncCount(), pending);
    }

    void replaceWithAndWithoutClearing()
    {
        Device d;
        d.save(named(QStringLiteral("old")), false);
        const qint64 oldId = d.store.ids().first();
        d.store.saveSyncCursor(9);

        // Neither clearing nor a new cursor is asked for: the old row, its pending state and the
        // cursor at 9 all stay.
        waitForTask(d.coordinator.replaceAllPlaintextInStore({named(QStringLiteral("a"), 1), named(QStringLiteral("b"), 2)},
                                                             false, false, std::nullopt));
        QCOMPARE(d.store.ids(), (QList<qint64>{oldId, 1, 2}));
        // Written over the vault: the record it held is still shown beside the new ones.
        QCOMPARE(d.mapIds(), (QList<qint64>{1, 2, oldId}));
        QCOMPARE(d.store.cursor(), 9);
        QCOMPARE(d.coordinator.pendingSyncCount(), 1);

        // Clears first and passes 0 as the cursor, which removes the stored one instead of saving
        // a zero. The second record has only a blank name and is dropped, so 3 is the single id
        // left.
        waitForTask(d.coordinator.replaceAllPlaintextInStore(
            {named(QStringLiteral("c"), 3), TestRecordBuilder(4, QStringLiteral(" ")).build()}, false, true, 0));
        QCOMPARE(d.store.ids(), QList<qint64>{3});
        QCOMPARE(d.mapIds(), QList<qint64>{3});
        QVERIFY(!d.store.hasCursor());
        QCOMPARE(d.coordinator.pendingSyncCount(), 0);
        QCOMPARE(d.store.putRowsCalls, 2);

        // The records carry no version of their own, so the 12 given for the cursor is also
        // written to the row and to the record in memory.
        waitForTask(d.coordinator.replaceAllPlaintextInStore({named(QStringLiteral("d"), 4)}, false, true, 12));
        QCOMPARE(d.store.cursor(), 12);
        QCOMPARE(d.book.lastVaultUpdatedAt, std::optional<qint64>(12));
        QCOMPARE(d.store.row(4)->syncVersion, 12);
        QCOMPARE(d.coordinator.decryptedRecords().first().syncVersion(), 12);
    }

    void replaceWhileLockedFailsBeforeWipingTheStore()
    {
        Device d;
        d.store.putRow(EncryptedVaultRow{.id = 5, .encryptionMode = VaultRowEncryptionMode::master,
                                         .encryptedPayload = QStringLiteral("sealed")});
        // This replace asks for clearing, so the missing key must be noticed before the store is
        // emptied; otherwise the sealed row would be lost with nothing to put in its place.
        QVERIFY_THROWS_EXCEPTION(VaultLockedException, waitForTask(d.coordinator.replaceAllPlaintextInStore(
                                                           {named(QStringLiteral("a"), 1)}, true, true, 3)));
        QCOMPARE(d.store.ids(), QList<qint64>{5});
    }

    // A replace yields while it seals and while its rows are written; the vault may lock in
    // either. Locked while sealing, it fails with the stored vault as it was; locked while
    // writing, the rows are stored and no plaintext is kept.
    void aVaultLockedDuringAReplaceLosesNoRecordAndKeepsNoPlaintext()
    {
        struct LockingCipher : TestVaultRowCipher
        {
            // Below zero the count is off. Set to 1, the first record is sealed and the count
            // drops to 0; the second call finds 0 and drops the key, so the lock falls in the
            // middle of the list.
            int sealsBeforeLock = -1;
            std::optional<EncryptedVaultRow> encryptLocalRow(const TotpRecord& record, const SecretBytes& deviceKey,
                                                             bool useMasterKey,
                                                             const VaultLocalRowOptions& options) override
            {
                if (sealsBeforeLock >= 0 && sealsBeforeLock-- == 0)
                    setMasterKey(std::nullopt);
                return TestVaultRowCipher::encryptLocalRow(record, deviceKey, useMasterKey, options);
            }
        };
        struct LockingStore : MemoryVaultRowStore
        {
            // Runs once the rows are sealed and just before they are written, the second point at
            // which a lock can come in.
            std::function<void()> beforeReplace;
            QCoro::Task<void> replaceAllRows(QList<EncryptedVaultRow> rows) override
            {
                if (beforeReplace)
                    beforeReplace();
                auto replace = MemoryVaultRowStore::replaceAllRows(std::move(rows));
                co_await std::move(replace);
            }
        };
        LockingStore store;
        MemoryVaultSyncBookkeeping book;
        FakeVaultRecordRemote server;
        LockingCipher cipher;
        RecordingRescueMirror rescue;
        // Declared after the parts it is given, so it is destroyed before them.
        VaultSyncCoordinator coordinator{book, store, server, cipher, rescue};
        const QList<TotpRecord> incoming{named(QStringLiteral("a"), 1), named(QStringLiteral("b"), 2),
                                         named(QStringLiteral("c"), 3)};

        cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        waitForTask(coordinator.saveLocalAndPush(named(QStringLiteral("old")), false, true));
        const QList<qint64> before = store.ids();
        cipher.sealsBeforeLock = 1;
        QVERIFY_THROWS_EXCEPTION(VaultLockedException,
                                 waitForTask(coordinator.replaceAllPlaintextInStore(incoming, true, true)));
        // The old row must still be there under its own id: rows may replace the stored ones only
        // after the whole list has been sealed.
        QCOMPARE(store.ids(), before);
        QCOMPARE(store.row(before.first())->encryptionMode, VaultRowEncryptionMode::master);

        cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        // Dropping the key and clearing the memory together is what a lock does. The replace still
        // has the plain records in hand when it resumes, and must not put them back into the
        // emptied memory.
        store.beforeReplace = [&] {
            cipher.setMasterKey(std::nullopt);
            coordinator.clearMemoryPlaintext();
        };
        waitForTask(coordinator.replaceAllPlaintextInStore(incoming, true, true));
        // The rows were sealed before the lock, so storing them is right; only the memory has to
        // stay empty.
        QCOMPARE(store.ids(), (QList<qint64>{1, 2, 3}));
        QVERIFY(coordinator.decryptedRecords().isEmpty());
        QCOMPARE(coordinator.recordCount(), 0);
    }

    void viewsSeeOnlyRecordsThatHoldSomething()
    {
        Device d;
        d.save(TestRecordBuilder(0, QStringLiteral("  ")).build(), false);
        // A website alone is enough for a record to be shown, while a name of blanks is not. Both
        // rows are stored all the same, hence 2 ids against 1 visible record.
        d.save(TestRecordBuilder(0, QString()).website(QStringLiteral("example.com")).build(), false);
        QCOMPARE(d.coordinator.decryptedRecords().size(), 1);
        // The rescue copy of a plaintext vault is written only when something is in it.
        waitForTask(d.coordinator.syncRescueMirrors(false));
        d.coordinator.clearMemoryPlaintext();
        waitForTask(d.coordinator.syncRescueMirrors(false));
        // Still one copy after the second call: with the memory cleared there is nothing to write,
        // and no empty copy is made.
        QCOMPARE(d.rescue.plainCopies, QList<int>{1});
        QCOMPARE(d.store.ids().size(), 2);
    }

    void restoringAServerAnswer()
    {
        const TotpRecord local = TestRecordBuilder(7, QStringLiteral("mine"))
                                     .secret(QStringLiteral("AAAA"))
                                     .folder(QStringLiteral("Work"))
                                     .favorite()
                                     .customField(QStringLiteral("pin"), QStringLiteral("1"))
                                     .syncVersion(3)
                                     .updated(100);
        // The answer carries no folder, favourite mark, custom fields or sync version, only a
        // vault time of 9, so each of those must come from somewhere else.
        const TotpRecord remote = TestRecordBuilder(7, QStringLiteral("theirs"))
                                      .secret(QStringLiteral("BBBB"))
                                      .payload(QStringLiteral("sealed"))
                                      .vaultUpdatedAt(9);

        // For a plain vault the server's name and secret win and the fields it left out are filled
        // from the local record. The version becomes 9, the vault time, in place of the local 3.
        const TotpRecord plain = VaultDeltaSyncHelper::restoreFromRemoteResponse(remote, local, false);
        QCOMPARE(plain.name(), QStringLiteral("theirs"));
        QCOMPARE(plain.secret(), std::optional<QString>(QStringLiteral("BBBB")));
        QCOMPARE(plain.folder(), std::optional<QString>(QStringLiteral("Work")));
        QVERIFY(plain.isFavorite());
        QCOMPARE(plain.customFields().size(), 1);
        QCOMPARE(plain.syncVersion(), 9);
        QCOMPARE(plain.updatedAt(), local.updatedAt());
        QVERIFY(!plain.encryptedPayload());

        // For an encrypted vault the local content is kept and the answer gives only its versions.
        // Its own sync version, 11, goes before the vault time of 9.
        const TotpRecord sealed = VaultDeltaSyncHelper::restoreFromRemoteResponse(
            remote.copyWith({.syncVersion = 11}), local, true);
        QCOMPARE(sealed.name(), QStringLiteral("mine"));
        QCOMPARE(sealed.secret(), std::optional<QString>(QStringLiteral("AAAA")));
        QCOMPARE(sealed.syncVersion(), 11);
        QCOMPARE(sealed.vaultUpdatedAt(), std::optional<qint64>(9));
        QVERIFY(!sealed.encryptedPayload());

        // With neither a sync version nor a vault time in the answer, the local version 3 is kept,
        // so the record does not fall back to 0.
        const TotpRecord fallback = VaultDeltaSyncHelper::restoreFromRemoteResponse(
            TestRecordBuilder(7, QStringLiteral("x")).build(), local, false);
        QCOMPARE(fallback.syncVersion(), 3);
    }
};

QTEST_GUILESS_MAIN(VaultSyncCoordinatorTest)
#include "vault_sync_coordinator_test.moc"
