#pragma once

#include "core/repositories/vault_row_store.h"

#include <QHash>
#include <QSet>
#include <functional>

// The row store as the sync uses it: every row says whose record it holds (an account's, or the
// device's own that no account's vault holds), and an index of every row's owner, seal and
// state answers the counts the screens show and the hand-over's questions without reading the
// rows again. A row written without an owner keeps the one its id has, else it is the working
// account's; while nobody is signed in, the legacy owner's (the last account's, whose store it
// still is, or the device's) for a row stored before, the device's for a new one. Every write
// goes through here.
class OwnedVaultRowStore : public VaultRowStore
{
public:
    static constexpr qint64 deviceOwner = EncryptedVaultRow::deviceOwner;
    // Rows an earlier version stored whose account could not be told yet: kept for whichever
    // account's key opens them, never read, sent or counted as anyone's vault until then.
    static constexpr qint64 undecidedOwner = -1;

    // What the index knows of one row.
    struct Entry
    {
        qint64 owner = deviceOwner;
        VaultRowEncryptionMode mode = VaultRowEncryptionMode::device;
        // Marked for deletion on the server: not a record the device holds any more.
        bool removal = false;
        // Holds a change no server has taken yet.
        bool dirty = false;
    };

    explicit OwnedVaultRowStore(VaultRowStore& rows);

    // The account the session works for: its rows are the vault the sync reads and replaces.
    // deviceOwner while signed out.
    void setAccount(qint64 account) { _account = account; }
    qint64 account() const { return _account; }
    // Signed in with "Load New Account Only": the device's own rows stay apart from the account,
    // kept as another account's rows are (never shown, merged, sent or replaced as its vault's).
    void setDevicesOwnApart(bool apart) { _devicesOwnApart = apart; }
    bool devicesOwnApart() const { return _devicesOwnApart && _account != deviceOwner; }
    // Rows of this owner are kept for someone else than the working account.
    bool isForeignOwner(qint64 owner) const
    {
        return _account != deviceOwner && owner != _account && (owner != deviceOwner || _devicesOwnApart);
    }
    // Whose a row is that was written before rows said so, or is written while nobody is signed
    // in; the working account's when unset.
    void setLegacyOwner(std::function<qint64(const EncryptedVaultRow&)> ownerOf) { _legacyOwner = std::move(ownerOf); }
    // The row's owner as stored, else as the legacy rule gives it.
    qint64 ownerOf(const EncryptedVaultRow& row) const;
    // The owner a row written now under this id gets when the write names none.
    qint64 ownerForWrite(qint64 id) const;

    // The index; complete once every row was read (any full read, or indexAll()).
    QCoro::Task<void> indexAll();
    bool isIndexed() const { return _indexed; }
    const QHash<qint64, Entry>& entries() const { return _entries; }
    // Rows of another account than the working one, while one is signed in: kept for it,
    // never read, sent, replaced or counted as this vault's.
    bool isForeign(qint64 id) const;
    // The device's own rows while an account is signed in: its next full sync takes them in
    // (not while they are kept apart from it).
    bool isCarried(qint64 id) const;
    // Records the device holds, rows marked for deletion aside.
    int heldCount() const { return int(_entries.size()) - _removals; }
    QSet<qint64> foreignIds() const;
    // How many they are, without gathering them (the screens ask at every change).
    int foreignCount() const;
    // Of those, the ones sealed under their account's key (the rest are plain vaults' records).
    int foreignSealedCount() const;
    // Of those, the device's own kept apart from the account.
    int devicesOwnApartCount() const;
    // Rows a replace of the working vault never takes: another account's while one is signed
    // in; while signed out, the rows sealed under an account's key, a deletion waiting for its
    // sign-in among them (no vault open here holds them).
    QSet<qint64> keptForAccountsIds() const;
    // Rows of end-to-end accounts owed their account's seal: the server answered for the
    // account while they were in the device's form. Until its key seals them they are kept as
    // sealed rows are, never shown or carried to another account.
    void setAwaitingSeal(QSet<qint64> ids) { _awaitingSeal = std::move(ids); }
    // The row is sealed under its account's key, or counts as such.
    bool isSealedForAccount(qint64 id, qint64 owner, VaultRowEncryptionMode mode) const
    {
        return owner != deviceOwner && (mode == VaultRowEncryptionMode::master || _awaitingSeal.contains(id));
    }

    QCoro::Task<QList<EncryptedVaultRow>> getAllRows() override;
    QCoro::Task<void> forEachRow(std::function<bool(EncryptedVaultRow&)> take) override;
    QCoro::Task<bool> hasRows() override;
    QCoro::Task<QList<EncryptedVaultRow>> getDirtyRows() override;
    QCoro::Task<std::optional<EncryptedVaultRow>> getRow(qint64 id) override;
    QCoro::Task<void> putRow(EncryptedVaultRow row) override;
    QCoro::Task<void> putRows(QList<EncryptedVaultRow> rows) override;
    QCoro::Task<void> deleteRow(qint64 id) override;
    QCoro::Task<void> clearAllRows() override;
    QCoro::Task<void> replaceAllRows(QList<EncryptedVaultRow> rows) override;
    QCoro::Task<qint64> readSyncCursor() override;
    QCoro::Task<void> saveSyncCursor(qint64 cursor) override;
    QCoro::Task<int> migrateLegacyRecordsIfNeeded(DeviceKeyProvider deviceKey, bool hasPendingLocalChanges,
                                                  bool vaultEncrypted, std::shared_ptr<SecretBytes> masterKey,
                                                  QSet<qint64> syncedServerIds) override;

private:
    // Gives the row its owner before it is written.
    void stamp(EncryptedVaultRow& row) const;
    static Entry entryOf(const EncryptedVaultRow& row, qint64 owner);
    void note(const EncryptedVaultRow& row);
    void forget(qint64 id);
    void reindex(const QList<EncryptedVaultRow>& rows);

    VaultRowStore& _rows;
    qint64 _account = deviceOwner;
    bool _devicesOwnApart = false;
    QSet<qint64> _awaitingSeal;
    std::function<qint64(const EncryptedVaultRow&)> _legacyOwner;
    QHash<qint64, Entry> _entries;
    int _removals = 0;
    bool _indexed = false;
    // Writes started, and writes not finished yet: a full read beside one may be older than
    // the index and does not replace it.
    quint64 _writes = 0;
    int _writesInFlight = 0;
    struct WriteInFlight
    {
        explicit WriteInFlight(OwnedVaultRowStore& store) : store(store)
        {
            ++store._writes;
            ++store._writesInFlight;
        }
        ~WriteInFlight() { --store._writesInFlight; }
        WriteInFlight(const WriteInFlight&) = delete;
        WriteInFlight& operator=(const WriteInFlight&) = delete;
        OwnedVaultRowStore& store;
    };
};
