/*
 * Compares, checks and assembles the editor's values as pure functions; nothing here touches a
 * widget or the store. Plain text is trimmed and an absent optional counts as a blank one, on both
 * sides of a comparison and again when the record is built, so blanks around a text make no change
 * and are not saved. Secrets go through normalizeSecret instead, which drops inner white space
 * too. The checks run first and buildResult last: it assembles what it is given and rejects
 * nothing.
 */
#include "features/editor/totp_edit_rules.h"

#include "core/utils/codes/base32_codec.h"
#include "core/utils/folder_utils.h"
#include "core/utils/url_utils.h"

namespace {

QString trimmedOrEmpty(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

// Turns a blank text into an absent value: "  " gives none and " Work " gives "Work".
std::optional<QString> noneWhenEmpty(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The settings a new form starts from; keeping them does not count as input that a close would
// lose.
bool isDefaultSettings(const TotpEditValues& values)
{
    return values.digits == 6 && values.period == 30 && values.algorithm == TotpAlgorithm::sha1;
}

} // namespace

QString TotpEditRules::normalizeSecret(const QString& secret)
{
    QString out;
    const QString trimmed = secret.trimmed();
    out.reserve(trimmed.size());
    // Spaces inside go as well, so " ab cd " becomes "abcd". The result can only be shorter than
    // the trimmed text, so the one reservation is enough.
    for (QChar c : trimmed) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

bool TotpEditRules::hasChanges(const std::optional<TotpRecord>& initial, const TotpEditValues& values)
{
    if (!initial) {
        // Without a record there is nothing to compare with, so one non-blank text is enough to
        // count as a change.
        for (const QString* text : {&values.name, &values.issuer, &values.websiteUrl, &values.folder, &values.secret,
                                    &values.password, &values.notes}) {
            if (!text->trimmed().isEmpty())
                return true;
        }
        return !values.customFields.isEmpty() || !trimmedOrEmpty(values.iconKey).isEmpty()
               || !isDefaultSettings(values);
    }

    const TotpRecord& record = *initial;
    // Both sides get the same normalising, so a stored "abcd" equals a typed "ab cd". Custom
    // fields compare as lists, where a different order is a difference too.
    if (values.name.trimmed() != record.name().trimmed() || values.issuer.trimmed() != trimmedOrEmpty(record.issuer())
        || values.websiteUrl.trimmed() != trimmedOrEmpty(record.websiteUrl())
        || values.folder.trimmed() != trimmedOrEmpty(record.folder())
        || normalizeSecret(values.secret) != normalizeSecret(record.secret().value_or(QString()))
        || values.password.trimmed() != trimmedOrEmpty(record.password())
        || values.notes.trimmed() != trimmedOrEmpty(record.notes()) || values.customFields != record.customFields()
        || values.passkeys != record.passkeys() || trimmedOrEmpty(values.iconKey) != trimmedOrEmpty(record.iconKey())
        || values.digits != record.digits() || values.period != record.period()
        || values.algorithm != record.algorithm())
        return true;
    if (record.id() != 0)
        return false;
    return !normalizeSecret(values.secret).isEmpty() || !values.name.trimmed().isEmpty();
}

bool TotpEditRules::isNameMissing(const TotpEditValues& values)
{
    return values.name.trimmed().isEmpty();
}

bool TotpEditRules::isSecretRejected(const std::optional<TotpRecord>& initial, const TotpEditValues& values)
{
    const QString secret = normalizeSecret(values.secret);
    if (secret.isEmpty())
        return false;
    // Letter case counts here: "abcd" retyped as "ABCD" is a changed secret and goes on to the
    // decoder.
    const bool savedAndUntouched = initial && initial->id() != 0
                                   && secret == normalizeSecret(initial->secret().value_or(QString()));
    if (savedAndUntouched)
        return false;
    // The upper-casing serves this check alone; buildResult stores the letters as typed.
    return !Base32Codec::decode(secret.toUpper()).has_value();
}

bool TotpEditRules::needsUrlNotice(const QString& websiteUrl, const std::optional<QString>& acceptedInvalidUrl)
{
    const QString url = websiteUrl.trimmed();
    if (url.isEmpty() || UrlUtils::isNavigableWebUrl(url))
        return false;
    // The comparison is with the trimmed text, so the accepted text must have been stored trimmed.
    return !(acceptedInvalidUrl && *acceptedInvalidUrl == url);
}

bool TotpEditRules::isFolderRejected(const QString& folder)
{
    const QString trimmed = folder.trimmed();
    return !trimmed.isEmpty() && !FolderUtils::isValidFolderName(trimmed);
}

std::optional<int> TotpEditRules::parsePeriod(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    // An empty, non-numeric or overflowing text leaves `ok` false. At the edges, "10" and "120"
    // pass while "9" and "121" give none.
    if (!ok || value < minPeriod || value > maxPeriod)
        return std::nullopt;
    return value;
}

TotpRecord TotpEditRules::buildResult(const std::optional<TotpRecord>& initial, const TotpEditValues& values,
                                      const QDateTime& now)
{
    TotpRecordFields fields;
    fields.id = initial ? initial->id() : 0;
    fields.name = values.name.trimmed();
    fields.issuer = noneWhenEmpty(values.issuer);
    const QString secret = normalizeSecret(values.secret);
    if (!secret.isEmpty())
        fields.secret = secret;
    fields.digits = values.digits;
    // A period that did not come through parsePeriod is pulled into range here: 5 becomes 10 and
    // 300 becomes 120.
    fields.period = qBound(minPeriod, values.period, maxPeriod);
    fields.algorithm = values.algorithm;
    // An empty key is stored as no key at all.
    fields.iconKey = values.iconKey ? noneWhenEmpty(*values.iconKey) : std::nullopt;
    fields.isArchived = initial && initial->isArchived();
    fields.isFavorite = initial && initial->isFavorite();
    fields.password = noneWhenEmpty(values.password);
    fields.clientVersion = clientVersion;
    fields.websiteUrl = noneWhenEmpty(values.websiteUrl);
    fields.notes = noneWhenEmpty(values.notes);
    fields.folder = noneWhenEmpty(values.folder);
    fields.customFields = values.customFields;
    fields.passkeys = values.passkeys;
    // The form has no input for these fields, so they are carried over by hand; otherwise an edit
    // would drop them.
    if (initial)
        fields.unknownEnvelopeFields = initial->unknownEnvelopeFields();
    // The store writes the row with the record's own times, so an edit must carry them.
    if (initial && initial->id() != 0) {
        fields.syncVersion = initial->syncVersion();
        fields.createdAt = initial->createdAt();
    } else {
        // A draft that has its own creation time keeps it; `now` fills in for the rest.
        fields.createdAt = initial && initial->createdAt() ? initial->createdAt() : std::optional<QDateTime>(now);
    }
    return TotpRecord(std::move(fields));
}

void TotpEditRules::applyCustomFieldResult(QList<VaultCustomField>& fields, const CustomFieldEditResult& result,
                                           std::optional<int> index)
{
    // A removal without a valid index changes nothing.
    if (result.action == CustomFieldEditAction::remove) {
        if (index && *index >= 0 && *index < fields.size())
            fields.removeAt(*index);
        return;
    }
    if (!result.field)
        return;
    // An index outside the list falls through to the append: index 5 in a list of 3 adds a fourth
    // field.
    if (index && *index >= 0 && *index < fields.size())
        fields[*index] = *result.field;
    else
        fields.append(*result.field);
}

QString TotpEditRules::newCustomFieldId(const QDateTime& now)
{
    return QStringLiteral("field_") + QString::number(now.toMSecsSinceEpoch());
}
