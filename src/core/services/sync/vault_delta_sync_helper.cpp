/*
 * Carries local row changes to the server and folds server changes back into the row store and the
 * in-memory record map. A push opens each eligible dirty row, encodes it for the server, uploads
 * it, merges the answer with the local content and settles the result under the id the server
 * gave. Applying changes runs the other way: removals first, then the incoming records, then the
 * rows in one write, and last the sync cursor. Both directions share the record map and the
 * pending ids, and both compare content to recognise a create whose answer never arrived.
 */
#include "core/services/sync/vault_delta_sync_helper.h"

#include "core/services/sync/vault_row_sealer.h"

#include "core/api/api_exception.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/services/sync/vault_record_map.h"
#include "core/services/sync/vault_record_remote.h"
#include "core/services/vault/vault_row_cipher.h"
#include "core/repositories/owned_vault_row_store.h"
#include "core/services/sync/vault_sync_bookkeeping.h"

#include <algorithm>

namespace {

// The bound splits ids into two ranges: 42 is the server's, while 1000000000005 is a local id. The
// push sends a row with a local id as a create whatever its pendingOp says, and never asks the
// server to delete it.
constexpr qint64 serverIdLimit = 1'000'000'000'000LL;

// The server no longer has the record.
bool isGone(const ApiException& error)
{
    // An exception without a status code is not "gone", so callers treat it as a real failure and
    // pass it on.
    const auto status = error.statusCode();
    return status && (*status == 404 || *status == 410);
}

} // namespace

// The stores, the map and both id sets are held by reference, so they must outlive this helper.
// Changes made to the sets here are seen at once by whoever else holds them.
VaultDeltaSyncHelper::VaultDeltaSyncHelper(OwnedVaultRowStore& rowStore, VaultRecordRemote& remote,
                                           VaultSyncBookkeeping& bookkeeping, VaultRowCipher& cipher,
                                           const VaultRowSealer& sealer, VaultRecordMap& records, QSet<qint64>& pendingIds,
                                           QSet<qint64>& unopenedIds, RescueRefresh syncRescueMirrors,
                                           std::function<void()> clearMemoryPlaintext)
    : _rowStore(rowStore)
    , _remote(remote)
    , _bookkeeping(bookkeeping)
    , _cipher(cipher)
    , _sealer(sealer)
    , _records(records)
    , _pendingIds(pendingIds)
    , _unopenedIds(unopenedIds)
    , _syncRescueMirrors(std::move(syncRescueMirrors))
    , _clearMemoryPlaintext(std::move(clearMemoryPlaintext))
{
}

bool VaultDeltaSyncHelper::isServerId(qint64 id)
{
    return id > 0 && id < serverIdLimit;
}

bool VaultDeltaSyncHelper::isSealed(const TotpRecord& record)
{
    return !TotpRecord::isBlank(record.encryptedPayload());
}

// An empty result means "do not send": pushDirtyRows then skips the row and leaves it dirty,
// instead of falling back to the plain record.
std::optional<TotpRecord> VaultDeltaSyncHelper::encodeForRemote(const TotpRecord& record, bool vaultEncrypted) const
{
    if (!vaultEncrypted)
        return record;
    return _cipher.encryptRecord(record);
}

// Starts from the server's fields, so the result carries the server's id, which settleUpload later
// compares with the sent row's id. The version comes from the first usable source: an answer with
// syncVersion 0 and vaultUpdatedAt 57 gives 57, and with neither the local version stays.
TotpRecord VaultDeltaSyncHelper::restoreFromRemoteResponse(const TotpRecord& remote, const TotpRecord& local,
                                                           bool vaultEncrypted)
{
    qint64 version = local.syncVersion();
    if (remote.syncVersion() >= 1)
        version = remote.syncVersion();
    else if (remote.vaultUpdatedAt())
        version = *remote.vaultUpdatedAt();
    const std::optional<QDateTime> updatedAt = remote.updatedAt() ? remote.updatedAt() : local.updatedAt();

    // Everything not overwritten below remains as the server answered it. A new content field
    // therefore has to be added to the encrypted branch, or an upload would replace the local
    // value with whatever the sealed answer holds there.
    TotpRecordFields fields = remote.fields();
    const TotpRecordFields& mine = local.fields();
    if (vaultEncrypted) {
        // The server holds only the sealed form: the content is ours.
        fields.name = mine.name;
        fields.issuer = mine.issuer;
        fields.secret = mine.secret;
        fields.password = mine.password;
        fields.notes = mine.notes;
        fields.websiteUrl = mine.websiteUrl;
        fields.digits = mine.digits;
        fields.period = mine.period;
        fields.algorithm = mine.algorithm;
        fields.iconKey = mine.iconKey;
        fields.isArchived = mine.isArchived;
        fields.isFavorite = mine.isFavorite;
        fields.folder = mine.folder;
        fields.customFields = mine.customFields;
        fields.passkeys = mine.passkeys;
        fields.unknownEnvelopeFields = mine.unknownEnvelopeFields;
        fields.clientVersion = mine.clientVersion;
    } else {
        // For a plain vault the server's content stands, apart from the fields below. The two
        // flags are taken from the local record even when false, but folder, custom fields,
        // passkeys and client version only when the local record has them, so an empty local value
        // leaves the server's in place.
        fields.isArchived = mine.isArchived;
        fields.isFavorite = mine.isFavorite;
        if (mine.folder)
            fields.folder = mine.folder;
        if (!mine.customFields.isEmpty())
            fields.customFields = mine.customFields;
        if (!mine.passkeys.isEmpty())
            fields.passkeys = mine.passkeys;
        fields.unknownEnvelopeFields = mine.unknownEnvelopeFields;
        if (mine.clientVersion)
            fields.clientVersion = mine.clientVersion;
    }
    fields.syncVersion = version;
    fields.updatedAt = updatedAt;
    // The kept record is the opened form. With the payload left in, isSealed would report it as
    // sealed although its fields are readable.
    fields.encryptedPayload.reset();
    return TotpRecord(std::move(fields));
}

// Version and base version are both set to the confirmed one, the same pairing that the locked
// path of settleUpload and applyChangesResult use for rows that match the server.
std::optional<EncryptedVaultRow> VaultDeltaSyncHelper::cleanRowFor(const TotpRecord& kept, const SecretBytes& deviceKey,
                                                                   bool vaultEncrypted) const
{
    VaultLocalRowOptions options;
    options.syncVersion = kept.syncVersion();
    options.baseSyncVersion = kept.syncVersion();
    return _sealer.seal(kept, deviceKey, vaultEncrypted, options);
}

QCoro::Task<bool> VaultDeltaSyncHelper::settleUpload(const EncryptedVaultRow& sent, const TotpRecord& kept,
                                                     const TotpRecord& upload, const SecretBytes& deviceKey,
                                                     bool vaultEncrypted)
{
    // The ids differ after a create, for example a sent row 1000000000005 answered as 42. They
    // also differ when an update met a gone record and uploadRecord created it anew under another
    // id, so the old row has to go in that case too.
    const bool created = kept.id() != sent.id;
    // The upload suspended this coroutine, so a save may have rewritten the row since it was read.
    // The marks tell whether the stored row is still the one that was sent.
    const std::optional<EncryptedVaultRow> now = co_await _rowStore.getRow(sent.id);
    // A row gone meanwhile (a sync replaced the store, a delete) gets the server's record as
    // before: keeping a record the user removed is better than losing one.
    if (now && !(now->mark() == sent.mark())) {
        // A newer local change: it stays dirty and wins over the answer.
        if (created) {
            // The newer content moves under the server's id and waits as an update, so the next
            // push changes the record just created instead of creating a second one. The new row
            // is written before the old one is deleted, which keeps the change stored if the work
            // stops between the two.
            EncryptedVaultRow newer = *now;
            newer.id = kept.id();
            newer.syncVersion = kept.syncVersion();
            newer.baseSyncVersion = kept.syncVersion();
            newer.dirty = true;
            newer.pendingOp = VaultPendingOp::update;
            co_await _rowStore.putRow(newer);
            co_await _rowStore.deleteRow(sent.id);
            _pendingIds.remove(sent.id);
            _pendingIds.insert(kept.id());
            if (const std::optional<TotpRecord> local = _records.value(sent.id)) {
                // Only id and version change in the map, and the content stays the newer local
                // one. With no entry in the map, nothing is added.
                TotpRecordChanges moved;
                moved.id = kept.id();
                moved.syncVersion = kept.syncVersion();
                _records.remove(sent.id);
                _records.insert(kept.id(), local->copyWith(moved));
            }
        }
        co_return false;
    }

    if (created) {
        co_await _rowStore.deleteRow(sent.id);
        _records.remove(sent.id);
        _pendingIds.remove(sent.id);
    }
    _pendingIds.remove(kept.id());
    // Asked only now, after the awaits, because the key may have been dropped while the upload was
    // running. Sealing kept again would need that key.
    const bool locked = vaultEncrypted && !_cipher.hasMasterKey();
    std::optional<EncryptedVaultRow> clean;
    if (locked) {
        // The vault locked during the upload: what was sent is already sealed.
        VaultLocalRowOptions options;
        options.syncVersion = kept.syncVersion();
        options.baseSyncVersion = kept.syncVersion();
        // The payload in upload was sealed before sending. When pushDirtyRows adopts an existing
        // server copy it passes the stored record as upload, so the payload is there in that case
        // as well.
        clean = VaultRowCipher::wrapSealedPayload(kept, upload.encryptedPayload().value_or(QString()),
                                                  VaultRowEncryptionMode::master, options);
    } else {
        clean = cleanRowFor(kept, deviceKey, vaultEncrypted);
    }
    if (clean)
        co_await _rowStore.putRow(*clean);
    if (!locked)
        _records.insert(kept.id(), kept);
    co_return true;
}

// The result stays empty both when the record was already gone and when the server names no
// version, so an empty answer is not a sign of failure. Failures reach the caller as exceptions.
QCoro::Task<std::optional<qint64>> VaultDeltaSyncHelper::deleteOnServer(qint64 id)
{
    // Failures are carried out of the handler: a rethrow inside a coroutine's handler is not
    // reliable with every compiler.
    std::optional<qint64> version;
    std::exception_ptr failure;
    try {
        version = co_await _remote.deleteRecord(id);
    } catch (const ApiException& error) {
        if (!isGone(error))
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return version;
}

// The fallback create may come back with a new id. Callers must take the id from the answer and
// not from the record they sent.
QCoro::Task<TotpRecord> VaultDeltaSyncHelper::uploadRecord(const TotpRecord& upload, bool create)
{
    if (create)
        co_return co_await _remote.createRecord(upload);
    std::optional<TotpRecord> answer;
    std::exception_ptr failure;
    try {
        answer = co_await _remote.updateRecord(upload);
    } catch (const ApiException& error) {
        if (!isGone(error))
            failure = std::current_exception();
    }
    // Past this check an empty answer can only mean that the record was gone, since any other
    // ApiException has been rethrown.
    if (failure)
        std::rethrow_exception(failure);
    if (answer)
        co_return *answer;
    co_return co_await _remote.createRecord(upload);
}

// Reads from the stored cursor without moving it, so applyChangesResult still receives the same
// records later. Nothing is written to the row store here.
QCoro::Task<QList<VaultDeltaSyncHelper::UnreadRecord>>
VaultDeltaSyncHelper::unreadServerRecords(const SecretBytes& deviceKey, bool vaultEncrypted)
{
    const qint64 cursor = co_await _rowStore.readSyncCursor();
    const QList<TotpRecord> changed = co_await _remote.recordsChangedSince(cursor);
    QList<UnreadRecord> unread;
    for (const TotpRecord& stored : changed) {
        // Any row under this id, clean or dirty, means the device already knows the record, so it
        // cannot be the unseen copy of a create.
        const std::optional<EncryptedVaultRow> known = co_await _rowStore.getRow(stored.id());
        if (known)
            continue;
        // A plain record serves as both halves of the pair. A sealed one takes the path below even
        // when the vault is not encrypted, and so needs the master key.
        if (!vaultEncrypted && !isSealed(stored)) {
            if (stored.isValid())
                unread.append({stored, stored});
            continue;
        }
        if (!isSealed(stored) || !_cipher.hasMasterKey())
            continue;
        // decryptLocalRow works on rows, so the payload is wrapped in a temporary one that is
        // never stored.
        const EncryptedVaultRow row = VaultRowCipher::wrapSealedPayload(
            stored, stored.encryptedPayload().value_or(QString()).trimmed(), VaultRowEncryptionMode::master, {});
        const auto [opened, open] = _cipher.decryptLocalRow(row, deviceKey);
        if (opened && open.isValid())
            unread.append({stored, open});
    }
    co_return unread;
}

// Rows that cannot be opened or hold an invalid record are left out, because their content could
// not be compared with an arriving record.
QCoro::Task<QList<std::pair<qint64, TotpRecord>>> VaultDeltaSyncHelper::waitingCreates(const SecretBytes& deviceKey)
{
    QList<std::pair<qint64, TotpRecord>> waiting;
    const QList<EncryptedVaultRow> dirtyRows = co_await _rowStore.getDirtyRows();
    for (const EncryptedVaultRow& row : dirtyRows) {
        // A local id counts as a waiting create even if pendingOp says update: row 1000000000005
        // has never been confirmed under a server id. Rows waiting for removal are excluded, as
        // are those of other owners.
        if (_rowStore.ownerOf(row) != _rowStore.account() || row.waits(VaultPendingOp::remove)
            || !(row.waits(VaultPendingOp::create) || !isServerId(row.id)))
            continue;
        const auto [opened, record] = _cipher.decryptLocalRow(row, deviceKey);
        if (opened && record.isValid())
            waiting.append({row.id, record});
    }
    co_return waiting;
}

// Each match is also erased from the caller's list, so one arriving record replaces at most one
// waiting create. Two waiting rows with equal content and a single arrival leave one row still to
// be pushed.
QCoro::Task<void> VaultDeltaSyncHelper::dropWaitingCreateOf(const TotpRecord& arrived,
                                                            QList<std::pair<qint64, TotpRecord>>& waiting)
{
    const auto match = std::find_if(waiting.begin(), waiting.end(), [&arrived](const auto& candidate) {
        return TotpMergeEngine::holdsSameContent(candidate.second, arrived);
    });
    if (match == waiting.end())
        co_return;
    // The id is copied first because erase invalidates the iterator.
    const qint64 id = match->first;
    waiting.erase(match);
    co_await _rowStore.deleteRow(id);
    _pendingIds.remove(id);
    _records.remove(id);
}

// Works on a snapshot of the dirty rows taken at the start; rows that become dirty later wait for
// the next push. Skipped rows stay dirty, so a missing key or an unreadable row delays an upload
// and does not lose it.
QCoro::Task<bool> VaultDeltaSyncHelper::pushDirtyRows(bool vaultEncrypted)
{
    const SecretBytes deviceKey = co_await _cipher.deviceKey();
    const QList<EncryptedVaultRow> dirtyRows = co_await _rowStore.getDirtyRows();
    bool handled = false;
    // Read at the first create only.
    std::optional<QList<UnreadRecord>> unread;

    for (const EncryptedVaultRow& row : dirtyRows) {
        if (_rowStore.ownerOf(row) != _rowStore.account())
            continue;
        // A removal needs no decryption, so it goes through even while the vault is locked. A
        // record that never got a server id is only dropped locally.
        if (row.pendingOp && *row.pendingOp == VaultPendingOp::remove) {
            if (isServerId(row.id))
                co_await deleteOnServer(row.id);
            co_await _rowStore.deleteRow(row.id);
            _pendingIds.remove(row.id);
            _records.remove(row.id);
            handled = true;
            continue;
        }
        if (_uploadInFlight && _uploadInFlight(row.id))
            continue; // the save sending it settles the row; a failed one leaves it dirty
        // Without the master key such a row cannot be opened, so it waits for a push after the
        // vault is unlocked.
        if (row.encryptionMode == VaultRowEncryptionMode::master && !_cipher.hasMasterKey())
            continue;
        const auto [opened, record] = _cipher.decryptLocalRow(row, deviceKey);
        if (!opened || !record.isValid())
            continue;
        // No plaintext is ever uploaded for an encrypted vault.
        const std::optional<TotpRecord> upload = encodeForRemote(record, vaultEncrypted);
        if (!upload)
            continue;

        // Either sign is enough: a row marked create, or one whose id is outside the server range.
        // A row with id 42 marked update goes out as an update.
        const bool create = (row.pendingOp && *row.pendingOp == VaultPendingOp::create) || !isServerId(row.id);
        if (create) {
            // An earlier sending may have been carried out with its answer lost: its copy is
            // one of the records this device has not read, and a second sending would make a
            // twin of it.
            if (!unread)
                unread = co_await unreadServerRecords(deviceKey, vaultEncrypted);
            // The comparison uses the opened half of each pair, since two sealed payloads could
            // not be compared by content.
            const auto copy = std::find_if(unread->begin(), unread->end(), [&record](const UnreadRecord& candidate) {
                return TotpMergeEngine::holdsSameContent(record, candidate.second);
            });
            if (copy != unread->end()) {
                // Copied before the erase destroys the element. Erasing makes each server copy
                // answer for one create only, so a second local record with the same content is
                // still uploaded.
                const TotpRecord stored = copy->first;
                unread->erase(copy);
                const TotpRecord kept = restoreFromRemoteResponse(stored, record, vaultEncrypted);
                co_await settleUpload(row, kept, stored, deviceKey, vaultEncrypted);
                handled = true;
                continue;
            }
        }
        // A failure here leaves the loop at once: this row and those after it stay dirty for the
        // next push.
        const TotpRecord answer = co_await uploadRecord(*upload, create);
        const TotpRecord kept = restoreFromRemoteResponse(answer, record, vaultEncrypted);
        // The result is ignored on purpose of the count: the server took the upload, so the push
        // handled something even when a newer local change keeps the row dirty.
        co_await settleUpload(row, kept, *upload, deviceKey, vaultEncrypted);
        handled = true;
    }

    // These deletions are kept as bare ids apart from the rows. The list is cleared only after all
    // of them went through. If one fails, the whole list is tried again, which does no harm
    // because a record already gone counts as deleted.
    const QList<qint64> pendingDeleted = co_await _bookkeeping.readPendingDeletedIds();
    if (!pendingDeleted.isEmpty()) {
        for (const qint64 id : pendingDeleted) {
            if (isServerId(id))
                co_await deleteOnServer(id);
            co_await _rowStore.deleteRow(id);
            _pendingIds.remove(id);
            _records.remove(id);
            handled = true;
        }
        co_await _bookkeeping.clearPendingDeletedIds();
    }
    co_return handled;
}

// Works with or without the master key. Without it the rows and the cursor are still stored, but
// the record map gains nothing and the counts stay zero.
QCoro::Task<VaultDeltaApplyResult> VaultDeltaSyncHelper::applyChangesResult(const VaultChangesResult& changes,
                                                                            bool vaultEncrypted)
{
    const SecretBytes deviceKey = co_await _cipher.deviceKey();
    // Without the key the changes are stored sealed as they came; the session opens the vault
    // (and reads its rows) before it hands a key over.
    const bool canDecrypt = !(vaultEncrypted && !_cipher.hasMasterKey());

    // Removals. A dirty create or update row survives; it is pushed later.
    if (changes.isFullSnapshot) {
        // A full snapshot names no deletions, so a removal is inferred from absence: a clean row
        // of this account whose id is not listed has been deleted on the server.
        QSet<qint64> listed;
        listed.reserve(changes.records.size());
        for (const TotpRecord& record : changes.records)
            listed.insert(record.id());
        const QList<EncryptedVaultRow> rows = co_await _rowStore.getAllRows();
        for (const EncryptedVaultRow& row : rows) {
            // A row that does not open is kept as received: it may be the only copy of a change.
            // Rows that are not the account's are not in its snapshot.
            if (row.dirty || listed.contains(row.id) || _unopenedIds.contains(row.id)
                || _rowStore.ownerOf(row) != _rowStore.account())
                continue;
            co_await _rowStore.deleteRow(row.id);
            _records.remove(row.id);
        }
    } else {
        for (const qint64 id : changes.deletedIds) {
            const std::optional<EncryptedVaultRow> row = co_await _rowStore.getRow(id);
            // A row waiting for its own removal is not protected, since both sides want it gone.
            // Dirty creates and updates stay.
            if (row && row->dirty && !(row->pendingOp && *row->pendingOp == VaultPendingOp::remove))
                continue;
            if (row && _rowStore.ownerOf(*row) != _rowStore.account())
                continue;
            co_await _rowStore.deleteRow(id);
            _pendingIds.remove(id);
            _unopenedIds.remove(id);
            _records.remove(id);
        }
    }

    const qint64 latest = changes.latestSyncVersion;
    int added = 0;
    int updated = 0;
    // Has to run before the record is inserted into the map, because it compares with the entry
    // still there. Equal change times count as neither added nor updated, so receiving the same
    // record twice does not raise the figures.
    auto count = [&](const TotpRecord& incoming) {
        const std::optional<TotpRecord> old = _records.value(incoming.id());
        if (!old) {
            ++added;
            return;
        }
        const auto incomingTime = incoming.changedAt();
        const auto oldTime = old->changedAt();
        if (incomingTime && (!oldTime || *oldTime < *incomingTime))
            ++updated;
    };

    // Loaded once, before the loop, and shrunk by dropWaitingCreateOf as matches are found.
    QList<std::pair<qint64, TotpRecord>> waiting;
    if (canDecrypt && !changes.records.isEmpty())
        waiting = co_await waitingCreates(deviceKey);

    QList<EncryptedVaultRow> collected;
    collected.reserve(changes.records.size());
    int unopened = 0;
    // A record without any payload in an encrypted vault holds nothing to store: the cursor
    // stays where the next sync reads it again.
    bool keepCursor = false;
    for (const TotpRecord& record : changes.records) {
        const std::optional<EncryptedVaultRow> existing = co_await _rowStore.getRow(record.id());
        // Skipping the record here is what lets an unpushed local change win over the server's
        // content.
        if (existing && (existing->dirty || _rowStore.ownerOf(*existing) != _rowStore.account()))
            continue;
        // A record without its own version takes the version of the whole answer: syncVersion 0
        // with a latest of 80 is stored as 80.
        const qint64 version = record.syncVersion() >= 1 ? record.syncVersion() : latest;

        if (vaultEncrypted || isSealed(record)) {
            if (!isSealed(record)) {
                ++unopened;
                _unopenedIds.insert(record.id());
                keepCursor = true;
                continue;
            }
            VaultLocalRowOptions options;
            options.syncVersion = version;
            options.baseSyncVersion = version;
            const EncryptedVaultRow row = VaultRowCipher::wrapSealedPayload(
                record, record.encryptedPayload().value_or(QString()).trimmed(), VaultRowEncryptionMode::master, options);
            // Queued before any attempt to open it, so a record that fails to open is still
            // stored.
            collected.append(row);
            if (!canDecrypt)
                continue;
            const auto [opened, decrypted] = _cipher.decryptLocalRow(row, deviceKey);
            if (!opened) {
                // Kept sealed exactly as received; every record that opens is still shown.
                ++unopened;
                _unopenedIds.insert(record.id());
                // An older readable entry would no longer match the sealed row just queued, so it
                // leaves the map.
                _records.remove(record.id());
                continue;
            }
            _unopenedIds.remove(record.id());
            // Only a record with no row here can be the copy of a waiting create; one already
            // stored is an ordinary update.
            if (!existing && decrypted.isValid())
                co_await dropWaitingCreateOf(decrypted, waiting);
            if (decrypted.isValid()) {
                count(decrypted);
                _records.insert(decrypted.id(), decrypted);
            }
            continue;
        }

        if (!record.isValid())
            continue;
        if (!existing)
            co_await dropWaitingCreateOf(record, waiting);
        VaultLocalRowOptions options;
        options.syncVersion = version;
        options.baseSyncVersion = version;
        if (auto row = _cipher.encryptLocalRow(record, deviceKey, false, options))
            collected.append(std::move(*row));
        // The map entry gets the same version as the row and no payload, so both describe the same
        // state.
        TotpRecordChanges keep;
        keep.syncVersion = version;
        keep.clearEncryptedPayload = true;
        const TotpRecord kept = record.copyWith(keep);
        count(kept);
        _records.insert(kept.id(), kept);
    }

    // Rows are written before the cursor moves. If the write fails, the next sync asks for the
    // same changes again instead of passing over them.
    co_await _rowStore.putRows(collected);
    if (latest > 0 && !keepCursor) {
        co_await _rowStore.saveSyncCursor(latest);
        co_await _bookkeeping.saveLastVaultUpdatedAt(latest);
    }
    // The steps below rely on a filled record map, which a locked vault does not have. Saving its
    // keys now would record a wrong list of synced ids.
    if (!canDecrypt)
        co_return VaultDeltaApplyResult{0, true, 0, unopened};

    co_await _bookkeeping.saveSyncedServerIds(_records.keys());
    // The flag is cleared only when no id is pending; changes still waiting for a push keep it
    // set.
    if (_pendingIds.isEmpty())
        co_await _bookkeeping.setPendingLocalChanges(false);
    co_await _syncRescueMirrors(vaultEncrypted, std::nullopt); // only starts the refresh
    co_return VaultDeltaApplyResult{added, false, updated, unopened};
}
