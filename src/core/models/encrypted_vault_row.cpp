#include "core/models/encrypted_vault_row.h"

#include "core/models/totp_record.h"

#include "core/utils/iso_date_time.h"

namespace {

Json dateOrNull(const std::optional<QDateTime>& value)
{
    if (!value || !value->isValid())
        return nullptr;
    return JsonReader::toStd(IsoDateTime::format(*value));
}

} // namespace

EncryptedVaultRow EncryptedVaultRow::fromJson(const Json& object)
{
    const JsonReader r(object);
    EncryptedVaultRow row;
    row.id = r.id({"id"});
    row.syncVersion = r.integer({"sync_version", "syncVersion"}, 0);
    row.baseSyncVersion = r.integer({"base_sync_version", "baseSyncVersion"}, 0);
    const std::optional<QString> created = r.optString({"created_at"});
    const std::optional<QString> updated = r.optString({"updated_at"});
    row.createdAt = created ? IsoDateTime::parse(*created) : std::nullopt;
    // A record never edited has both dates the same: read once.
    row.updatedAt = updated && updated == created ? row.createdAt : updated ? IsoDateTime::parse(*updated) : std::nullopt;
    row.encryptionMode = VaultRowEncryptionMode::fromWire(r.optString({"encryption_mode", "encryptionMode"}));
    row.encryptedPayload = r.optTrimmed({"encrypted_payload", "encryptedPayload"}, false).value_or(QString());
    row.dirty = r.isTrue({"dirty"});
    row.pendingOp = VaultPendingOp::fromWire(r.optString({"pending_op", "pendingOp"}));
    return row;
}

Json EncryptedVaultRow::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["sync_version"] = syncVersion;
    json["base_sync_version"] = baseSyncVersion;
    json["created_at"] = dateOrNull(createdAt);
    json["updated_at"] = dateOrNull(updatedAt);
    json["encryption_mode"] = JsonReader::toStd(encryptionMode.wireValue());
    json["encrypted_payload"] = JsonReader::toStd(encryptedPayload);
    json["dirty"] = dirty;
    if (pendingOp)
        json["pending_op"] = JsonReader::toStd(pendingOp->wireValue());
    return json;
}

EncryptedVaultRow EncryptedVaultRow::copyWith(bool newDirty, std::optional<VaultPendingOp> newPendingOp) const
{
    EncryptedVaultRow copy = *this;
    copy.dirty = newDirty;
    copy.pendingOp = newPendingOp;
    return copy;
}

TotpRecord EncryptedVaultRow::placeholderRecord() const
{
    TotpRecordFields fields;
    fields.id = id;
    fields.encryptedPayload = encryptedPayload;
    fields.syncVersion = syncVersion;
    fields.createdAt = createdAt;
    fields.updatedAt = updatedAt;
    return TotpRecord(std::move(fields));
}
