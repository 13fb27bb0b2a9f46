#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/models/vault_changes_result.h"
#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <functional>
#include <optional>
#include <utility>

class OwnedVaultRowStore;
class VaultRecordMap;
class VaultRecordRemote;
class VaultRowCipher;
class VaultRowSealer;
class VaultSyncBookkeeping;

// What applying one changes answer did.
struct VaultDeltaApplyResult
{
    int addedCount = 0;
    // The vault could not be opened (no master key at hand).
    bool locked = false;
    int updatedCount = 0;
    // Records of the answer that the held master key did not open (kept sealed as received)
    // or that came without any payload.
    int unopenedCount = 0;
};

// The two bulk steps of an incremental sync: pushing every locally changed row, and applying
// a changes answer to the row store and the record map. A dirty local row wins over whatever
// the server sends for its id until it has been pushed. Shares the coordinator's record map,
// pending id set and set of records that do not open (the same objects).
class VaultDeltaSyncHelper
{
public:
    // Starts the rescue-copy refresh; completes without waiting for it.
    using RescueRefresh = std::function<QCoro::Task<void>(bool isVaultEncrypted,
                                                          std::optional<QList<EncryptedVaultRow>> rows)>;

    VaultDeltaSyncHelper(OwnedVaultRowStore& rowStore, VaultRecordRemote& remote, VaultSyncBookkeeping& bookkeeping,
                         VaultRowCipher& cipher, const VaultRowSealer& sealer, VaultRecordMap& records, QSet<qint64>& pendingIds,
                         QSet<qint64>& unopenedIds, RescueRefresh syncRescueMirrors,
                         std::function<void()> clearMemoryPlaintext);

    // 0 < id < 10^12.
    static bool isServerId(qint64 id);
    // The encryptedPayload, trimmed, is not empty.
    static bool isSealed(const TotpRecord& record);

    // Tells which rows a save is uploading right now; the push leaves those to the save
    // (sending them too would create the record twice on the server).
    void setUploadInFlight(std::function<bool(qint64 id)> uploading) { _uploadInFlight = std::move(uploading); }

    // Answers whether some dirty row or pending-deleted id was handled. The first failure
    // ends the push and reaches the caller; rows handled before it stay done. Only the signed-in
    // account's rows go: the device's own wait for a merge, other accounts' for their owners.
    // A create is not sent again when a record the server changed since the cursor, which no
    // row here holds, has its very content: that is the copy of an earlier sending whose
    // answer was lost, and the row takes it.
    QCoro::Task<bool> pushDirtyRows(bool vaultEncrypted);
    // A record new to this device with the very content of a create still waiting here takes
    // that create's place (see dropWaitingCreateOf).
    QCoro::Task<VaultDeltaApplyResult> applyChangesResult(const VaultChangesResult& changes, bool vaultEncrypted);

    // The upload form: sealed for an encrypted vault, else the record itself; none for an
    // encrypted vault whose master key is not held.
    std::optional<TotpRecord> encodeForRemote(const TotpRecord& record, bool vaultEncrypted) const;
    // The record to keep after the server answered an upload of local.
    static TotpRecord restoreFromRemoteResponse(const TotpRecord& remote, const TotpRecord& local, bool vaultEncrypted);

    // DELETE on the server; an answer that the record is already gone (404, 410) counts as
    // done. Answers the new vault version when the server gives one.
    QCoro::Task<std::optional<qint64>> deleteOnServer(qint64 id);
    // A clean row for a record the server confirmed; none when the needed key is missing.
    std::optional<EncryptedVaultRow> cleanRowFor(const TotpRecord& kept, const SecretBytes& deviceKey,
                                                 bool vaultEncrypted) const;
    // Folds the server's answer to an upload of the row `sent` back into the store and the
    // map. The row is read again first: when it changed meanwhile (a newer save), that change
    // stays dirty for the next push (moved under the server's id when the upload created the
    // record). When the vault locked during the upload, the sealed form that was sent
    // becomes the row and no plaintext returns to memory. Answers whether the answer was kept.
    QCoro::Task<bool> settleUpload(const EncryptedVaultRow& sent, const TotpRecord& kept, const TotpRecord& upload,
                                   const SecretBytes& deviceKey, bool vaultEncrypted);

private:
    // A server record this device has not read: as listed, and opened.
    using UnreadRecord = std::pair<TotpRecord, TotpRecord>;
    // The records the server changed since the cursor that no row here holds, opened; sealed
    // ones that do not open are left out.
    QCoro::Task<QList<UnreadRecord>> unreadServerRecords(const SecretBytes& deviceKey, bool vaultEncrypted);
    // The account's rows still waiting for their create, opened, by id.
    QCoro::Task<QList<std::pair<qint64, TotpRecord>>> waitingCreates(const SecretBytes& deviceKey);
    // A record new to this device that holds a waiting create's very content is that create's
    // copy (read while its sending was still unanswered, or after its answer was lost): the
    // waiting row goes, and the record arriving takes its place.
    QCoro::Task<void> dropWaitingCreateOf(const TotpRecord& arrived, QList<std::pair<qint64, TotpRecord>>& waiting);

    // POST, or PUT under the record's server id. A PUT answered "gone" (the record was
    // deleted on the server meanwhile) creates the record anew, so the local edit survives.
    QCoro::Task<TotpRecord> uploadRecord(const TotpRecord& upload, bool create);

    OwnedVaultRowStore& _rowStore;
    VaultRecordRemote& _remote;
    VaultSyncBookkeeping& _bookkeeping;
    VaultRowCipher& _cipher;
    const VaultRowSealer& _sealer;
    VaultRecordMap& _records;
    QSet<qint64>& _pendingIds;
    QSet<qint64>& _unopenedIds;
    RescueRefresh _syncRescueMirrors;
    std::function<void()> _clearMemoryPlaintext;
    std::function<bool(qint64 id)> _uploadInFlight;
};
