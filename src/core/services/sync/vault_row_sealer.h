#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/services/vault/vault_row_cipher.h"
#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <functional>
#include <optional>

class OwnedVaultRowStore;

// The key a stored row is sealed under: the held vault master key of an end-to-end encrypted
// account, or the device row key that every installation has.
enum class VaultRowSeal { masterKey, deviceKey };

// Which stored rows a reseal takes: those of one owner, only the given ids when set, only rows
// holding a change the server has not confirmed when pendingOnly.
struct VaultRowSelection
{
    qint64 owner = EncryptedVaultRow::deviceOwner;
    std::optional<QSet<qint64>> ids;
    bool pendingOnly = false;
};

// The one place that decides which key seals a row, for every write: a save, an import, a
// restore, the sync's replace, a merge, a hand-over. A row of an end-to-end encrypted vault is
// sealed under its master key, except the device's own rows while an account is signed in (no
// account's vault holds them yet: the device must open them should it sign out first) and every
// row of an account whose deletion
// is in doubt (its key may be gone for good). It also moves stored rows between the two seals,
// in place and in one store change: an encrypted account's rows leave its key before its
// deletion is asked for, go back under it after a refusal, and rows left in the device's form
// go under it once the account has answered again.
class VaultRowSealer
{
public:
    // Whether the account's deletion was asked for and never answered; kept by the hand-over.
    using DeletionInDoubt = std::function<bool(qint64 account)>;

    VaultRowSealer(OwnedVaultRowStore& rows, VaultRowCipher& cipher);

    void setDeletionInDoubt(DeletionInDoubt inDoubt) { _deletionInDoubt = std::move(inDoubt); }

    // The record as a stored row under the seal the rule gives; the owner it gets is set in the
    // row. None when the master key is needed and not held.
    std::optional<EncryptedVaultRow> seal(const TotpRecord& record, const SecretBytes& deviceKey, bool vaultEncrypted,
                                          VaultLocalRowOptions options) const;

    // Seals the selected rows that are not under `to` yet again under it. Ids, versions, times,
    // pending changes and owners stay; rows that do not open stay as they are. Answers the ids
    // resealed. Throws VaultLockedException, before anything is written, while the master key is
    // needed and not held (also when the vault locks while this yields).
    QCoro::Task<QSet<qint64>> reseal(VaultRowSeal to, VaultRowSelection which);
    // Every row of the account in the device's form sealed under the held master key (the
    // server answered for it); answers how many. Reads the store only when there are some.
    QCoro::Task<int> sealLeftInTheDevicesForm(qint64 account);

private:
    // The seal of a row written now for the record under the given id (or owner when set).
    VaultRowSeal sealFor(qint64 id, std::optional<qint64> owner, bool vaultEncrypted) const;
    std::optional<EncryptedVaultRow> resealed(const EncryptedVaultRow& row, const SecretBytes& deviceKey,
                                              VaultRowSeal to) const;

    OwnedVaultRowStore& _rows;
    VaultRowCipher& _cipher;
    DeletionInDoubt _deletionInDoubt;
};
