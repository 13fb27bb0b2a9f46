/*
 * Reads and writes the stored form of a sealed record. fromWrittenJson walks the text key by key
 * and gives up at the first difference, while fromJson takes parsed JSON and accepts a second
 * spelling for several keys. The literals in fromWrittenJson repeat the keys in the order toJson
 * assigns them, so the two have to change together. Both readers share readDates and the same wire
 * conversions, which keeps their rows alike.
 */
#include "core/models/encrypted_vault_row.h"

#include "core/models/totp_record.h"

#include "core/utils/iso_date_time.h"

namespace {

// A record never edited has both dates the same: read once.
void readDates(EncryptedVaultRow& row, const std::optional<QString>& created, const std::optional<QString>& updated)
{
    row.createdAt = created ? IsoDateTime::parse(*created) : std::nullopt;
    // The texts are compared, not the parsed dates: equal texts reuse the first result, even when
    // that was none. A missing update text gives none, whatever the creation date is.
    row.updatedAt = updated && updated == created ? row.createdAt : updated ? IsoDateTime::parse(*updated) : std::nullopt;
}

// Steps through the written form; a step that does not find exactly what it expects fails
// and leaves the text to the general reader.
class WrittenForm
{
public:
    explicit WrittenForm(std::string_view text) : _text(text) {}

    bool literal(std::string_view expected)
    {
        // The position moves only past characters that were found, so it never exceeds the size
        // and substr cannot throw. A remainder shorter than the expected text simply compares
        // unequal.
        if (_text.substr(_pos, expected.size()) != expected)
            return false;
        _pos += expected.size();
        return true;
    }

    // What the JSON reader makes of it too: up to 18 digits never leave the range.
    bool integer(qint64& out)
    {
        // Works on a local position and commits only at the end, so a failure leaves both the
        // position and the result untouched. For "-42," the value reaches 42, the scan stops at
        // the comma and the result is -42.
        std::size_t at = _pos;
        const bool negative = at < _text.size() && _text[at] == '-';
        if (negative)
            ++at;
        const std::size_t first = at;
        qint64 value = 0;
        while (at < _text.size() && _text[at] >= '0' && _text[at] <= '9') {
            // A nineteenth digit fails. Eighteen nines stay below the qint64 limit of about
            // 9.22e18, so the multiplication cannot overflow.
            if (at - first == 18)
                return false;
            value = value * 10 + (_text[at++] - '0');
        }
        const std::size_t digits = at - first;
        // JSON allows no leading zeros: "0" passes, "07" and a lone "-" fail.
        if (digits == 0 || (digits > 1 && _text[first] == '0'))
            return false;
        out = negative ? -value : value;
        _pos = at;
        return true;
    }

    // A text of printable ASCII without escapes; null only where allowed.
    bool text(std::optional<QString>& out, bool nullable)
    {
        if (nullable && literal("null")) {
            out.reset();
            return true;
        }
        if (!literal("\""))
            return false;
        const std::size_t first = _pos;
        while (_pos < _text.size() && _text[_pos] != '"') {
            const char c = _text[_pos];
            // Bytes from 0x80 up are refused whether char is signed (they are negative, so below
            // 0x20) or unsigned (above 0x7e). A backslash would start an escape, which is not
            // decoded here.
            if (c < 0x20 || c > 0x7e || c == '\\')
                return false;
            ++_pos;
        }
        // The text ended before its closing quote. The position has already moved by now, so the
        // caller has to give up after a failure instead of trying another form.
        if (_pos == _text.size())
            return false;
        out = QString::fromLatin1(_text.data() + first, qsizetype(_pos - first));
        ++_pos;
        return true;
    }

    bool atEnd() const { return _pos == _text.size(); }

private:
    std::string_view _text;
    std::size_t _pos = 0;
};

} // namespace

std::optional<EncryptedVaultRow> EncryptedVaultRow::fromWrittenJson(std::string_view text)
{
    WrittenForm form(text);
    EncryptedVaultRow row;
    std::optional<QString> created, updated, mode, payload, pendingOp;
    bool dirty = false;
    // The chain runs left to right and stops at the first failure; each call continues where the
    // one before it ended, so the order of the operands is the order of the keys.
    if (!form.literal("{\"id\":") || !form.integer(row.id) || !form.literal(",\"sync_version\":")
        || !form.integer(row.syncVersion) || !form.literal(",\"base_sync_version\":") || !form.integer(row.baseSyncVersion)
        || !form.literal(",\"created_at\":") || !form.text(created, true) || !form.literal(",\"updated_at\":")
        || !form.text(updated, true) || !form.literal(",\"encryption_mode\":") || !form.text(mode, false)
        || !form.literal(",\"encrypted_payload\":") || !form.text(payload, false) || !form.literal(",\"dirty\":"))
        return std::nullopt;
    if (form.literal("true"))
        dirty = true;
    else if (!form.literal("false"))
        return std::nullopt;
    // toJson leaves out this key and the owner when they are unset. A literal that does not match
    // keeps the position, so the next key is tried at the same place.
    if (form.literal(",\"pending_op\":") && !form.text(pendingOp, false))
        return std::nullopt;
    if (form.literal(",\"owner_user_id\":")) {
        qint64 owner = 0;
        if (!form.integer(owner))
            return std::nullopt;
        row.owner = owner;
    }
    // The brace must be the last character: an unknown key or even a trailing blank gives none.
    if (!form.literal("}") || !form.atEnd())
        return std::nullopt;
    readDates(row, created, updated);
    row.encryptionMode = VaultRowEncryptionMode::fromWire(mode);
    // Safe to dereference: the payload was read as not nullable, so passing the chain above means
    // it is set.
    row.encryptedPayload = payload->trimmed();
    row.dirty = dirty;
    row.pendingOp = VaultPendingOp::fromWire(pendingOp);
    return row;
}

EncryptedVaultRow EncryptedVaultRow::fromJson(const Json& object)
{
    const JsonReader r(object);
    EncryptedVaultRow row;
    row.id = r.id({"id"});
    row.syncVersion = r.integer({"sync_version", "syncVersion"}, 0);
    row.baseSyncVersion = r.integer({"base_sync_version", "baseSyncVersion"}, 0);
    const std::optional<QString> created = r.optString({"created_at"});
    const std::optional<QString> updated = r.optString({"updated_at"});
    readDates(row, created, updated);
    row.encryptionMode = VaultRowEncryptionMode::fromWire(r.optString({"encryption_mode", "encryptionMode"}));
    row.encryptedPayload = r.optTrimmed({"encrypted_payload", "encryptedPayload"}, false).value_or(QString());
    row.dirty = r.isTrue({"dirty"});
    row.pendingOp = VaultPendingOp::fromWire(r.optString({"pending_op", "pendingOp"}));
    // Asked first so that a row without the key keeps no owner, which differs from deviceOwner,
    // the value 0.
    if (r.has({"owner_user_id"}))
        row.owner = r.integer({"owner_user_id"}, deviceOwner);
    return row;
}

Json EncryptedVaultRow::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["sync_version"] = syncVersion;
    json["base_sync_version"] = baseSyncVersion;
    json["created_at"] = JsonReader::dateOrNull(createdAt);
    json["updated_at"] = JsonReader::dateOrNull(updatedAt);
    json["encryption_mode"] = JsonReader::toStd(encryptionMode.wireValue());
    json["encrypted_payload"] = JsonReader::toStd(encryptedPayload);
    json["dirty"] = dirty;
    if (pendingOp)
        json["pending_op"] = JsonReader::toStd(pendingOp->wireValue());
    if (owner)
        json["owner_user_id"] = *owner;
    return json;
}

EncryptedVaultRow EncryptedVaultRow::copyWith(bool newDirty, std::optional<VaultPendingOp> newPendingOp) const
{
    EncryptedVaultRow copy = *this;
    copy.dirty = newDirty;
    // Passing no operation clears the one the row had.
    copy.pendingOp = newPendingOp;
    return copy;
}

TotpRecord EncryptedVaultRow::placeholderRecord() const
{
    // Name and secret keep their defaults because they are sealed inside the payload; the dirty
    // mark, pending operation and owner are not carried over.
    TotpRecordFields fields;
    fields.id = id;
    fields.encryptedPayload = encryptedPayload;
    fields.syncVersion = syncVersion;
    fields.createdAt = createdAt;
    fields.updatedAt = updatedAt;
    return TotpRecord(std::move(fields));
}
