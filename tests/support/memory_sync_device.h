/*
 * Bundles a sync coordinator with the in-memory parts it works on, so a test can act as one device
 * and then look into store, book or server directly. The wrappers run the coordinator's coroutines
 * through waitForTask and return plain results, which keeps test bodies free of co_await.
 */
#pragma once

#include "core/services/sync/vault_sync_coordinator.h"
#include "support/fake_vault_record_remote.h"
#include "support/memory_vault_row_store.h"
#include "support/memory_vault_sync_bookkeeping.h"
#include "support/recording_rescue_mirror.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"
#include "support/test_vault_row_cipher.h"

// One device for sync tests: in-memory rows, bookkeeping and server, test keys, and the
// coordinator over them.
struct MemorySyncDevice
{
    MemoryVaultRowStore store;
    MemoryVaultSyncBookkeeping book;
    FakeVaultRecordRemote server;
    TestVaultRowCipher cipher;
    RecordingRescueMirror rescue;
    // Must stay the last member: it is built from the five above, and so is also destroyed before
    // them.
    VaultSyncCoordinator coordinator{book, store, server, cipher, rescue};

    VaultSaveOutcome save(const TotpRecord& record, bool signedIn, bool encrypted = false)
    {
        return waitForTask(coordinator.saveLocalAndPush(record, signedIn, encrypted));
    }
    VaultDeleteOutcome remove(qint64 id, bool signedIn, bool encrypted = false)
    {
        return waitForTask(coordinator.deleteLocalAndPush(id, signedIn, encrypted));
    }
    VaultDeltaApplyResult apply(const VaultChangesResult& changes, bool encrypted = false)
    {
        return waitForTask(coordinator.applyChangesResult(changes, encrypted));
    }
    QList<qint64> mapIds() const
    {
        QList<qint64> ids;
        for (const TotpRecord& record : coordinator.decryptedRecords())
            ids << record.id();
        return ids;
    }
    // Gives a copy, so the result stays usable after later calls change the coordinator's records.
    std::optional<TotpRecord> inMap(qint64 id) const
    {
        for (const TotpRecord& record : coordinator.decryptedRecords()) {
            if (record.id() == id)
                return record;
        }
        return std::nullopt;
    }
    // A clean device-mode row of a record, as a finished sync leaves it.
    void seedClean(const TotpRecord& record)
    {
        const SecretBytes key = waitForTask(cipher.deviceKey());
        // Goes past the coordinator, which is not told of the row. The task needs no wait: it
        // starts at the call and putRow has no point where it suspends, so the row is stored on
        // return.
        store.putRow(*cipher.encryptLocalRow(record, key, false, {}));
    }
};

// A record with a TOTP secret.
inline TotpRecord namedRecord(const QString& name, qint64 id = 0)
{
    return TestRecordBuilder(id, name).secret(QStringLiteral("JBFHX9CSUMMI2IFV"));
}
