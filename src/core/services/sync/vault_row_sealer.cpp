/*
 * Chooses the key for a row about to be written and moves stored rows from one key to the other. A
 * write settles the owner first, then the seal that follows from it, then encrypts. A move reads
 * all rows, opens and seals the selected ones in memory, and stores them in a single call at the
 * end, so an exception on the way leaves the store as it was.
 */
#include "core/services/sync/vault_row_sealer.h"

#include "core/repositories/owned_vault_row_store.h"
#include "core/services/vault/vault_locked_exception.h"
#include "core/utils/time_slice.h"

namespace {

VaultRowEncryptionMode modeOf(VaultRowSeal seal)
{
    return seal == VaultRowSeal::masterKey ? VaultRowEncryptionMode::master : VaultRowEncryptionMode::device;
}

} // namespace

VaultRowSealer::VaultRowSealer(OwnedVaultRowStore& rows, VaultRowCipher& cipher) : _rows(rows), _cipher(cipher) {}

VaultRowSeal VaultRowSealer::sealFor(qint64 id, std::optional<qint64> owner, bool vaultEncrypted) const
{
    if (!vaultEncrypted)
        return VaultRowSeal::deviceKey;
    // A given owner wins over the one the store would assign to this id.
    const qint64 whose = owner ? *owner : _rows.ownerForWrite(id);
    // The device's own rows while an account is signed in are on their way into its vault: the
    // device must still open them should it sign out first.
    const bool carried = whose == OwnedVaultRowStore::deviceOwner && _rows.account() != OwnedVaultRowStore::deviceOwner;
    // With no callback set, no deletion counts as in doubt.
    if (carried || (_deletionInDoubt && _deletionInDoubt(whose)))
        return VaultRowSeal::deviceKey;
    return VaultRowSeal::masterKey;
}

std::optional<EncryptedVaultRow> VaultRowSealer::seal(const TotpRecord& record, const SecretBytes& deviceKey,
                                                      bool vaultEncrypted, VaultLocalRowOptions options) const
{
    // Settled before the seal is chosen, so that the key and the owner written in the row agree.
    if (!options.owner)
        options.owner = _rows.ownerForWrite(record.id());
    const VaultRowSeal to = sealFor(record.id(), options.owner, vaultEncrypted);
    return _cipher.encryptLocalRow(record, deviceKey, to == VaultRowSeal::masterKey, options);
}

std::optional<EncryptedVaultRow> VaultRowSealer::resealed(const EncryptedVaultRow& row, const SecretBytes& deviceKey,
                                                          VaultRowSeal to) const
{
    // The vault may lock while a reseal yields: a row the key would open must not pass for one
    // that never does.
    if (!_cipher.hasMasterKey())
        throw VaultLockedException();
    const auto [opened, record] = _cipher.decryptLocalRow(row, deviceKey);
    if (!opened)
        return std::nullopt;
    // The sync state is carried over by hand: an option left out here would reset a waiting change
    // or its version.
    VaultLocalRowOptions options;
    options.syncVersion = row.syncVersion;
    options.baseSyncVersion = row.baseSyncVersion;
    options.dirty = row.dirty;
    options.pendingOp = row.pendingOp;
    options.owner = _rows.ownerOf(row);
    std::optional<EncryptedVaultRow> sealed =
        _cipher.encryptLocalRow(record, deviceKey, to == VaultRowSeal::masterKey, options);
    // The row did open, so a failed seal is reported as a locked vault; answering none would make
    // the caller skip it as unreadable.
    if (!sealed)
        throw VaultLockedException();
    return sealed;
}

QCoro::Task<QSet<qint64>> VaultRowSealer::reseal(VaultRowSeal to, VaultRowSelection which)
{
    const VaultRowEncryptionMode target = modeOf(to);
    const SecretBytes deviceKey = co_await _cipher.deviceKey();
    const QList<EncryptedVaultRow> rows = co_await _rows.getAllRows();
    QList<EncryptedVaultRow> sealed;
    QSet<qint64> ids;
    TimeSlice slice;
    for (const EncryptedVaultRow& row : rows) {
        // Rows already in the target form are passed over, so a repeated run writes nothing new.
        if (row.encryptionMode == target || _rows.ownerOf(row) != which.owner
            || (which.ids && !which.ids->contains(row.id)))
            continue;
        const bool removal = row.waits(VaultPendingOp::remove);
        // A waiting deletion is dirty too, but a pendingOnly run leaves it under its old key.
        if (which.pendingOnly && (!row.dirty || removal))
            continue;
        if (slice.due())
            co_await slice.pause();
        std::optional<EncryptedVaultRow> next = resealed(row, deviceKey, to);
        if (!next)
            continue;
        ids.insert(row.id);
        sealed.append(std::move(*next));
    }
    if (!sealed.isEmpty())
        co_await _rows.putRows(std::move(sealed));
    co_return ids;
}

QCoro::Task<int> VaultRowSealer::sealLeftInTheDevicesForm(qint64 account)
{
    if (!_rows.isIndexed())
        co_await _rows.indexAll();
    // Picked from the index alone, without reading the rows themselves.
    QSet<qint64> left;
    const QHash<qint64, OwnedVaultRowStore::Entry>& entries = _rows.entries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it->owner == account && it->mode == VaultRowEncryptionMode::device)
            left.insert(it.key());
    }
    if (left.isEmpty())
        co_return 0;
    // Asked only once a row is found: with none left, a locked vault gets 0 and no exception.
    if (!_cipher.hasMasterKey())
        throw VaultLockedException();
    VaultRowSelection which;
    which.owner = account;
    which.ids = std::move(left);
    // The rows are checked again for owner and form as they are read, and those that do not open
    // are skipped, so the answer can be smaller than the number of ids picked.
    const QSet<qint64> sealed = co_await reseal(VaultRowSeal::masterKey, which);
    co_return int(sealed.size());
}
