#include "support/memory_sync_device.h"

#include <QTest>

namespace {

UnifiedVaultChangedEvent vaultEvent(const QString& op, std::optional<qint64> recordId, qint64 prev, qint64 next)
{
    UnifiedVaultChangedEvent e;
    e.op = op;
    e.recordId = recordId;
    e.prevSyncVersion = prev;
    e.syncVersion = next;
    return e;
}

// A device whose cursor is at 5 with one clean record 10 in memory, and callbacks that log.
struct EventDevice : MemorySyncDevice
{
    QStringList log;

    EventDevice()
    {
        seedClean(TestRecordBuilder(10, QStringLiteral("ten")).secret(QStringLiteral("AAAA")).syncVersion(5));
        store.saveSyncCursor(5);
        // The load has to follow the seeding, as it fills the memory from what the store holds at
        // that moment.
        waitForTask(coordinator.loadFromLocalStore(false));
    }

    VaultSyncOutcome handle(const UnifiedVaultChangedEvent& e, bool encrypted = false, bool locked = false)
    {
        return waitForTask(coordinator.handleRealtimeVaultEvent(
            e, encrypted, locked,
            [this]() -> QCoro::Task<std::optional<AuthUser>> {
                log << QStringLiteral("refresh");
                co_return AuthUser{};
            },
            [this]() -> QCoro::Task<VaultSyncOutcome> {
                log << QStringLiteral("sync");
                // The message comes back in the outcome, which lets a test see that the sync's own
                // answer was passed on to the caller.
                co_return VaultSyncOutcome{false, true, false, std::nullopt, QStringLiteral("synced")};
            }));
    }
};

} // namespace

class VaultSyncCoordinatorEventTest : public QObject
{
    Q_OBJECT

private slots:
    void versionRules_data()
    {
        QTest::addColumn<qint64>("cursor");
        QTest::addColumn<qint64>("prev");
        QTest::addColumn<qint64>("next");
        QTest::addColumn<QStringList>("log");
        // The event's new version, 5, is not past the cursor, so there is nothing left to apply.
        QTest::newRow("already applied") << qint64(5) << qint64(4) << qint64(5) << QStringList{};
        QTest::newRow("older than cursor") << qint64(5) << qint64(2) << qint64(3) << QStringList{};
        // The event starts from 6 while the cursor is at 5: a change in between was never seen
        // here, and applying only this one would skip it.
        QTest::newRow("gap") << qint64(5) << qint64(6) << qint64(7) << QStringList{QStringLiteral("sync")};
        // The previous version equals the cursor, 0 and 0, but a cursor of 0 means no sync has
        // been made yet, so the event is not taken as the next step.
        QTest::newRow("cursor never set") << qint64(0) << qint64(0) << qint64(1) << QStringList{QStringLiteral("sync")};
    }

    void versionRules()
    {
        QFETCH(qint64, cursor);
        QFETCH(qint64, prev);
        QFETCH(qint64, next);
        EventDevice d;
        // Replaces the 5 set by the constructor. It matters for the last data row, whose event
        // from 0 to 1 would be ignored as old against a cursor of 5.
        d.store.saveSyncCursor(cursor);
        const VaultSyncOutcome outcome = d.handle(vaultEvent(QStringLiteral("upsert"), 10, prev, next));
        QTEST(d.log, "log");
        QCOMPARE(outcome.changed, !d.log.isEmpty());
        // These are upserts, yet no record is fetched: the version check comes before any request
        // to the server.
        QVERIFY(d.server.calls.isEmpty());
    }

    void rekeyRefreshesTheUserBeforeSyncing_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("rekeyed") << "vault_rekeyed";
        QTest::newRow("disabled") << "vault_disabled";
    }

    void rekeyRefreshesTheUserBeforeSyncing()
    {
        QFETCH(QString, op);
        EventDevice d;
        // With the cursor at 5, an upsert from 1 to 2 would be dropped as old, so this event must
        // be recognised by its op before versions are compared.
        const VaultSyncOutcome outcome = d.handle(vaultEvent(op, std::nullopt, 1, 2)); // versions do not matter
        QCOMPARE(d.log, (QStringList{QStringLiteral("refresh"), QStringLiteral("sync")}));
        QCOMPARE(outcome.syncMessage, std::optional<QString>(QStringLiteral("synced")));
    }

    void otherEventsRunTheSync_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("withId");
        QTest::newRow("unknown op") << "batch" << true;
        QTest::newRow("upsert without id") << "upsert" << false;
        QTest::newRow("delete without id") << "delete" << false;
    }

    void otherEventsRunTheSync()
    {
        QFETCH(QString, op);
        QFETCH(bool, withId);
        EventDevice d;
        // Versions 5 to 6 follow the cursor exactly, which leaves the op or the absent id as the
        // only reason for running the sync.
        d.handle(vaultEvent(op, withId ? std::optional<qint64>(10) : std::nullopt, 5, 6));
        QCOMPARE(d.log, QStringList{QStringLiteral("sync")});
        // Moving the cursor to 6 here would mark a change as applied that the handler has not
        // applied.
        QCOMPARE(d.store.cursor(), 5);
    }

    void deleteInPlace()
    {
        EventDevice d;
        const VaultSyncOutcome outcome = d.handle(vaultEvent(QStringLiteral("delete"), 10, 5, 6));
        QVERIFY(outcome.changed && !outcome.locked && !outcome.wentOffline);
        QVERIFY(d.log.isEmpty());
        QVERIFY(!d.store.row(10));
        QVERIFY(d.mapIds().isEmpty());
        QCOMPARE(d.store.cursor(), 6);
        QCOMPARE(d.book.lastVaultUpdatedAt, std::optional<qint64>(6));
        QVERIFY(d.book.synced.isEmpty());

        // A record without a row only moves the cursor.
        QVERIFY(d.handle(vaultEvent(QStringLiteral("delete"), 99, 6, 7)).changed);
        QCOMPARE(d.store.cursor(), 7);
    }

    void unpushedLocalChangesHandTheEventToTheSync_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("delete") << "delete";
        QTest::newRow("upsert") << "upsert";
    }

    void unpushedLocalChangesHandTheEventToTheSync()
    {
        QFETCH(QString, op);
        EventDevice d;
        // Saved as signed out, so the edit stays in a dirty row. Applying either event over it
        // would lose the edit.
        d.save(d.inMap(10)->copyWith({.notes = QStringLiteral("unpushed")}), false);
        d.handle(vaultEvent(op, 10, 5, 6));
        QCOMPARE(d.log, QStringList{QStringLiteral("sync")});
        QVERIFY(d.store.row(10)->dirty);
        QCOMPARE(d.store.cursor(), 5);
    }

    // A local deletion also leaves a dirty row, but here both sides want the same result, so the
    // event may drop the row and its pending mark without a sync.
    void deleteOfARowBeingDeletedLocallyIsApplied()
    {
        EventDevice d;
        // Without a reachable server the deletion cannot finish, and the row stays behind, marked
        // for removal.
        d.server.offline = true;
        d.remove(10, true);
        d.handle(vaultEvent(QStringLiteral("delete"), 10, 5, 6));
        QVERIFY(d.log.isEmpty());
        QVERIFY(!d.store.row(10));
        QCOMPARE(d.coordinator.pendingSyncCount(), 0);
    }

    void plainUpsertInPlace()
    {
        EventDevice d;
        // The record's version, 40, is far from the event's 6 on purpose: the row must end with
        // the first and the cursor with the second.
        d.server.records.insert(10, TestRecordBuilder(10, QStringLiteral("renamed")).secret(QStringLiteral("AAAA")).syncVersion(40));
        const VaultSyncOutcome outcome = d.handle(vaultEvent(QStringLiteral("upsert"), 10, 5, 6));
        QVERIFY(outcome.changed && !outcome.locked);
        QCOMPARE(d.server.calls, QStringList{QStringLiteral("GET 10")});
        QCOMPARE(d.inMap(10)->name(), QStringLiteral("renamed"));
        QCOMPARE(d.store.row(10)->syncVersion, 40);
        // The cursor takes the event's version, not the record's.
        QCOMPARE(d.store.cursor(), 6);
        QCOMPARE(d.book.lastVaultUpdatedAt, std::optional<qint64>(6));
    }

    void upsertFailuresFallBackToTheSync_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("record gone") << false;
        QTest::newRow("server unreachable") << true;
    }

    void upsertFailuresFallBackToTheSync()
    {
        QFETCH(bool, offline);
        EventDevice d;
        d.server.offline = offline;
        // Record 11 was never put on the server, so the fetch finds nothing even when the server
        // answers; the other data row fails before that.
        const VaultSyncOutcome outcome = d.handle(vaultEvent(QStringLiteral("upsert"), 11, 5, 6));
        QCOMPARE(d.log, QStringList{QStringLiteral("sync")});
        QCOMPARE(outcome.syncMessage, std::optional<QString>(QStringLiteral("synced")));
        QCOMPARE(d.store.cursor(), 5);
    }

    // A save made while the record is fetched is the newer change: the sync pushes it.
    void anUpsertLeavesASaveMadeMeanwhileToTheSync()
    {
        EventDevice d;
        d.server.records.insert(10, TestRecordBuilder(10, QStringLiteral("theirs")).secret(QStringLiteral("AAAA")).syncVersion(6));
        // The hook makes the save land after the event passed its first check of the row and
        // before the fetched record is written. The row must therefore be looked at again once the
        // fetch returns.
        d.server.whileFetching = [&d] {
            d.save(TestRecordBuilder(10, QStringLiteral("mine")).secret(QStringLiteral("AAAA")), false);
        };
        d.handle(vaultEvent(QStringLiteral("upsert"), 10, 5, 6));
        QCOMPARE(d.log, QStringList{QStringLiteral("sync")});
        QCOMPARE(d.inMap(10)->name(), QStringLiteral("mine"));
        QVERIFY(d.store.row(10)->dirty);
        QCOMPARE(d.store.cursor(), 5);
    }

    void sealedUpsertWhileLockedStoresTheRowOnly()
    {
        EventDevice d;
        const QString payload = TestVaultRowCipher::seal(namedRecord(QStringLiteral("sealed")), TestVaultRowCipher::keyOf('m'));
        // The name is left empty and only the payload carries content, as for a record of an
        // end-to-end encrypted vault.
        d.server.records.insert(11, TestRecordBuilder(11, QString()).payload(payload).syncVersion(6));
        const VaultSyncOutcome outcome = d.handle(vaultEvent(QStringLiteral("upsert"), 11, 5, 6), true, true);
        QVERIFY(outcome.locked);
        QVERIFY(outcome.changed);
        QCOMPARE(d.store.row(11)->encryptedPayload, payload);
        QCOMPARE(d.store.row(11)->encryptionMode, VaultRowEncryptionMode::master);
        // Without the key the new record cannot be shown, so it is missing from memory although
        // its row is stored. The cursor may still move on, since nothing of the change is lost.
        QCOMPARE(d.mapIds(), QList<qint64>{10});
        QCOMPARE(d.store.cursor(), 6);
    }

    void sealedUpsertOpensWithTheHeldKey()
    {
        EventDevice d;
        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
        const QString payload = TestVaultRowCipher::seal(namedRecord(QStringLiteral("sealed")), TestVaultRowCipher::keyOf('m'));
        d.server.records.insert(11, TestRecordBuilder(11, QString()).payload(payload).syncVersion(6));
        const VaultSyncOutcome outcome = d.handle(vaultEvent(QStringLiteral("upsert"), 11, 5, 6), true, false);
        QVERIFY(!outcome.locked);
        // The record was sent with an empty name, so this one can only come from the opened
        // payload.
        QCOMPARE(d.inMap(11)->name(), QStringLiteral("sealed"));
    }

    // Kept exactly as received and counted; the rest of the vault stays open.
    void sealedUpsertTheKeyCannotOpenIsKeptAndCounted()
    {
        EventDevice d;
        d.cipher.setMasterKey(TestVaultRowCipher::keyOf('x'));
        const QString payload = TestVaultRowCipher::seal(namedRecord(QStringLiteral("sealed")), TestVaultRowCipher::keyOf('m'));
        d.server.records.insert(11, TestRecordBuilder(11, QString()).payload(payload).syncVersion(6));
        const VaultSyncOutcome outcome = d.handle(vaultEvent(QStringLiteral("upsert"), 11, 5, 6), true, false);
        // A payload that the held key does not open is not the same as a locked vault: the outcome
        // reports a change, and no sync is run for it.
        QVERIFY(!outcome.locked);
        QVERIFY(outcome.changed);
        QCOMPARE(d.mapIds(), QList<qint64>{10});
        QCOMPARE(d.store.row(11)->encryptedPayload, payload);
        QCOMPARE(d.coordinator.unopenedCount(), 1);
        QVERIFY(d.log.isEmpty());
    }
};

QTEST_GUILESS_MAIN(VaultSyncCoordinatorEventTest)
#include "vault_sync_coordinator_event_test.moc"
