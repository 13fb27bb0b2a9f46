#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <optional>

class OwnedVaultRowStore;
class VaultRowCipher;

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

// Moves stored rows between the two seals, in place and in one store change: an encrypted
// account's rows leave its key before its deletion is asked for (no crash may leave them
// sealed under a key that is about to go), go back under it after a refusal or once the
// account has answered again, and a stale key's unsent changes move to the device key. It also
// keeps the rows of the working account's encrypted vault that its last load found in the
// device's form, for the next answered sync to seal.
class VaultRowSealer
{
public:
    VaultRowSealer(OwnedVaultRowStore& rows, VaultRowCipher& cipher);

    // Seals the selected rows that are not under `to` yet again under it. Ids, versions, times,
    // pending changes and owners stay; rows that do not open stay as they are. Answers the ids
    // resealed. Throws VaultLockedException, before anything is written, while the master key is
    // needed and not held (also when the vault locks while this yields).
    QCoro::Task<QSet<qint64>> reseal(VaultRowSeal to, VaultRowSelection which);

    // The account's rows a load found in the device's form in its encrypted vault.
    void setLeftInTheDevicesForm(QSet<qint64> ids) { _leftInTheDevicesForm = std::move(ids); }
    const QSet<qint64>& leftInTheDevicesForm() const { return _leftInTheDevicesForm; }
    // Those rows sealed under the held master key; answers how many. A row of them that does
    // not open is not looked for again until the next load.
    QCoro::Task<int> sealLeftInTheDevicesForm(qint64 account);

    // While set, the working account's rows are written in the device's form even in its
    // encrypted vault (its deletion is in doubt: its key may be gone for good), and noted for
    // the next answered sync to seal.
    void setHoldDevicesForm(bool hold) { _holdDevicesForm = hold; }
    bool holdsDevicesForm() const { return _holdDevicesForm; }
    void noteLeftInTheDevicesForm(qint64 id) { _leftInTheDevicesForm.insert(id); }

private:
    std::optional<EncryptedVaultRow> resealed(const EncryptedVaultRow& row, const SecretBytes& deviceKey,
                                              VaultRowSeal to) const;

    OwnedVaultRowStore& _rows;
    VaultRowCipher& _cipher;
    QSet<qint64> _leftInTheDevicesForm;
    bool _holdDevicesForm = false;
};
