/*
 * Gives a vault record its behaviour around one read-only block of fields: display titles,
 * presence checks, changed copies and JSON forms. fromJson cleans what it reads and passes a
 * filled TotpRecordFields to the constructor; nothing writes to the block afterwards, so copies of
 * a record can share it and copyWith has to build a new one. The two JSON writers trim again,
 * because a record made directly from fields or by copyWith has not been through fromJson. isBlank
 * is the common test for missing text, behind both the presence checks and the null written for
 * blank values.
 */
#include "core/models/totp_record.h"

#include "config/app_config.h"
#include "core/utils/folder_utils.h"
#include "core/utils/iso_date_time.h"

#include <algorithm>

namespace {

// One default block serves every default-constructed record, so an empty record allocates nothing
// of its own. The static is built on first use, once even when several threads arrive together.
const std::shared_ptr<const TotpRecordFields>& emptyFields()
{
    static const auto empty = std::make_shared<const TotpRecordFields>();
    return empty;
}

// An issuer that is really an account: an e-mail address or a phone number.
bool isAccountLike(const QString& trimmedIssuer)
{
    if (trimmedIssuer.contains(QLatin1Char('@')))
        return true;
    // "^\+?\d{7,}$" with ASCII digits, without a regex: titles are computed on every sort.
    qsizetype i = trimmedIssuer.startsWith(QLatin1Char('+')) ? 1 : 0;
    // The plus sign is not counted: "+1234567" has 7 digits and passes the length test, "+123456"
    // has 6 and does not.
    const qsizetype digits = trimmedIssuer.size() - i;
    if (digits < 7)
        return false;
    // Starts after a leading plus; a plus, space or dash further on ends the match, so "555 123
    // 4567" is not taken for a phone number.
    for (; i < trimmedIssuer.size(); ++i) {
        const char16_t c = trimmedIssuer.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Blank text becomes JSON null rather than a missing key; other text is trimmed.
Json textOrNull(const std::optional<QString>& text)
{
    if (TotpRecord::isBlank(text))
        return nullptr;
    return JsonReader::toStd(text->trimmed());
}

// Secrets are often typed in groups, so inner spaces go too: " abcd efgh " is written as
// "abcdefgh". Letter case is kept, and a secret of spaces alone gives null.
Json secretOrNull(const std::optional<QString>& secret)
{
    if (!secret)
        return nullptr;
    QString compact = secret->trimmed();
    compact.remove(QLatin1Char(' '));
    if (compact.isEmpty())
        return nullptr;
    return JsonReader::toStd(compact);
}

// Never yields null: a record without a version is written with AppConfig::versionName.
std::string clientVersionText(const std::optional<QString>& version)
{
    if (TotpRecord::isBlank(version))
        return AppConfig::versionName;
    return JsonReader::toStd(version->trimmed());
}

Json customFieldsJson(const QList<VaultCustomField>& fields)
{
    Json list = Json::array();
    for (const VaultCustomField& field : fields)
        list.push_back(field.toJson());
    return list;
}

Json passkeysJson(const QList<PasskeyCredential>& passkeys)
{
    Json list = Json::array();
    for (const PasskeyCredential& passkey : passkeys)
        list.push_back(passkey.toJson());
    return list;
}

std::optional<QDateTime> readDate(const JsonReader& reader, const char* key)
{
    const std::optional<QString> text = reader.optString({key});
    return text ? IsoDateTime::parse(*text) : std::nullopt;
}

// For fields that always hold a value: an empty change leaves the field alone, and there is no way
// to clear it.
template <typename T>
void applyChange(T& field, const std::optional<T>& change)
{
    if (change)
        field = *change;
}

// For optional fields. The clear flag is tested first, which is what makes it win over a value.
// The two-argument overload cannot deduce T for an optional field, so fields without a clear flag
// pass a literal false.
template <typename T>
void applyChange(std::optional<T>& field, const std::optional<T>& change, bool clear)
{
    if (clear)
        field.reset();
    else if (change)
        field = change;
}

} // namespace

// Both constructors point _d at a block, which the accessors rely on when they dereference it
// without a check.
TotpRecord::TotpRecord() : _d(emptyFields()) {}

// Stores the fields exactly as given: no trimming, clamping or folder clean-up happens here.
TotpRecord::TotpRecord(TotpRecordFields fields) : _d(std::make_shared<const TotpRecordFields>(std::move(fields))) {}

bool TotpRecord::isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

QString TotpRecord::displayTitle() const
{
    const QString issuer = _d->issuer.value_or(QString()).trimmed();
    const QString name = _d->name.trimmed();
    if (issuer.isEmpty())
        return name;
    if (!isAccountLike(issuer))
        return issuer;
    return !name.isEmpty() && !name.contains(QLatin1Char('@')) ? name : issuer;
}

// Shows the half that displayTitle left out, so the conditions of both methods must change
// together. Without an issuer the title is already the name and nothing is left to show.
QString TotpRecord::displaySubtitle() const
{
    const QString issuer = _d->issuer.value_or(QString()).trimmed();
    const QString name = _d->name.trimmed();
    if (issuer.isEmpty())
        return {};
    // Here displayTitle has chosen the name, so the issuer moves to the second line.
    if (isAccountLike(issuer) && !name.isEmpty() && !name.contains(QLatin1Char('@')))
        return issuer;
    // Avoids showing the same text twice: issuer "Bank" with name "bank" has no subtitle.
    return issuer.toLower() == name.toLower() ? QString() : name;
}

QString TotpRecord::issuerOrName() const
{
    const QString issuer = _d->issuer.value_or(QString()).trimmed();
    return issuer.isEmpty() ? _d->name : issuer;
}

bool TotpRecord::hasTotp() const { return !isBlank(_d->secret); }
bool TotpRecord::hasPassword() const { return !isBlank(_d->password); }
bool TotpRecord::hasWebsiteUrl() const { return !isBlank(_d->websiteUrl); }
bool TotpRecord::hasFolder() const { return !isBlank(_d->folder); }
bool TotpRecord::hasNotes() const { return !isBlank(_d->notes); }

// One filled item is enough. Folder, icon, flags, dates and the encrypted payload do not count, so
// a record with only a folder is invalid.
bool TotpRecord::isValid() const
{
    return !_d->name.trimmed().isEmpty() || !isBlank(_d->issuer) || hasTotp() || hasPassword() || hasNotes()
        || hasWebsiteUrl() || hasCustomFields() || hasPasskeys();
}

// Works on a private copy of the block, so other holders of this record see no change. Values are
// taken as given, and updatedAt moves only if the caller sets it. A field added to
// TotpRecordFields needs its line here, or changes to it are silently dropped.
TotpRecord TotpRecord::copyWith(const TotpRecordChanges& c) const
{
    TotpRecordFields f = *_d;
    applyChange(f.id, c.id);
    applyChange(f.name, c.name);
    applyChange(f.issuer, c.issuer, c.clearIssuer);
    applyChange(f.secret, c.secret, c.clearSecret);
    applyChange(f.digits, c.digits);
    applyChange(f.period, c.period);
    applyChange(f.algorithm, c.algorithm);
    applyChange(f.iconKey, c.iconKey, c.clearIconKey);
    applyChange(f.isArchived, c.isArchived);
    applyChange(f.isFavorite, c.isFavorite);
    applyChange(f.password, c.password, c.clearPassword);
    applyChange(f.clientVersion, c.clientVersion, false);
    applyChange(f.websiteUrl, c.websiteUrl, c.clearWebsiteUrl);
    applyChange(f.notes, c.notes, c.clearNotes);
    applyChange(f.folder, c.folder, c.clearFolder);
    applyChange(f.customFields, c.customFields);
    applyChange(f.passkeys, c.passkeys);
    applyChange(f.unknownEnvelopeFields, c.unknownEnvelopeFields);
    applyChange(f.encryptedPayload, c.encryptedPayload, c.clearEncryptedPayload);
    applyChange(f.syncVersion, c.syncVersion);
    applyChange(f.createdAt, c.createdAt, false);
    applyChange(f.updatedAt, c.updatedAt, false);
    applyChange(f.vaultUpdatedAt, c.vaultUpdatedAt, false);
    return TotpRecord(std::move(f));
}

// The keys are ones fromJson reads back. vaultUpdatedAt and unknownEnvelopeFields are not written,
// so a round trip through this form loses them.
Json TotpRecord::toJson() const
{
    const TotpRecordFields& f = *_d;
    Json json = Json::object();
    json["id"] = f.id;
    json["name"] = JsonReader::toStd(f.name.trimmed());
    json["issuer"] = textOrNull(f.issuer);
    json["secret"] = secretOrNull(f.secret);
    json["digits"] = f.digits;
    json["period"] = f.period;
    json["algorithm"] = JsonReader::toStd(totpAlgorithmWireText(f.algorithm));
    json["icon_key"] = textOrNull(f.iconKey);
    json["is_archived"] = f.isArchived;
    json["is_favorite"] = f.isFavorite;
    json["password"] = textOrNull(f.password);
    json["client_version"] = clientVersionText(f.clientVersion);
    json["website_url"] = textOrNull(f.websiteUrl);
    json["notes"] = textOrNull(f.notes);
    json["folder"] = textOrNull(f.folder);
    json["created_at"] = JsonReader::dateOrNull(f.createdAt);
    json["updated_at"] = JsonReader::dateOrNull(f.updatedAt);
    if (!f.customFields.isEmpty())
        json["custom_fields"] = customFieldsJson(f.customFields);
    if (!f.passkeys.isEmpty())
        json["passkeys"] = passkeysJson(f.passkeys);
    if (!isBlank(f.encryptedPayload))
        json["encrypted_payload"] = JsonReader::toStd(f.encryptedPayload->trimmed());
    // Leaving out 0 loses nothing, since fromJson reads a missing version as 0.
    if (f.syncVersion > 0)
        json["sync_version"] = f.syncVersion;
    return json;
}

// Unlike toJson, carries no id, dates or sync version. The client version, website and encrypted
// payload go out under both key spellings, and each pair must keep the same value.
Json TotpRecord::toCreatePayload() const
{
    const TotpRecordFields& f = *_d;
    Json json = Json::object();
    json["name"] = JsonReader::toStd(f.name.trimmed());
    json["issuer"] = textOrNull(f.issuer);
    json["secret"] = secretOrNull(f.secret);
    json["digits"] = f.digits;
    json["period"] = f.period;
    json["algorithm"] = JsonReader::toStd(totpAlgorithmWireText(f.algorithm));
    json["iconKey"] = textOrNull(f.iconKey);
    json["is_archived"] = f.isArchived;
    json["is_favorite"] = f.isFavorite;
    json["password"] = textOrNull(f.password);
    json["client_version"] = clientVersionText(f.clientVersion);
    json["clientVersion"] = clientVersionText(f.clientVersion);
    json["website_url"] = textOrNull(f.websiteUrl);
    json["websiteUrl"] = textOrNull(f.websiteUrl);
    json["notes"] = textOrNull(f.notes);
    json["folder"] = textOrNull(f.folder);
    if (!f.customFields.isEmpty())
        json["custom_fields"] = customFieldsJson(f.customFields);
    if (!f.passkeys.isEmpty())
        json["passkeys"] = passkeysJson(f.passkeys);
    if (!isBlank(f.encryptedPayload)) {
        const std::string payload = JsonReader::toStd(f.encryptedPayload->trimmed());
        json["encrypted_payload"] = payload;
        json["encryptedPayload"] = payload;
    }
    return json;
}

// Fills a local block first, so an exception from a reader leaves no half-read record.
TotpRecord TotpRecord::fromJson(const Json& object)
{
    const JsonReader r(object);
    TotpRecordFields f;
    f.id = r.id({"id"});
    f.name = r.optTrimmed({"name"}, false).value_or(QString());
    f.issuer = r.optTrimmed({"issuer"}, false);
    f.secret = r.optTrimmed({"secret"});
    // Only 8 is kept as 8; a missing value, 6 or 7 all give 6.
    f.digits = r.optInt({"digits"}) == 8 ? 8 : 6;
    // Clamped as a 64-bit number before the cast, so a huge value cannot overflow int: 5 becomes
    // 10, 300 becomes 120, and a missing period is 30.
    f.period = static_cast<int>(std::clamp<qint64>(r.integer({"period"}, 30), 10, 120));
    f.algorithm = parseTotpAlgorithm(r.optString({"algorithm"}));
    f.iconKey = r.optTrimmed({"iconKey", "icon_key"}, false);
    f.isArchived = r.isTrue({"is_archived", "isArchived"});
    f.isFavorite = r.isTrue({"is_favorite", "isFavorite"});
    f.password = r.optTrimmed({"password"}, false);
    f.clientVersion = r.optTrimmed({"client_version", "clientVersion"}, false);
    f.websiteUrl = r.optTrimmed({"website_url", "websiteUrl"}, false);
    f.notes = r.optTrimmed({"notes"}, false);
    // The folder name is cleaned only on this path; the constructor and copyWith keep it as
    // passed.
    f.folder = FolderUtils::sanitizeFolderName(r.optString({"folder"}));
    // Anything but a list counts as no custom fields, and elements that are not objects are
    // skipped, so one bad element does not cost the whole record.
    if (const Json* fields = r.find({"custom_fields", "customFields"}); fields && fields->is_array()) {
        for (const Json& element : *fields) {
            if (element.is_object())
                f.customFields.append(VaultCustomField::fromJson(element));
        }
    }
    f.passkeys = PasskeyCredential::parseList(r.find({"passkeys"}));
    f.encryptedPayload = r.optTrimmed({"encrypted_payload", "encryptedPayload"});
    f.syncVersion = r.integer({"syncVersion", "sync_version"}, 0);
    f.createdAt = readDate(r, "created_at");
    f.updatedAt = readDate(r, "updated_at");
    f.vaultUpdatedAt = r.optInt({"vaultUpdatedAt"});
    return TotpRecord(std::move(f));
}
