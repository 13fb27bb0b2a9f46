#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/utils/secret_bytes.h"

#include <QFuture>

#include <deque>
#include <memory>
#include <vector>

// Opens the rows of a vault load on several cores while the caller goes on reading rows.
// Rows are independent and the workers hold private copies of the keys, so they share nothing
// that can change under them. Results come back in the order the rows were added. A load
// smaller than one batch is opened on the calling thread alone.
class VaultParallelOpener
{
public:
    struct Opened
    {
        qint64 id = 0;
        VaultRowEncryptionMode mode = VaultRowEncryptionMode::device;
        bool opened = false;
        TotpRecord record;
    };

    // masterKey may be null (no master key: master rows stay unopened).
    VaultParallelOpener(const SecretBytes& deviceKey, const SecretBytes* masterKey);
    ~VaultParallelOpener();
    VaultParallelOpener(const VaultParallelOpener&) = delete;
    VaultParallelOpener& operator=(const VaultParallelOpener&) = delete;

    void add(EncryptedVaultRow row);
    // Waits for every batch; the results in the order of add().
    std::vector<Opened> finish();

    static constexpr std::size_t batchSize = 128;

private:
    struct Keys;
    using Batch = std::vector<EncryptedVaultRow>;
    static std::vector<Opened> openBatch(const Keys& keys, const Batch& rows);
    void collectOldest();

    std::shared_ptr<const Keys> _keys;
    Batch _batch;
    std::deque<QFuture<std::vector<Opened>>> _running;
    std::vector<Opened> _done;
};
