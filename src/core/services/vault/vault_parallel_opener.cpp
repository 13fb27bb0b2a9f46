#include "core/services/vault/vault_parallel_opener.h"

#include "core/services/vault/vault_row_cipher.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace {

// Our own pool: a long job on the global one (a key derivation) must not hold up a load.
QThreadPool& openerPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

struct VaultParallelOpener::Keys
{
    SecretBytes device;
    std::optional<SecretBytes> master;
};

VaultParallelOpener::VaultParallelOpener(const SecretBytes& deviceKey, const SecretBytes* masterKey)
{
    auto keys = std::make_shared<Keys>();
    keys->device = deviceKey.clone();
    if (masterKey)
        keys->master = masterKey->clone();
    _keys = std::move(keys);
    _batch.reserve(batchSize);
}

VaultParallelOpener::~VaultParallelOpener()
{
    // Nothing keeps working after the load that asked for it is gone.
    for (QFuture<std::vector<Opened>>& running : _running)
        running.waitForFinished();
}

std::vector<VaultParallelOpener::Opened> VaultParallelOpener::openBatch(const Keys& keys, const Batch& rows)
{
    std::vector<Opened> out;
    out.reserve(rows.size());
    for (const EncryptedVaultRow& row : rows) {
        auto [opened, record] = VaultRowCipher::openLocalRow(row, keys.device, keys.master ? &*keys.master : nullptr);
        out.push_back({row.id, row.encryptionMode, opened, opened ? std::move(record) : TotpRecord()});
    }
    return out;
}

void VaultParallelOpener::add(EncryptedVaultRow row)
{
    _batch.push_back(std::move(row));
    if (_batch.size() < batchSize)
        return;
    // Rows read ahead of the workers wait here; a bounded number of batches keeps a large
    // vault from being held sealed and opened at once.
    const auto limit = std::size_t(std::max(2, 2 * openerPool().maxThreadCount()));
    while (_running.size() >= limit)
        collectOldest();
    _running.push_back(QtConcurrent::run(&openerPool(), [keys = _keys, rows = std::move(_batch)]() {
        return openBatch(*keys, rows);
    }));
    _batch = Batch();
    _batch.reserve(batchSize);
}

void VaultParallelOpener::collectOldest()
{
    std::vector<Opened> opened = _running.front().takeResult();
    _running.pop_front();
    _done.insert(_done.end(), std::make_move_iterator(opened.begin()), std::make_move_iterator(opened.end()));
}

std::vector<VaultParallelOpener::Opened> VaultParallelOpener::finish()
{
    // The last rows are opened here while the workers finish theirs.
    std::vector<Opened> tail = openBatch(*_keys, _batch);
    _batch.clear();
    while (!_running.empty())
        collectOldest();
    _done.insert(_done.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
    return std::exchange(_done, {});
}
