#include "core/repositories/owned_vault_row_store.h"
#include "support/memory_vault_row_store.h"
#include "support/task_waiter.h"

#include <QTest>

namespace {

EncryptedVaultRow rowOf(qint64 id, std::optional<qint64> owner = std::nullopt)
{
    EncryptedVaultRow row;
    row.id = id;
    row.encryptedPayload = QStringLiteral("sealed");
    row.owner = owner;
    return row;
}

} // namespace

// The index of owners and seals speaks of the rows stored: a write the store refuses leaves it
// as it was, and a row written without an owner takes the one its id or the account gives.
class OwnedVaultRowStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void failedWritesLeaveTheIndexAsItWas()
    {
        MemoryVaultRowStore inner;
        OwnedVaultRowStore rows(inner);
        rows.setAccount(5);
        waitForTask(rows.putRow(rowOf(1)));
        waitForTask(rows.putRow(rowOf(2, 9)));
        waitForTask(rows.indexAll());
        QCOMPARE(rows.heldCount(), 2);
        QVERIFY(rows.isForeign(2));

        inner.failWrites = true;
        QVERIFY_THROWS_EXCEPTION(std::exception, waitForTask(rows.putRow(rowOf(3))));
        QVERIFY_THROWS_EXCEPTION(std::exception, waitForTask(rows.putRows({rowOf(3), rowOf(4)})));
        QVERIFY_THROWS_EXCEPTION(std::exception, waitForTask(rows.replaceAllRows({rowOf(1), rowOf(2, 5)})));
        QVERIFY_THROWS_EXCEPTION(std::exception, waitForTask(rows.deleteRow(1)));
        QCOMPARE(rows.heldCount(), 2);
        QVERIFY(rows.isForeign(2));
        QVERIFY(!rows.entries().contains(3));
        QCOMPARE(rows.entries().value(1).owner, 5);

        inner.failWrites = false;
        waitForTask(rows.replaceAllRows({rowOf(1), rowOf(2, 5)}));
        QVERIFY(!rows.isForeign(2));
        QCOMPARE(rows.heldCount(), 2);
    }

    void ownersOfRowsWrittenWithoutOne()
    {
        MemoryVaultRowStore inner;
        OwnedVaultRowStore rows(inner);
        rows.setAccount(OwnedVaultRowStore::deviceOwner);
        rows.setLegacyOwner([](const EncryptedVaultRow&) { return qint64(7); });
        // Signed out, a new row is the legacy owner's; an existing row keeps its owner.
        QCOMPARE(rows.ownerForWrite(1), 7);
        waitForTask(rows.putRow(rowOf(1, 3)));
        QCOMPARE(rows.ownerForWrite(1), 3);
        rows.setAccount(5);
        QCOMPARE(rows.ownerForWrite(2), 5);
        waitForTask(rows.putRow(rowOf(1)));
        QCOMPARE(inner.row(1)->owner, std::optional<qint64>(3));
    }
};

QTEST_GUILESS_MAIN(OwnedVaultRowStoreTest)
#include "owned_vault_row_store_test.moc"
