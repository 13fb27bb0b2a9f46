#pragma once

#include "core/models/vault_pending_op.h"
#include "core/models/vault_row_encryption_mode.h"
#include "core/utils/json_reader.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>

// The stored, sealed form of one record with its sync bookkeeping. Immutable value.
class TotpRecord;

class EncryptedVaultRow
{
public:
    // Server id or temporary id of the record.
    qint64 id = 0;
    // Server version as last known; 0 when none.
    qint64 syncVersion = 0;
    // Server version the local change is based on.
    qint64 baseSyncVersion = 0;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    VaultRowEncryptionMode encryptionMode = VaultRowEncryptionMode::device;
    QString encryptedPayload;
    // Holds a change the server has not confirmed.
    bool dirty = false;
    std::optional<VaultPendingOp> pendingOp;
    // Whose record this is: an account's id, or deviceOwner for the device's own (no account's
    // vault holds it). None in rows written before owners were kept; they are given one once.
    std::optional<qint64> owner;
    static constexpr qint64 deviceOwner = 0;

    // A wrong JSON kind where a number or text is required throws FormatException.
    static EncryptedVaultRow fromJson(const Json& object);
    // The row from exactly the text toJson().dump() writes, read without building JSON values
    // (keys in their written order, plain ASCII texts, integers of up to 18 digits); none for
    // any other text, which fromJson reads as it always has.
    static std::optional<EncryptedVaultRow> fromWrittenJson(std::string_view text);
    Json toJson() const;
    // Used to mark a row for deletion; every other field is kept.
    EncryptedVaultRow copyWith(bool newDirty, std::optional<VaultPendingOp> newPendingOp) const;
    // The record that stands in for this row while it cannot be opened: id, versions and
    // times, with the sealed payload in encryptedPayload.
    TotpRecord placeholderRecord() const;

    // What tells a local change apart: a row whose mark differs from the one read before a
    // server call holds a newer local change, which the call's answer must not overwrite.
    struct Mark
    {
        QString payload;
        bool dirty = false;
        std::optional<VaultPendingOp> pendingOp;
        bool operator==(const Mark&) const = default;
    };
    Mark mark() const { return Mark{encryptedPayload, dirty, pendingOp}; }
    // A local change of this kind that no server has taken yet.
    bool waits(VaultPendingOp op) const { return dirty && pendingOp && *pendingOp == op; }
};
