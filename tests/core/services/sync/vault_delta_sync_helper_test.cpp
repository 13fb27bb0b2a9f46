/*
 * Applies server answers to an in-memory device and pushes its dirty rows to a fake server,
 * checking stored rows, the record map, the sync cursor and the pending count. Each sync test
 * builds its own MemorySyncDevice, brings rows into a clean, dirty or pending-delete state, then
 * hands it a made-up VaultChangesResult or starts a push. Clean rows follow the server, while an
 * unpushed save outlives a remote delete, a snapshot or a newer version. The message test stands
 * apart: it changes the global locale override and needs no device.
 */
#include "core/localization/app_locale_state.h"
#include "support/memory_sync_device.h"

#include <QTest>

namespace {

VaultChangesResult delta(QList<TotpRecord> records, QList<qint64> deletedIds, qint64 latest, bool full = false)
{
    VaultChangesResult changes;
    changes.isFullSnapshot = full;
    changes.records = std::move(records);
    changes.deletedIds = std::move(deletedIds);
    changes.latestSyncVersion = latest;
    return changes;
}

// version and updatedSecs are set separately because an incoming record counts as an update by its
// time, not its version: in the batch test record 5 goes from version 1 to 3 at time 100 and is
// not counted.
TotpRecord onServer(qint64 id, const QString& name, qint64 version, qint64 updatedSecs)
{
    return TestRecordBuilder(id, name).secret(QStringLiteral("JBFHX9CSUMMI2IFV")).syncVersion(version).updated(updatedSecs);
}

} // namespace

class VaultDeltaSyncHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void dirtyUpdateSurvivesARemoteDeleteAndIsPushed()
    {
        MemorySyncDevice d;
        d.save(namedRecord(QStringLiteral("alice")), true); // 1001, version 1
        d.server.offline = true;
        // The edit cannot reach the offline server, so row 1001 stays dirty. That is the state the
        // remote delete below has to meet; a clean row would simply be removed.
        d.save(d.inMap(1001)->copyWith({.notes = QStringLiteral("mine")}), true);
        d.server.offline = false;
        d.server.records.remove(1001); // another device deleted it meanwhile
        d.server.version = 2;

        const VaultDeltaApplyResult result = d.apply(delta({}, {1001}, 2));
        QVERIFY(!result.locked);
        QVERIFY(d.store.row(1001)->dirty);
        QVERIFY(d.inMap(1001));
        QCOMPARE(d.coordinator.pendingSyncCount(), 1);
        QVERIFY(d.book.pending);

        // The update finds the record gone and creates it again: the edit is not lost.
        QVERIFY(waitForTask(d.coordinator.pushDirtyRows(false)));
        QCOMPARE(d.server.calls.mid(d.server.calls.size() - 2),
                 (QStringList{QStringLiteral("PUT 1001"), QStringLiteral("POST")}));
        // The recreated record gets a new server id, 1002. Row and map entry move to it, and 1001
        // must not stay behind as a second copy.
        QCOMPARE(d.store.ids(), QList<qint64>{1002});
        QCOMPARE(d.mapIds(), QList<qint64>{1002});
        QCOMPARE(d.server.records.value(1002).notes(), std::optional<QString>(QStringLiteral("mine")));
        QCOMPARE(d.coordinator.pendingSyncCount(), 0);
    }

    void remoteDeleteRemovesCleanAndDirtyDeleteRows()
    {
        MemorySyncDevice d;
        d.seedClean(onServer(5, QStringLiteral("clean"), 1, 10));
        d.seedClean(onServer(6, QStringLiteral("deleting"), 1, 10));
        waitForTask(d.coordinator.loadFromLocalStore(false));
        d.server.offline = true;
        d.remove(6, true);
        QCOMPARE(d.coordinator.pendingSyncCount(), 1);

        // 5 is clean, 6 has a delete waiting to be sent and 7 was never on this device. The server
        // has already done what the waiting delete wanted, so the pending count falls from 1 to 0;
        // the unknown 7 is passed over.
        d.apply(delta({}, {5, 6, 7}, 4));
        QVERIFY(d.store.ids().isEmpty());
        QVERIFY(d.mapIds().isEmpty());
        QCOMPARE(d.coordinator.pendingSyncCount(), 0);
        QCOMPARE(d.store.cursor(), 4);
        QCOMPARE(d.book.lastVaultUpdatedAt, std::optional<qint64>(4));
    }

    void emptyFullSnapshotKeepsOnlyDirtyRows()
    {
        MemorySyncDevice d;
        d.seedClean(onServer(5, QStringLiteral("clean"), 1, 10));
        waitForTask(d.coordinator.loadFromLocalStore(false));
        d.save(namedRecord(QStringLiteral("offline")), false);
        const qint64 tempId = d.store.ids().last();

        // A full snapshot removes by absence: deletedIds is empty, yet row 5 goes because it is
        // not listed. For the unpushed row absence proves nothing, as the server never had it, and
        // removing it would lose the record.
        const VaultDeltaApplyResult result = d.apply(delta({}, {}, 9, true));
        QCOMPARE(result.addedCount, 0);
        QCOMPARE(d.store.ids(), QList<qint64>{tempId});
        QCOMPARE(d.mapIds(), QList<qint64>{tempId});
        QCOMPARE(d.store.cursor(), 9);
        QVERIFY(d.book.pending); // the dirty row is still to push
    }

    void serverRecordsAreCountedAndStoredInOneBatch()
    {
        MemorySyncDevice d;
        d.seedClean(onServer(5, QStringLiteral("same time"), 1, 100));
        d.seedClean(onServer(6, QStringLiteral("older"), 1, 100));
        d.seedClean(onServer(7, QStringLiteral("local dirty"), 1, 100));
        waitForTask(d.coordinator.loadFromLocalStore(false));
        d.save(d.inMap(7)->copyWith({.notes = QStringLiteral("unpushed")}), false);

        // Against local times of 100, record 5 arrives with 100 and is not counted, 6 with 200 is
        // updated, 7 is dirty and left alone despite 300, 8 is unknown and added, and 9 has a
        // blank name and no content, so it is dropped.
        const VaultDeltaApplyResult result = d.apply(delta(
            {onServer(5, QStringLiteral("same time, new name"), 3, 100), onServer(6, QStringLiteral("newer"), 3, 200),
             onServer(7, QStringLiteral("theirs"), 3, 300), onServer(8, QStringLiteral("new"), 0, 50),
             TestRecordBuilder(9, QStringLiteral(" ")).syncVersion(3).build()},
            {}, 4));
        QCOMPARE(result.addedCount, 1);
        QCOMPARE(result.updatedCount, 1);
        QVERIFY(!result.locked);
        QCOMPARE(d.store.putRowsCalls, 1);
        // Equal times count as nothing but still replace the entry.
        QCOMPARE(d.inMap(5)->name(), QStringLiteral("same time, new name"));
        QCOMPARE(d.inMap(6)->name(), QStringLiteral("newer"));
        // The dirty row wins until it is pushed.
        QCOMPARE(d.inMap(7)->notes(), std::optional<QString>(QStringLiteral("unpushed")));
        QVERIFY(d.store.row(7)->dirty);
        // syncVersion 0 takes the answer's latest version.
        QCOMPARE(d.store.row(8)->syncVersion, 4);
        QCOMPARE(d.inMap(8)->syncVersion(), 4);
        QVERIFY(!d.store.row(9));
        // 7 belongs here although its local content won, because the server does hold that id; the
        // dropped 9 does not.
        QCOMPARE(d.book.synced, (QSet<qint64>{5, 6, 7, 8}));
        QVERIFY(d.book.pending);
        QTRY_COMPARE(d.rescue.plainCopies.size(), 1);
    }

    void latestVersionZeroLeavesTheCursor()
    {
        MemorySyncDevice d;
        d.store.saveSyncCursor(7);
        // Neither the record nor the answer carries a version. Storing 0 would move the cursor
        // back from 7, so the cursor and the book's time are left untouched.
        d.apply(delta({onServer(5, QStringLiteral("a"), 0, 10)}, {}, 0));
        QCOMPARE(d.store.cursor(), 7);
        QVERIFY(!d.book.lastVaultUpdatedAt);
        QVERIFY(!d.book.pending);
    }

    void sealedRecordsOpenWithTheHeldKey()
    {
        MemorySyncDevice d;
        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        const QString payload = TestVaultRowCipher::seal(namedRecord(QStringLiteral("sealed")), TestVaultRowCipher::keyOf('m'));
        const VaultDeltaApplyResult result =
            d.apply(delta({TestRecordBuilder(5, QString()).payload(payload).syncVersion(2)}, {}, 2), true);
        QCOMPARE(result.addedCount, 1);
        QCOMPARE(d.inMap(5)->name(), QStringLiteral("sealed"));
        QCOMPARE(d.store.row(5)->encryptionMode, VaultRowEncryptionMode::master);
        QCOMPARE(d.store.row(5)->encryptedPayload, payload);
        QTRY_COMPARE(d.rescue.sealedCopies, QList<int>{1});
    }

    void sealedRecordsWhileLockedAreStoredAndMoveTheCursor()
    {
        MemorySyncDevice d;
        const QString payload = TestVaultRowCipher::seal(namedRecord(QStringLiteral("sealed")), TestVaultRowCipher::keyOf('m'));
        // No master key is set, so the payload cannot be opened and the map stays empty. The
        // cursor may still move to 2, because the ciphertext is in the store and need not be
        // fetched again.
        const VaultDeltaApplyResult result =
            d.apply(delta({TestRecordBuilder(5, QString()).payload(payload).syncVersion(2)}, {}, 2), true);
        QVERIFY(result.locked);
        QCOMPARE(d.store.row(5)->encryptedPayload, payload);
        QVERIFY(d.mapIds().isEmpty());
        QCOMPARE(d.store.cursor(), 2);
    }

    // A record the held key does not open is kept exactly as received and counted, without
    // hiding the others; one without any payload is not stored and leaves the cursor where
    // the next sync reads it again.
    void recordsThatDoNotOpenAreKeptAndCounted()
    {
        MemorySyncDevice d;
        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        d.save(namedRecord(QStringLiteral("mine")), false, true);
        d.store.saveSyncCursor(3);
        const QString good = TestVaultRowCipher::seal(namedRecord(QStringLiteral("ok")), TestVaultRowCipher::keyOf('m'));
        const QString foreign = TestVaultRowCipher::seal(namedRecord(QStringLiteral("x")), TestVaultRowCipher::keyOf('x'));
        // 5 opens and is added. 7 is sealed with another key and is stored unopened. 6 arrives as
        // plain text in an encrypted vault, with no payload to keep. 7 and 6 make the unopened
        // count 2, and 6 holds the cursor at 3, since moving to 4 would pass over it.
        const VaultDeltaApplyResult result = d.apply(
            delta({TestRecordBuilder(5, QString()).payload(good).syncVersion(4),
                   TestRecordBuilder(7, QString()).payload(foreign).syncVersion(4), onServer(6, QStringLiteral("plain"), 4, 10)},
                  {}, 4),
            true);
        QVERIFY(!result.locked);
        QCOMPARE(result.addedCount, 1);
        QCOMPARE(result.unopenedCount, 2);
        QCOMPARE(d.coordinator.unopenedCount(), 2);
        QCOMPARE(d.inMap(5)->name(), QStringLiteral("ok"));
        QCOMPARE(d.mapIds().size(), 2); // mine and ok
        QCOMPARE(d.store.row(7)->encryptedPayload, foreign);
        QVERIFY(!d.store.row(6));
        QCOMPARE(d.store.cursor(), 3);

        // The next answer opens the fixed record and moves the cursor; the foreign row stays.
        const QString fixed = TestVaultRowCipher::seal(namedRecord(QStringLiteral("plain")), TestVaultRowCipher::keyOf('m'));
        // The unopened count falls from 2 to 1, so it tells what cannot be read now and does not
        // add up over answers.
        d.apply(delta({TestRecordBuilder(6, QString()).payload(fixed).syncVersion(5)}, {}, 5), true);
        QCOMPARE(d.coordinator.unopenedCount(), 1);
        QCOMPARE(d.store.cursor(), 5);
        QCOMPARE(d.store.row(7)->encryptedPayload, foreign);
    }

    void pushTurnsTemporaryIdsIntoCreates()
    {
        MemorySyncDevice d;
        // A temporary id with pending op update (saved again before its first push).
        const SecretBytes key = waitForTask(d.cipher.deviceKey());
        VaultLocalRowOptions dirtyUpdate;
        dirtyUpdate.dirty = true;
        dirtyUpdate.pendingOp = VaultPendingOp::update;
        // Going by the pending op would send a PUT for an id the server never issued. The push
        // goes by the temporary id instead, so the log shows a single POST and the map ends with
        // the server's 1001.
        d.store.putRow(*d.cipher.encryptLocalRow(namedRecord(QStringLiteral("t"), 1'700'000'000'000'000LL), key, false,
                                                 dirtyUpdate));
        waitForTask(d.coordinator.loadFromLocalStore(false));
        QVERIFY(waitForTask(d.coordinator.pushDirtyRows(false)));
        QCOMPARE(d.server.calls, QStringList{QStringLiteral("POST")});
        QCOMPARE(d.mapIds(), QList<qint64>{1001});
        QVERIFY(!waitForTask(d.coordinator.pushDirtyRows(false)));
    }

    void nothingIsUploadedForAnEncryptedVaultWithoutItsKey()
    {
        MemorySyncDevice d;
        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        d.save(namedRecord(QStringLiteral("master row")), false, true);
        d.cipher.setMasterKey(std::nullopt);
        d.save(namedRecord(QStringLiteral("device row")), false, false);

        // The device row is held back too, since without the master key it could not be sealed for
        // the server. This is not an error: the push returns false and both rows wait for the key.
        QVERIFY(!waitForTask(d.coordinator.pushDirtyRows(true)));
        QVERIFY(d.server.calls.isEmpty());
        QCOMPARE(d.store.ids().size(), 2);

        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        QVERIFY(waitForTask(d.coordinator.pushDirtyRows(true)));
        QCOMPARE(d.server.calls.size(), 2);
        for (const TotpRecord& record : d.server.records)
            QVERIFY(record.name().isEmpty() && !TotpRecord::isBlank(record.encryptedPayload()));
    }

    void pushFailureLeavesTheRestDirty()
    {
        MemorySyncDevice d;
        d.save(namedRecord(QStringLiteral("a")), false);
        d.save(namedRecord(QStringLiteral("b")), false);
        d.server.failStatus = 500;
        d.server.failuresLeft = 1;
        d.server.nextId = 2001;
        // Just one failure is armed, so a second request would have succeeded. A count still at 2
        // shows that the push stops at the first error instead of going on to the next row.
        QVERIFY_THROWS_EXCEPTION(std::exception, waitForTask(d.coordinator.pushDirtyRows(false)));
        QCOMPARE(d.coordinator.pendingSyncCount(), 2);
        QVERIFY(waitForTask(d.coordinator.pushDirtyRows(false)));
        QCOMPARE(d.coordinator.pendingSyncCount(), 0);
    }

    void deltaMessage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("message");
        QTest::newRow("en some") << "en" << 3 << false << "Updated 3 credentials";
        QTest::newRow("zh some") << "zh" << 3 << true << "已同步更新 3 条凭据";
        QTest::newRow("en none manual") << "en" << 0 << true << "Already up to date, no sync needed";
        QTest::newRow("zh none manual") << "zh" << 0 << true << "已是最新数据，无需同步";
        QTest::newRow("none automatic") << "en" << 0 << false << QString();
    }

    void deltaMessage()
    {
        QFETCH(QString, language);
        QFETCH(int, count);
        QFETCH(bool, manual);
        QFETCH(QString, message);
        AppLocaleState::setOverrideLocale(language);
        const std::optional<QString> text = VaultSyncCoordinator::formatDeltaMessage(count, manual);
        // The override is global and QCOMPARE returns from the function when it fails, so it is
        // cleared before the checks; otherwise a failing row would leave its language to later
        // tests.
        AppLocaleState::setOverrideLocale(std::nullopt);
        QCOMPARE(text.value_or(QString()), message);
        // value_or turns a missing message into an empty string, so this check is needed to tell
        // the two apart.
        QCOMPARE(text.has_value(), !message.isEmpty());
    }
};

QTEST_GUILESS_MAIN(VaultDeltaSyncHelperTest)
#include "vault_delta_sync_helper_test.moc"
