// Applying one changes answer of 1,000 records to a 10,000-record vault: decrypt or seal
// each incoming record, merge it into the record map, and write all changed rows in one
// batch to an LMDB row store. Target: under 300 ms per apply.
//
// The row store and record sealing are the test fixtures (LMDB instance of its own, v1
// envelope over the record's JSON), compiled in here so the benchmark links only the core.
#include "../tests/support/mapped_test_vault_row_store.cpp"
#include "../tests/support/memory_vault_sync_bookkeeping.h"
#include "../tests/support/task_waiter.h"
#include "../tests/support/test_vault_row_cipher.cpp"

#include "core/services/sync/vault_record_remote.h"
#include "core/services/backup/vault_rescue_mirror.h"
#include "core/services/sync/vault_sync_coordinator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int vaultSize = 10000;
constexpr int deltaSize = 1000;

// Stands in for the server: created and updated records come back unchanged, lookups find nothing
// and the change list is empty, so no network time enters the figures. The measured answer is
// handed to applyChangesResult directly.
class NoRemote : public VaultRecordRemote
{
public:
    QCoro::Task<TotpRecord> createRecord(const TotpRecord& record) override { co_return record; }
    QCoro::Task<TotpRecord> updateRecord(const TotpRecord& record) override { co_return record; }
    QCoro::Task<std::optional<qint64>> deleteRecord(qint64) override { co_return std::nullopt; }
    QCoro::Task<std::optional<TotpRecord>> getRecord(qint64) override { co_return std::nullopt; }
    QCoro::Task<QList<TotpRecord>> recordsChangedSince(qint64) override { co_return {}; }
};

class NoRescue : public VaultRescueMirror
{
public:
    QCoro::Task<bool> syncRescueBackup(QList<TotpRecord>) override { co_return false; }
    QCoro::Task<bool> syncEncryptedRowsBackup(QList<EncryptedVaultRow>) override { co_return false; }
};

// Every text field but the secret follows from the id, so two calls with the same id differ just
// in version, update time and the tag in the issuer. With id 98 and tag "old" the issuer is
// "Service 1 old".
TotpRecord record(qint64 id, qint64 version, qint64 updatedSecs, const QString& tag)
{
    TotpRecordFields f;
    f.id = id;
    f.name = QStringLiteral("user%1@example.com").arg(id);
    f.issuer = QStringLiteral("Service %1 %2").arg(id % 97).arg(tag);
    f.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    f.password = QStringLiteral("pw-%1").arg(id);
    f.notes = QStringLiteral("notes for record %1").arg(id);
    f.syncVersion = version;
    f.createdAt = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
    f.updatedAt = QDateTime::fromSecsSinceEpoch(updatedSecs, Qt::UTC);
    return TotpRecord(std::move(f));
}

struct Run
{
    // Covers building the second coordinator as well as its load from the store.
    double loadMs = 0;
    double applyMs = 0;
    VaultDeltaApplyResult result;
};

Run runOnce(bool sealed)
{
    // Declared first so that it is destroyed last: the directory is removed after the store and
    // both coordinators are gone.
    QTemporaryDir dir;
    MappedTestVaultRowStore store(dir.path());
    MemoryVaultSyncBookkeeping book;
    NoRemote remote;
    NoRescue rescue;
    TestVaultRowCipher cipher;
    if (sealed)
        cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
    VaultSyncCoordinator coordinator(book, store, remote, cipher, rescue);

    QList<TotpRecord> vault;
    for (int i = 1; i <= vaultSize; ++i)
        vault.append(record(i, 1, 1'700'000'000, QStringLiteral("old")));
    // Fills the store before any timer runs.
    waitForTask(coordinator.replaceAllPlaintextInStore(vault, sealed, true, 1));

    Run run;
    QElapsedTimer timer;
    timer.start();
    // A second coordinator over the same store and bookkeeping, so the apply starts from records
    // loaded from rows, not from those the first one was given.
    VaultSyncCoordinator fresh(book, store, remote, cipher, rescue);
    waitForTask(fresh.loadFromLocalStore(sealed));
    run.loadMs = double(timer.nsecsElapsed()) / 1e6;

    // Half of the answer updates existing records, half adds new ones.
    VaultChangesResult changes;
    changes.latestSyncVersion = 2;
    for (int i = 0; i < deltaSize; ++i) {
        // Updates take ids 1, 18, 35 up to 499 * 17 + 1 = 8484, all distinct and inside the vault;
        // additions take 10500 to 10999, all above it. With a larger deltaSize or smaller
        // vaultSize, check that the first half still stays within vaultSize.
        const qint64 id = i < deltaSize / 2 ? qint64(i * 17 + 1) : qint64(vaultSize + i);
        TotpRecord incoming = record(id, 2, 1'700'000'100, QStringLiteral("new"));
        // A sealed record keeps just its id, version and times in the open; the rest travels in
        // the payload. The key dereferenced here was set above under the same flag.
        if (sealed) {
            TotpRecordFields f;
            f.id = id;
            f.syncVersion = 2;
            f.createdAt = incoming.createdAt();
            f.updatedAt = incoming.updatedAt();
            f.encryptedPayload = TestVaultRowCipher::seal(incoming, *cipher.masterKey());
            incoming = TotpRecord(std::move(f));
        }
        changes.records.append(incoming);
    }

    // Restarted after the answer is built, so sealing the incoming records is not counted.
    timer.restart();
    run.result = waitForTask(fresh.applyChangesResult(changes, sealed));
    run.applyMs = double(timer.nsecsElapsed()) / 1e6;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (const bool sealed : {false, true}) {
        // Best of three apply times, each over a new store; the load time and the counts printed
        // come from the last round.
        double best = 1e9;
        Run last;
        for (int round = 0; round < 3; ++round) {
            last = runOnce(sealed);
            best = std::min(best, last.applyMs);
        }
        std::printf("%s vault: load %d rows %.1f ms; apply %d changes (%d added, %d updated): best %.1f ms "
                    "(target 300 ms, %.2fx of target)\n",
                    sealed ? "end-to-end encrypted" : "device-key", vaultSize, last.loadMs, deltaSize,
                    last.result.addedCount, last.result.updatedCount, best, best / 300.0);
    }
    return 0;
}
