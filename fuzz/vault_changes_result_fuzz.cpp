// The "changes" answer of the server is outside input that the sync reads and then applies
// to the local vault. Any bytes must either fail to read with a FormatException or apply
// cleanly to a small vault; nothing may crash.
#include "support/memory_vault_row_store.h"
#include "support/memory_vault_sync_bookkeeping.h"
#include "support/task_waiter.h"
#include "support/test_vault_row_cipher.h"

#include "core/models/vault_changes_result.h"
#include "core/services/sync/vault_record_remote.h"
#include "core/services/backup/vault_rescue_mirror.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/utils/format_exception.h"
#include "fuzz_json.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

namespace {

// Stands in for the server without any traffic: writes echo the record they were given, and the
// other calls finish at once with no result, so the input is the only source of changes.
class NoRemote : public VaultRecordRemote
{
public:
    QCoro::Task<TotpRecord> createRecord(const TotpRecord& record) override { co_return record; }
    QCoro::Task<TotpRecord> updateRecord(const TotpRecord& record) override { co_return record; }
    QCoro::Task<std::optional<qint64>> deleteRecord(qint64) override { co_return std::nullopt; }
    QCoro::Task<std::optional<TotpRecord>> getRecord(qint64) override { co_return std::nullopt; }
    QCoro::Task<QList<TotpRecord>> recordsChangedSince(qint64) override { co_return {}; }
};

// Both calls report false, so the coordinator runs as if no rescue copy was written.
class NoRescue : public VaultRescueMirror
{
public:
    QCoro::Task<bool> syncRescueBackup(QList<TotpRecord>) override { co_return false; }
    QCoro::Task<bool> syncEncryptedRowsBackup(QList<EncryptedVaultRow>) override { co_return false; }
};

// QCoreApplication keeps references to argc and argv, so both are static and live as long as it
// does. The static pointer makes this run once per process, and an application that already exists
// is left alone.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "vault_changes_result_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

} // namespace

// Reading the answer is the one step that may fail with a FormatException. Everything after it
// runs outside a try block, so an exception from the load or the apply step ends the run as a
// crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    const std::optional<Json> parsed = parseFuzzJson(data, size);
    if (!parsed || !parsed->is_object())
        return 0;
    const Json& json = *parsed;
    VaultChangesResult changes;
    try {
        changes = VaultChangesResult::fromJson(json);
    } catch (const FormatException&) {
        return 0;
    }

    // A small vault with one clean row, one dirty update and one dirty delete.
    MemoryVaultRowStore store;
    MemoryVaultSyncBookkeeping book;
    NoRemote remote;
    NoRescue rescue;
    TestVaultRowCipher cipher;
    // The input's length picks the mode, so one corpus covers all four combinations: 9 bytes give
    // encrypted with a master key, 7 encrypted without one, 6 a master key without encryption, and
    // 8 neither.
    const bool encrypted = size % 2 == 1;
    if (size % 3 == 0)
        cipher.setMasterKey(TestVaultRowCipher::keyOf('m'));
    // Declared last, so it is destroyed before the five objects handed to it.
    VaultSyncCoordinator coordinator(book, store, remote, cipher, rescue);
    for (const qint64 id : {1, 2, 3}) {
        TotpRecordFields f;
        f.id = id;
        f.name = QStringLiteral("r");
        f.syncVersion = 1;
        const SecretBytes key = TestVaultRowCipher::keyOf('d');
        VaultLocalRowOptions options;
        options.dirty = id != 1;
        if (id == 3)
            options.pendingOp = VaultPendingOp::remove;
        else if (id == 2)
            options.pendingOp = VaultPendingOp::update;
        waitForTask(store.putRow(*cipher.encryptLocalRow(TotpRecord(f), key, false, options)));
    }
    // The seeded rows are loaded before the changes are applied, so the changes meet existing
    // records rather than an empty list. Both calls must get the same encrypted flag.
    waitForTask(coordinator.loadFromLocalStore(encrypted));
    const VaultDeltaApplyResult result = waitForTask(coordinator.applyChangesResult(changes, encrypted));
    if (result.addedCount < 0 || result.updatedCount < 0)
        __builtin_trap();
    // The dirty update always survives.
    if (!store.row(2) || !store.row(2)->dirty)
        __builtin_trap();
    (void)coordinator.decryptedRecords();
    return 0;
}
