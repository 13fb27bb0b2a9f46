/*
 * Turns a decoded JSON tree or CSV text into vault records plus notes about whatever could not be
 * taken over unchanged. The JSON path builds a folder table first, then reads each item inside its
 * own exception guard, choosing a record builder by the item's numeric type. The CSV path finds
 * its columns by header name and sends every row that is not a note through the same login
 * builder. Both paths meet in loginRecord, which tries convertTotp first and falls back to a login
 * without a code while reporting the reason through a callback. Each entry point opens a language
 * scope before any text is built, because names, labels and error messages depend on the language
 * in force.
 */
#include "core/utils/import/bitwarden_parser.h"

#include "core/models/otp_auth_data.h"
#include "core/utils/folder_utils.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_text.h"
#include "core/utils/wrong_kind_exception.h"

#include <QHash>

#include <functional>

namespace {
using V = ImportJsonValue;

QString byLanguage(const char16_t* zh, const char16_t* en)
{
    return QString::fromUtf16(ImportText::isZh() ? zh : en);
}

// Only a zero-length text becomes none; a text of blanks stays a value, so callers that want
// blanks dropped must trim first.
std::optional<QString> noneIfEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Lines of a cell, split at runs of CR and LF.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    // The loop runs one step past the last character so that a final line without a line break is
    // still flushed. The size test must come first in the condition below, since it keeps text[i]
    // from being read at that extra step.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n')) {
            // Empty pieces are dropped, which is what makes CR LF act as one break. In "a\r\nb"
            // the CR at 1 yields "a" and moves start to 2, the LF at 2 yields nothing, and the end
            // at 4 yields "b".
            if (i > start)
                lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// Gives a field that has a value but no name a label to show. Callers decide beforehand whether a
// field with neither is worth keeping.
QString fieldName(const QString& name)
{
    return name.isEmpty() ? byLanguage(u"自定义字段", u"Custom Field") : name;
}

// A number field of the item ("type"): absent gives the fallback, a text is a wrong kind.
int numberField(const V& object, const char* key, int fallback)
{
    const std::optional<double> value = ImportJson::optNumber(object, key);
    if (!value)
        return fallback;
    // Casting a double outside the int range is undefined behaviour, so the range is tested first.
    // The test is negated as a whole so that NaN, which fails every comparison, is refused too.
    // The resulting -1 matches no known type: readItem treats it as an other item and itemFields
    // as plain text.
    if (!(*value >= -2147483648.0 && *value <= 2147483647.0))
        return -1;
    // The cast cuts off any fraction, so 3.7 reads as type 3.
    return static_cast<int>(*value);
}

QString codeDroppedReason(const QString& why)
{
    return ImportText::pick(QStringLiteral("两步验证密钥无法识别，已作为不含验证码的登录导入（") + why + QStringLiteral("）"),
                                QStringLiteral("Its 2FA code could not be read, so it was taken in as a login without a code (")
                                    + why + QStringLiteral(")"));
}

// Maps folder ids to cleaned folder names, so that items can be resolved by their "folderId". A
// missing "folders" list gives an empty table, and the items then simply have no folder.
QHash<QString, QString> folderTable(const V& root)
{
    QHash<QString, QString> table;
    const V* folders = ImportJson::listMember(root, "folders");
    if (!folders)
        return table;
    for (const V& folder : *folders) {
        if (!folder.is_object())
            continue;
        const QString id = ImportJson::textForm(folder, "id");
        const std::optional<QString> name = FolderUtils::sanitizeFolderName(ImportJson::textForm(folder, "name"));
        // A folder without an id, or whose name the sanitizer rejects, stays out of the table, so
        // its items are imported without a folder. If an id occurs twice, the later name replaces
        // the earlier one.
        if (!id.isEmpty() && name)
            table.insert(id, *name);
    }
    return table;
}

// Reads the item's own custom fields. The result is the start of the record's field list; the
// login, card and identity code append to it, each with its own id prefix.
QList<VaultCustomField> itemFields(const V& item)
{
    QList<VaultCustomField> fields;
    const V* list = ImportJson::listMember(item, "fields");
    if (!list)
        return fields;
    for (const V& field : *list) {
        if (!field.is_object())
            continue;
        const QString name = ImportJson::textForm(field, "name");
        const QString value = ImportJson::textForm(field, "value");
        // The type is read before the emptiness test, so a type of the wrong JSON kind throws even
        // for a field that would have been skipped.
        const int type = numberField(field, "type", 0);
        if (name.isEmpty() && value.isEmpty())
            continue;
        // 1 becomes a hidden field and 3 a URL; every other number, including the fallback 0 and
        // the -1 for out of range, becomes text.
        const VaultCustomFieldType kind = type == 1 ? VaultCustomFieldType::hidden
                                          : type == 3 ? VaultCustomFieldType::url
                                                      : VaultCustomFieldType::text;
        // The id counts the fields kept so far, not the position in the export. If the second of
        // three fields is empty, the third gets "bw_field_1", so ids stay unique and without gaps.
        fields.append(VaultCustomField(QStringLiteral("bw_field_") + QString::number(fields.size()), fieldName(name), value, kind));
    }
    return fields;
}

// Yields one line per old password in the form "date: password", or the bare password when the
// entry carries neither date. Entries without a password are skipped. The lines end up in the
// notes through buildEnrichedNotes.
QStringList historyLines(const V& item)
{
    QStringList lines;
    const V* list = ImportJson::listMember(item, "passwordHistory");
    if (!list)
        return lines;
    for (const V& entry : *list) {
        if (!entry.is_object())
            continue;
        const QString password = ImportJson::textForm(entry, "password");
        if (password.isEmpty())
            continue;
        QString date = ImportJson::textForm(entry, "lastUsedDate");
        if (date.isEmpty())
            date = ImportJson::textForm(entry, "revisionDate");
        lines.append(date.isEmpty() ? password : date + QStringLiteral(": ") + password);
    }
    return lines;
}

// Appends derived fields (card or identity details) with their own counter.
void appendDerived(QList<VaultCustomField>& fields, const QString& prefix, int& counter, const QString& name,
                   const QString& value, VaultCustomFieldType type = VaultCustomFieldType::text)
{
    if (value.isEmpty())
        return;
    // The counter is the caller's and moves only when a field is really added. A card without a
    // holder therefore gives its brand the id "bw_card_0".
    fields.append(VaultCustomField(prefix + QString::number(counter++), name, value, type));
}

// Builds a record that has no code: the secret, digits, period and algorithm are not set here and
// keep the defaults of TotpRecordFields. Notes, cards, identities, other items and logins without
// a code all end here.
TotpRecord plainRecord(const QString& name, const std::optional<QString>& issuer, const std::optional<QString>& notes,
                       const std::optional<QString>& folder, const QList<VaultCustomField>& fields,
                       const std::optional<QString>& password = std::nullopt,
                       const std::optional<QString>& website = std::nullopt)
{
    TotpRecordFields f;
    f.name = name;
    f.issuer = issuer;
    f.notes = notes;
    f.folder = folder;
    f.customFields = fields;
    f.password = password;
    f.websiteUrl = website;
    return TotpRecord(std::move(f));
}

// The record is named after the user, then the item, then a generic label, while the issuer is
// always the item name. User "ann" in item "Mail" gives name "ann" and issuer "Mail"; without a
// user both are "Mail".
TotpRecord loginWithoutCode(const QString& userName, const QString& itemName, const QString& password,
                            const QString& website, const std::optional<QString>& notes,
                            const std::optional<QString>& folder, const QList<VaultCustomField>& fields)
{
    return plainRecord(!userName.isEmpty() ? userName : !itemName.isEmpty() ? itemName : ImportText::unnamedAccount(),
                       noneIfEmpty(itemName), notes, folder, fields, noneIfEmpty(password), noneIfEmpty(website));
}

// Takes the field list by value because the card details are appended to it after the item's own
// custom fields.
TotpRecord cardRecord(const V& item, const QString& itemName, const std::optional<QString>& notes,
                      const std::optional<QString>& folder, QList<VaultCustomField> fields)
{
    const V& c = ImportJson::objectOrEmpty(item, "card");
    const QString holder = ImportJson::textForm(c, "cardholderName");
    const QString brand = ImportJson::textForm(c, "brand");
    const QString number = ImportJson::textForm(c, "number");
    const QString month = ImportJson::textForm(c, "expMonth");
    const QString year = ImportJson::textForm(c, "expYear");
    const QString code = ImportJson::textForm(c, "code");

    int counter = 0;
    const QString prefix = QStringLiteral("bw_card_");
    appendDerived(fields, prefix, counter, byLanguage(u"持卡人", u"Cardholder"), holder);
    appendDerived(fields, prefix, counter, byLanguage(u"卡种", u"Brand"), brand);
    appendDerived(fields, prefix, counter, byLanguage(u"卡号", u"Card Number"), number);
    // The slash would make an empty date look filled in, so appendDerived's own emptiness test is
    // not enough here. With only one part present the other side stays blank: month 4 alone gives
    // "4/".
    if (!month.isEmpty() || !year.isEmpty())
        appendDerived(fields, prefix, counter, byLanguage(u"有效期", u"Expires"), month + QLatin1Char('/') + year);
    appendDerived(fields, prefix, counter, byLanguage(u"安全码 (CVV)", u"CVV"), code, VaultCustomFieldType::hidden);

    QString name;
    if (!holder.isEmpty()) {
        name = holder;
        // The last four characters tell apart several cards of one holder: holder "Ann Lee" with a
        // number ending in 1234 becomes "Ann Lee (*1234)". A number shorter than four characters
        // is shown whole.
        if (!number.isEmpty()) {
            const QString tail = number.size() < 4 ? number : number.right(4);
            name += ImportText::pick(QStringLiteral(" (尾号 ") + tail + QLatin1Char(')'),
                                         QStringLiteral(" (*") + tail + QLatin1Char(')'));
        }
    } else {
        name = !itemName.isEmpty() ? itemName : byLanguage(u"银行卡", u"Bank Card");
    }
    const QString issuer = !itemName.isEmpty() ? itemName : !brand.isEmpty() ? brand : byLanguage(u"银行卡", u"Card");
    // The card number also fills the record's password, in addition to its custom field above.
    return plainRecord(name, issuer, notes, folder, fields, noneIfEmpty(number));
}

// Builds the record from the identity's details, again appending to a by-value copy of the custom
// fields. Unlike a card, it sets no password.
TotpRecord identityRecord(const V& item, const QString& itemName, const std::optional<QString>& notes,
                          const std::optional<QString>& folder, QList<VaultCustomField> fields)
{
    const V& d = ImportJson::objectOrEmpty(item, "identity");
    const QString title = ImportJson::textForm(d, "title");
    const QString first = ImportJson::textForm(d, "firstName");
    const QString middle = ImportJson::textForm(d, "middleName");
    const QString last = ImportJson::textForm(d, "lastName");
    // Only one document number is kept, the first that is filled in: "ssn", then "passportNumber",
    // then "licenseNumber".
    QString idNumber = ImportJson::textForm(d, "ssn");
    if (idNumber.isEmpty())
        idNumber = ImportJson::textForm(d, "passportNumber");
    if (idNumber.isEmpty())
        idNumber = ImportJson::textForm(d, "licenseNumber");

    QString fullName;
    // The Chinese form is family name then given name with no space, leaving out title and middle
    // name. The other form joins the non-empty parts with single spaces, so a missing middle name
    // leaves no double space: "Dr", "Ann", "", "Lee" gives "Dr Ann Lee".
    if (ImportText::isZh()) {
        fullName = last + first;
    } else {
        QStringList parts;
        for (const QString& part : {title, first, middle, last}) {
            if (!part.isEmpty())
                parts.append(part);
        }
        fullName = parts.join(QLatin1Char(' '));
    }

    int counter = 0;
    const QString prefix = QStringLiteral("bw_id_");
    appendDerived(fields, prefix, counter, byLanguage(u"姓名", u"Full Name"), fullName);
    appendDerived(fields, prefix, counter, byLanguage(u"电子邮箱", u"Email"), ImportJson::textForm(d, "email"));
    appendDerived(fields, prefix, counter, byLanguage(u"联系电话", u"Phone"), ImportJson::textForm(d, "phone"));
    appendDerived(fields, prefix, counter, byLanguage(u"公司组织", u"Company"), ImportJson::textForm(d, "company"));
    appendDerived(fields, prefix, counter, byLanguage(u"证件号码", u"ID / SSN"), idNumber);

    const QString fallback = byLanguage(u"身份档案", u"Identity");
    const QString name = !fullName.isEmpty() ? fullName : !itemName.isEmpty() ? itemName : fallback;
    return plainRecord(name, !itemName.isEmpty() ? itemName : fallback, notes, folder, fields);
}

// A login, with or without code; a code that cannot be read is noted.
TotpRecord loginRecord(QList<VaultCustomField> fields, const std::optional<QString>& folder, const QString& itemName,
                       const std::optional<QString>& notes, const QString& password, const QString& totp,
                       const QString& userName, const QString& website, const std::function<void(const QString&)>& onDropped)
{
    if (!totp.isEmpty()) {
        QString whyNot;
        // The fields and notes are passed by const reference and so are still intact for the
        // fallback below when the conversion returns none.
        std::optional<TotpRecord> record = BitwardenParser::convertTotp(fields, folder, itemName, notes, password, totp,
                                                                         userName, website, &whyNot);
        if (record)
            return std::move(*record);
        // The callback lets each caller name the entry its own way: by item number for JSON, by
        // line for CSV. An item with no code at all never gets here, so it causes no note.
        onDropped(codeDroppedReason(whyNot));
    }
    return loginWithoutCode(userName, itemName, password, website, notes, folder, fields);
}

// One item object: its record, with a note when its code could not be taken in.
void readItem(const V& item, int number, const QHash<QString, QString>& folders, ImportParseResult& result)
{
    // An item without a type is read as a login.
    const int type = numberField(item, "type", 1);
    const QString name = ImportJson::textForm(item, "name");
    const QString notes = ImportJson::trimmedText(item, "notes");
    const QString folderId = ImportJson::textForm(item, "folderId");
    const auto folderIt = folders.constFind(folderId);
    // An empty id and an id missing from the table both mean no folder; neither is an error nor
    // causes a note.
    const std::optional<QString> folder =
        folderId.isEmpty() || folderIt == folders.constEnd() ? std::nullopt : std::optional<QString>(*folderIt);
    // All parts that can be of the wrong kind are read before anything is added to the result. An
    // item that throws therefore leaves no record behind next to its "left out" note; keep this
    // order when adding fields.
    QList<VaultCustomField> fields = itemFields(item);
    const QStringList history = historyLines(item);

    switch (type) {
    case 1: {
        const V& login = ImportJson::objectOrEmpty(item, "login");
        const QString password = ImportJson::trimmedText(login, "password");
        QString website;
        if (const V* uris = ImportJson::listMember(login, "uris")) {
            for (const V& uri : *uris) {
                const QString address = uri.is_object() ? ImportJson::textForm(uri, "uri") : QString();
                if (address.isEmpty())
                    continue;
                // The first non-empty address becomes the website and each later one an extra URL
                // field. Their ids count the whole field list, custom fields included: after two
                // custom fields the first extra address is "bw_uri_2".
                if (website.isEmpty())
                    website = address;
                else
                    fields.append(VaultCustomField(QStringLiteral("bw_uri_") + QString::number(fields.size()),
                                                   byLanguage(u"备用网址", u"Alternative URL"), address,
                                                   VaultCustomFieldType::url));
            }
        }
        // Only logins pass the password history on to the notes; the other kinds call
        // buildEnrichedNotes without it.
        result.records.append(loginRecord(fields, folder, name, BitwardenParser::buildEnrichedNotes(notes, &history), password,
                                          ImportJson::textForm(login, "totp"), ImportJson::textForm(login, "username"),
                                          website, [&](const QString& reason) {
                                              result.notes.append(ImportNote::changedEntry(number, name, reason));
                                          }));
        break;
    }
    case 2:
        result.records.append(plainRecord(!name.isEmpty() ? name : byLanguage(u"安全备忘", u"Secure Note"),
                                          std::nullopt, BitwardenParser::buildEnrichedNotes(notes), folder, fields));
        break;
    case 3:
        result.records.append(cardRecord(item, name, BitwardenParser::buildEnrichedNotes(notes), folder, std::move(fields)));
        break;
    case 4:
        result.records.append(identityRecord(item, name, BitwardenParser::buildEnrichedNotes(notes), folder, std::move(fields)));
        break;
    // Takes every type outside 1 to 4, including the -1 that numberField gives for an out-of-range
    // number, and keeps the name, notes, folder and custom fields.
    default:
        result.records.append(plainRecord(!name.isEmpty() ? name : byLanguage(u"其他凭据", u"Other Item"), std::nullopt,
                                          BitwardenParser::buildEnrichedNotes(notes), folder, fields));
        break;
    }
}
} // namespace

ImportParseResult BitwardenParser::parseJson(const QString& text)
{
    const ImportText::LanguageScope language;
    // The size is checked before decoding, so an oversized text is turned away before a JSON tree
    // is built from it.
    ImportText::checkSize(text);
    return parseJsonRoot(ImportJson::decode(text));
}

ImportParseResult BitwardenParser::parseJsonRoot(const ImportJsonValue& root, const ImportCancel& cancel)
{
    // Opened here as well because callers holding a decoded root enter at this point without
    // passing through parseJson.
    const ImportText::LanguageScope language;
    if (!root.is_object())
        throw FormatException(byLanguage(u"Bitwarden JSON 格式无效：根节点必须为对象",
                                         u"Invalid Bitwarden JSON: root node must be an object"));
    // Tested before "items" is looked up, so that an encrypted export gets the advice on how to
    // export again rather than a message about a missing list.
    if (ImportJson::isTrue(root, "encrypted"))
        throw FormatException(ImportText::pick(
            QStringLiteral("检测到 Bitwarden 加密导出文件。由于该文件经由您的主密码客户端加密，请在 Bitwarden 导出时选择文件格式为「.json (未加密)」后再导入。"),
            QStringLiteral("Encrypted Bitwarden export detected. Please export Bitwarden vault as \".json (unencrypted)\" before importing.")));
    // Built once for all items. It runs outside the per-item guard below, so an exception raised
    // here ends the whole import.
    const QHash<QString, QString> folders = folderTable(root);
    const V* items = ImportJson::listMember(root, "items");
    if (!items)
        throw FormatException(byLanguage(u"未在文件中找到 items 条目列表", u"Missing \"items\" list in file"));

    ImportParseResult result;
    result.records.reserve(static_cast<qsizetype>(items->size()));
    int number = 0;
    for (const V& item : *items) {
        cancel.check();
        // Counted before any item can be skipped, so the numbers in the notes are 1-based
        // positions in the export's list, not positions among the imported records.
        ++number;
        if (!item.is_object()) {
            result.notes.append(ImportNote::leftOutEntry(number, QString(), ImportNote::notAnObjectReason()));
            continue;
        }
        // A value of the wrong kind costs this item alone, never the whole file.
        try {
            // Only WrongKindException is caught; any other exception leaves the loop and ends the
            // import. The cancel check stands outside the guard.
            readItem(item, number, folders, result);
        } catch (const WrongKindException& error) {
            result.notes.append(ImportNote::leftOutEntry(number, ImportJson::textForm(item, "name"),
                                                         ImportNote::leftOutBecause(error.message())));
        }
    }
    return result;
}

ImportParseResult BitwardenParser::parseCsv(const QString& text, const ImportCancel& cancel)
{
    const ImportText::LanguageScope language;
    ImportText::checkSize(text);
    const CsvRows table = parseCsvRows(text, cancel);
    if (table.rows.isEmpty())
        throw FormatException(byLanguage(u"CSV 内容为空", u"CSV content is empty"));

    QStringList header;
    // Header cells are trimmed and lowered so that " Login_URI " still matches. A column that is
    // not found has index -1, and of two columns with the same name the first is used.
    for (const QString& cell : table.rows.first().cells)
        header.append(cell.trimmed().toLower());
    const auto column = [&header](const char* name) { return header.indexOf(QLatin1String(name)); };
    const qsizetype folderCol = column("folder");
    const qsizetype typeCol = column("type");
    const qsizetype nameCol = column("name");
    // The plain "totp" heading is used only when there is no "login_totp" column at all; an empty
    // cell in "login_totp" does not fall back to it.
    const qsizetype totpCol = column("login_totp") >= 0 ? column("login_totp") : column("totp");
    const qsizetype userCol = column("login_username");
    const qsizetype passwordCol = column("login_password");
    const qsizetype uriCol = column("login_uri");
    const qsizetype notesCol = column("notes");
    const qsizetype fieldsCol = column("fields");

    ImportParseResult result;
    // An unclosed quote does not stop the import; it is noted first and the rows that were read
    // are still used.
    if (table.unclosedQuoteLine)
        result.notes.append(ImportNote::unclosedQuote(*table.unclosedQuoteLine));
    // The empty table was refused above, so the size is at least 1 and the subtraction cannot go
    // negative. A file with only a header gives no records.
    result.records.reserve(table.rows.size() - 1);
    for (qsizetype r = 1; r < table.rows.size(); ++r) {
        cancel.check();
        const CsvRow& row = table.rows.at(r);
        // Answers an absent column and a row shorter than the header alike with an empty text, so
        // the code below needs no index checks.
        const auto cell = [&row](qsizetype col) {
            return col >= 0 && col < row.cells.size() ? row.cells.at(col).trimmed() : QString();
        };
        const QString type = cell(typeCol).toLower();
        const QString name = cell(nameCol);

        QList<VaultCustomField> fields;
        const QString fieldsText = cell(fieldsCol);
        if (!fieldsText.isEmpty()) {
            for (const QString& rawLine : splitLines(fieldsText)) {
                const QString line = rawLine.trimmed();
                if (line.isEmpty())
                    continue;
                // Splits at the first colon only, so "PIN: 12:34" gives name "PIN" and value
                // "12:34". A line without a colon becomes a name with an empty value, and ":x"
                // gets the generic label from fieldName.
                const qsizetype colon = line.indexOf(QLatin1Char(':'));
                const QString fieldName_ = colon < 0 ? line : line.left(colon).trimmed();
                const QString value = colon < 0 ? QString() : line.mid(colon + 1).trimmed();
                fields.append(VaultCustomField(QStringLiteral("bw_csv_") + QString::number(fields.size()), fieldName(fieldName_), value));
            }
        }
        const std::optional<QString> notes = buildEnrichedNotes(cell(notesCol));
        // The CSV cell holds the folder's name itself, so it is cleaned directly and no id table
        // is needed.
        const std::optional<QString> folder = FolderUtils::sanitizeFolderName(cell(folderCol));

        // Only "note" is set apart. Any other type, an empty cell or a missing type column is read
        // as a login.
        if (type == QLatin1String("note")) {
            result.records.append(plainRecord(!name.isEmpty() ? name : byLanguage(u"安全备忘", u"Secure Note"),
                                              std::nullopt, notes, folder, fields));
            continue;
        }
        result.records.append(loginRecord(fields, folder, name, notes, cell(passwordCol), cell(totpCol), cell(userCol),
                                          cell(uriCol), [&](const QString& reason) {
                                              result.notes.append(ImportNote::changedLine(row.line, name, reason));
                                          }));
    }
    return result;
}

// Tries the text as a link first and then as a bare Base32 secret; the first that works gives the
// record. The link's own name is used on the first route, whereas userName serves only on the
// second.
std::optional<TotpRecord> BitwardenParser::convertTotp(const QList<VaultCustomField>& customFields,
                                                        const std::optional<QString>& folder, const QString& itemName,
                                                        const std::optional<QString>& notes, const QString& password,
                                                        const QString& totp, const QString& userName, const QString& website,
                                                        QString* whyNot)
{
    // These fields are common to both routes. The link route fills in the rest only once the link
    // has parsed and passed linkProblem, so a failed link leaves nothing behind for the Base32
    // attempt.
    TotpRecordFields f;
    f.password = noneIfEmpty(password);
    f.websiteUrl = noneIfEmpty(website);
    f.notes = notes && !notes->isEmpty() ? notes : std::nullopt;
    f.folder = folder;
    f.customFields = customFields;

    QString linkError;
    if (totp.startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive)) {
        try {
            const OtpAuthData link = parseOtpAuthUrl(totp);
            // A link whose codes this app would get wrong leaves the login without a code.
            if (const std::optional<QString> problem = ImportText::linkProblem(link)) {
                linkError = *problem;
            } else {
                f.name = link.name;
                // The link's issuer wins; the item name stands in only when the link has none.
                f.issuer = !link.issuer.isEmpty() ? std::optional<QString>(link.issuer) : noneIfEmpty(itemName);
                f.secret = ImportText::cleanSecret(link.secret);
                f.digits = link.digits;
                f.period = link.period;
                f.algorithm = link.algorithm;
                return TotpRecord(std::move(f));
            }
        } catch (const FormatException& error) {
            linkError = error.message();
        }
    }
    // A link that failed comes through here too and is tested as a secret before the text is given
    // up. On success the digits, period and algorithm keep the defaults of TotpRecordFields, as a
    // bare secret carries none.
    const QString secret = ImportText::cleanSecret(totp);
    if (ImportText::isBase32Text(secret)) {
        f.name = !userName.isEmpty() ? userName
            : !itemName.isEmpty()    ? itemName
                                     : byLanguage(u"Bitwarden 账号", u"Bitwarden Account");
        f.issuer = noneIfEmpty(itemName);
        f.secret = secret;
        return TotpRecord(std::move(f));
    }
    // Written only on failure, and only if the caller passed a pointer. The specific link error
    // takes precedence over the general message.
    if (whyNot)
        *whyNot = !linkError.isEmpty() ? linkError
                                       : byLanguage(u"既不是 otpauth:// 链接，也不是 Base32 密钥",
                                                    u"neither an otpauth:// link nor a Base32 secret");
    return std::nullopt;
}

std::optional<QString> BitwardenParser::buildEnrichedNotes(const QString& notes, const QStringList* history)
{
    QString out;
    const QString trimmed = notes.trimmed();
    if (!trimmed.isEmpty())
        out = trimmed;
    // The history may be null or empty, and then no heading is added. The blank line goes in only
    // after existing notes: notes "hi" with lines "a" and "b" give "hi", a blank line, the
    // heading, "- a" and "- b".
    if (history && !history->isEmpty()) {
        if (!out.isEmpty())
            out += QStringLiteral("\n\n");
        out += byLanguage(u"[历史密码]", u"[Password History]");
        for (const QString& line : *history) {
            const QString l = line.trimmed();
            if (!l.isEmpty())
                out += QStringLiteral("\n- ") + l;
        }
    }
    out = out.trimmed();
    return noneIfEmpty(out);
}
