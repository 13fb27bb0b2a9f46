#pragma once

#include "core/models/auth_user.h"
#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/models/unified_vault_changed_event.h"
#include "core/models/vault_changes_result.h"
#include "core/repositories/owned_vault_row_store.h"
#include "core/services/sync/vault_delta_sync_helper.h"
#include "core/services/sync/vault_record_map.h"
#include "core/services/sync/vault_row_sealer.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VaultRecordRemote;
class VaultRescueMirror;
class VaultRowCipher;
class VaultRowStore;
class VaultSyncBookkeeping;

// Result of saving one record. Exactly one flag is true.
struct VaultSaveOutcome
{
    bool synced = false;      // the server confirmed the record
    bool wentOffline = false; // the server step was skipped or failed; the row stays dirty
    qint64 id = 0;            // the id the record is kept under now (a new one's first id)
};

// Result of deleting one record. Deleting a local-only record while signed in gives both
// false.
struct VaultDeleteOutcome
{
    bool synced = false;
    bool wentOffline = false;
};

// What a sync step did, for the session to fold into its state.
struct VaultSyncOutcome
{
    bool locked = false;      // the vault is locked after the step
    bool changed = false;     // the records changed
    bool wentOffline = false; // the server was out of reach
    std::optional<AuthUser> user;          // a freshly fetched user, when the step fetched one
    std::optional<QString> syncMessage;    // the one-shot sync message, when there is one
};

// How replaceAllPlaintextInStore writes the records it is given.
struct VaultReplaceOptions
{
    // The stored vault becomes exactly the records (one change: the old vault or the new one
    // after any crash or failed write); otherwise they are written over it in batches.
    bool clearExisting = true;
    std::optional<qint64> syncVersion;
    // Records stored as local changes for the next push: dirty rows with this operation.
    QHash<qint64, VaultPendingOp> pendingOps;
    // Records whose stored rows already hold them (a merge keeps them): not written again.
    QSet<qint64> alreadyStored;
    // Rows the held key does not open outlive a replace; an overwrite import drops them with
    // the rest of the old vault.
    bool keepUnopened = true;
    // Rows kept for other accounts than the signed-in one outlive a replace of its vault; only
    // clearing the device's data drops them.
    bool keepForeign = true;
    // Whose the records are; none: an existing row's owner, else the signed-in account's.
    std::optional<qint64> owner;
    // Records that keep their stored row's owner whatever `owner` says.
    QSet<qint64> keepOwner;
};

// What becomes of the rows that change hands: at a sign-in, every owner's but the keeper's; at
// an account's deletion, only that account's.
struct VaultRowHandOver
{
    // Rows of this owner are left as they are.
    qint64 keeper = EncryptedVaultRow::deviceOwner;
    // Only this owner's rows change hands; every owner's but the keeper's when none.
    std::optional<qint64> only;
    // Rows the device key opens become the device's own records, local changes for the next
    // account's merge; otherwise they go.
    bool carryReadable = true;
    // Rows sealed under an account's key stay that account's; otherwise they go.
    bool keepSealed = true;
    // Rows of a record that no server holds (never uploaded) stay as they are, their owner's,
    // whatever becomes of the others: nothing else would bring them back.
    bool keepUnsent = false;
    // Rows of these owners stay as they are, whatever becomes of the others.
    QSet<qint64> untouched;
    // The device's own rows stay as they are, apart from the keeper: no records of its vault.
    bool devicesOwnApart = false;
};

// Keeps the vault local-first. Owns the in-memory map of decrypted records that every view
// reads and the set of ids whose stored rows hold changes the server has not confirmed.
// Every write goes to the row store first (as a dirty row) and into the map; then, when
// signed in, to the server, whose answer is folded back into a clean row. A write that could
// not reach the server stays dirty and sets the pending-changes flag for the next sync.
//
// The caller passes "signed in" and "vault encrypted" (the user's end-to-end flag, false
// when signed out) on every call; of the user the coordinator keeps only what its row store
// knows: the account the rows are worked for. Everything runs on the UI thread and interleaves
// only at suspensions.
class VaultSyncCoordinator
{
public:
    // Fetches the signed-in user from the server, stores it and answers it (or the known one).
    using RefreshUser = std::function<QCoro::Task<std::optional<AuthUser>>()>;
    // Runs the session's server sync as a forced automatic sync and answers its outcome.
    using IncrementalSync = std::function<QCoro::Task<VaultSyncOutcome>()>;

    VaultSyncCoordinator(VaultSyncBookkeeping& bookkeeping, VaultRowStore& rowStore, VaultRecordRemote& remote,
                         VaultRowCipher& cipher, VaultRescueMirror& rescue);
    ~VaultSyncCoordinator();
    VaultSyncCoordinator(const VaultSyncCoordinator&) = delete;
    VaultSyncCoordinator& operator=(const VaultSyncCoordinator&) = delete;

    // The records that hold something, in map order.
    QList<TotpRecord> decryptedRecords() const;
    // The length of decryptedRecords(), without building it (asked at every change).
    int recordCount() const { return _records.validCount(); }
    // How many of those are archived, likewise.
    int archivedRecordCount() const { return _records.archivedCount(); }
    // Moves on whenever decryptedRecords() may answer differently.
    quint64 recordsGeneration() const { return _records.generation(); }
    // One record of decryptedRecords() by id, without building the list.
    std::optional<TotpRecord> decryptedRecord(qint64 id) const;
    // Changes the server has not confirmed that the held key can send: a row that does not
    // open (another account's, or one sealed under a key this vault no longer has) is kept,
    // not counted as waiting.
    int pendingSyncCount() const;
    // The store with every row's owner: the account the session works for is set there.
    OwnedVaultRowStore& rows() { return *_owned; }
    const OwnedVaultRowStore& rows() const { return *_owned; }
    // Moves rows between the device key and the held master key.
    VaultRowSealer& sealer() { return *_sealer; }
    // Rows change hands (see VaultRowHandOver), in one store change; the records in memory
    // follow. Carried rows are written as local creations.
    QCoro::Task<void> handOverRows(VaultRowHandOver how);
    // Whether the device holds rows of its own while an account is signed in: records that are
    // on their way into the account, which only a merge with the account's list may send.
    bool hasCarriedRows() const;
    // The device's own records (rows no account's vault holds yet), as the device key opens them.
    QCoro::Task<QList<TotpRecord>> devicesOwnRecords();
    // The account's records the device key opens whose changes its vault has not taken yet
    // (written for it while signed out), each with the change still to send.
    QCoro::Task<QList<std::pair<TotpRecord, VaultPendingOp>>> unsentRecordsOf(qint64 account);
    // Records whose create the server has not taken yet, whatever their ids look like (a rescue
    // copy's records keep the ids of the vault they came from).
    QCoro::Task<QSet<qint64>> waitingCreateIds();
    bool hasRecord(qint64 id) const { return _records.contains(id); }
    // Records of the vault that the held key does not open (kept sealed exactly as received)
    // or that the server sent without any payload; the views say how many.
    int unopenedCount() const { return int(_unopenedIds.size()); }
    // Counts server records that could not be stored (no payload in an encrypted vault).
    void markUnopened(const QList<qint64>& ids);
    // Drops all plaintext (lock, log-out, stale key); the rows and the pending set stay.
    void clearMemoryPlaintext();
    // Moves on whenever the records in memory stop standing for the stored rows as they did:
    // a drop of the plaintext, and a load from the store as it begins and as it ends. A merge
    // that read the records in memory under one value must not replace the store under
    // another (a vault unlocked or locked meanwhile: the rows not yet or no longer in memory
    // would read as deleted).
    quint64 memoryEpoch() const { return _memoryEpoch; }
    // Whether the records in memory are the stored rows as the held key opens them: true after
    // a load that opened them, false after a drop or a load while locked. A key that arrives
    // by other ways (an unlock still loading, the device's copy of the key taken by a sync)
    // leaves it false until a load.
    bool memoryOpen() const { return _memoryOpen; }

    // Runs before a load opens the signed-in account's encrypted vault with the held key.
    using BeforeOpening = std::function<QCoro::Task<void>()>;
    void setBeforeOpening(BeforeOpening run) { _beforeOpening = std::move(run); }
    // True when the rows were decrypted into memory; false when the vault is locked (no
    // master key). A master-mode row that the held key does not open is kept as it is and
    // counted (unopenedCount); every row that opens is loaded.
    QCoro::Task<bool> loadFromLocalStore(bool vaultEncrypted);
    // Replaces the whole vault (full sync, restore, import, encryption change). Throws
    // VaultLockedException, before anything is touched, when records would be dropped
    // because an encrypted vault's master key is not held. A record that carries a sealed
    // payload and nothing in clear (one that did not open) is stored exactly as received, and
    // rows that did not open survive the clearing unless the new list holds their id.
    // Sealing yields to the event loop between groups of records, so a large vault never
    // holds the window still.
    QCoro::Task<void> replaceAllPlaintextInStore(QList<TotpRecord> records, bool vaultEncrypted,
                                                 bool clearExisting = true,
                                                 std::optional<qint64> syncVersion = std::nullopt);
    QCoro::Task<void> replaceAllPlaintextInStore(QList<TotpRecord> records, bool vaultEncrypted,
                                                 VaultReplaceOptions options);

    // Rows written in one transaction when the vault is not replaced whole.
    static constexpr qsizetype writeBatchSize = 2000;
    // Server failures never throw: the change stays dirty and the answer says wentOffline.
    // Throws VaultLockedException while an encrypted vault's master key is not held.
    QCoro::Task<VaultSaveOutcome> saveLocalAndPush(TotpRecord record, bool signedIn, bool vaultEncrypted);
    QCoro::Task<VaultDeleteOutcome> deleteLocalAndPush(qint64 id, bool signedIn, bool vaultEncrypted);
    // Ends once no save is on its way to the server. A merge that read a record while its own
    // save was still unanswered would send it a second time. The last save to settle wakes
    // the waiters once its bookkeeping is done.
    QCoro::Task<void> uploadsSettled();

    // Delta sync: push first, then fetch and apply.
    QCoro::Task<bool> pushDirtyRows(bool vaultEncrypted);
    QCoro::Task<VaultDeltaApplyResult> applyChangesResult(VaultChangesResult changes, bool vaultEncrypted);
    // The one-shot message of an applied delta (added + updated), in the user's language.
    static std::optional<QString> formatDeltaMessage(int changedCount, bool manualSync);

    // Applies one "vault_changed" event in place when it follows directly on the cursor and
    // names one record; otherwise runs the incremental sync.
    QCoro::Task<VaultSyncOutcome> handleRealtimeVaultEvent(UnifiedVaultChangedEvent event, bool vaultEncrypted,
                                                           bool vaultLocked, RefreshUser refreshUser,
                                                           IncrementalSync incrementalSync);

    // Refreshes the device-bound rescue copy; never fails.
    QCoro::Task<void> syncRescueMirrors(bool isVaultEncrypted,
                                         std::optional<QList<EncryptedVaultRow>> rows = std::nullopt);
    std::optional<TotpRecord> encodeForRemote(const TotpRecord& record, bool vaultEncrypted);
    TotpRecord restoreFromRemoteResponse(const TotpRecord& remote, const TotpRecord& local, bool vaultEncrypted);

private:
    VaultDeltaSyncHelper& deltaHelper();
    // Ends an upload of one row: wakes those waiting for uploads to settle when it was the last.
    void uploadEnded(qint64 id);
    QCoro::Task<void> saveCursor(qint64 version);
    // Moves the cursor to the version the server gave this device's own write, when that
    // cannot pass a change of another device the device has not read.
    QCoro::Task<void> followOwnWrite(qint64 version);
    QCoro::Task<void> saveSyncedServerIds();
    // Starts the rescue-copy refresh without waiting for it.
    void startRescueRefresh(bool isVaultEncrypted, std::optional<QList<EncryptedVaultRow>> rows = std::nullopt);
    bool isLocked(bool vaultEncrypted) const;
    // None when the event cannot be applied in place (the caller syncs instead).
    QCoro::Task<std::optional<VaultSyncOutcome>> applyUpsertInPlace(const UnifiedVaultChangedEvent& event,
                                                                    qint64 recordId, bool vaultEncrypted,
                                                                    bool vaultLocked,
                                                                    std::optional<EncryptedVaultRow> before);

    VaultSyncBookkeeping& _localVaultRepository;
    std::unique_ptr<OwnedVaultRowStore> _owned;
    VaultRowStore& _rowStore;
    VaultRecordRemote& _totpRepository;
    VaultRowCipher& _keyManager;
    VaultRescueMirror& _rescue;
    VaultRecordMap _records;
    quint64 _memoryEpoch = 0;
    bool _memoryOpen = false;
    QSet<qint64> _pendingIds;
    QSet<qint64> _unopenedIds;
    std::unique_ptr<VaultRowSealer> _sealer;
    BeforeOpening _beforeOpening;
    // Rows whose save is sending them to the server right now, and who waits for none to be.
    QSet<qint64> _uploadsInFlight;
    std::vector<std::coroutine_handle<>> _settleWaiters;
    std::unique_ptr<VaultDeltaSyncHelper> _deltaHelper;
    // Lets a detached rescue refresh notice that the coordinator is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
