/*
 * Turns a decoded Aegis export into TOTP records plus notes about entries that were left out or
 * changed. parse() takes raw text, checks its size, decodes it and passes the tree to parseRoot(),
 * which rejects a file with key slots or without the entry list and then gives each object in the
 * list to readEntry(). Trouble with the file as a whole goes through ImportText::fail, while a
 * blank secret or an unsupported type costs only its entry, with a note in the same result.
 */
#include "core/utils/import/aegis_parser.h"

#include "core/utils/format_exception.h"
#include "core/utils/import/import_text.h"

namespace {
using V = ImportJsonValue;

// One entry object: its record, or a note saying why it was left out or changed. A secret
// that is no Base32 text is kept: its record shows the placeholder of a code that cannot be
// made.
void readEntry(const V& entry, int number, ImportParseResult& result)
{
    // A missing type counts as "totp", and lower case makes "TOTP" match as well.
    const QString type = ImportJson::optText(entry, "type").value_or(QStringLiteral("totp")).toLower();
    QString name = ImportJson::trimmedText(entry, "name");
    QString issuer = ImportJson::trimmedText(entry, "issuer");
    // Taken before the name is split or filled in, so a note on a left-out entry shows what the
    // file itself says.
    const QString shownName = !name.isEmpty() ? name : issuer;
    if (type != QLatin1String("totp") && type != QLatin1String("hotp")) {
        result.notes.append(ImportNote::leftOutEntry(number, shownName, ImportNote::unsupportedTypeReason(type)));
        return;
    }
    const std::optional<QString> note = ImportJson::optText(entry, "note");

    QString secret;
    std::optional<QString> algorithm;
    // These defaults also stand when the entry has no info object. digits stays a double so that
    // the note at the end can show the value as the file gave it.
    double digits = 6;
    double period = 30;
    if (const V* info = ImportJson::objectMember(entry, "info")) {
        secret = ImportJson::optText(*info, "secret").value_or(QString());
        algorithm = ImportJson::optText(*info, "algo");
        // "algo" wins when both are there; "algorithm" is only the fallback, and SHA1 is assumed
        // below when neither is.
        if (!algorithm)
            algorithm = ImportJson::optText(*info, "algorithm");
        digits = ImportJson::optNumber(*info, "digits").value_or(6);
        period = ImportJson::optNumber(*info, "period").value_or(30);
    } else {
        secret = ImportJson::optText(entry, "secret").value_or(QString());
    }
    secret = ImportText::cleanSecret(secret);
    // Tested after cleaning, so a secret that is left with nothing by it counts as blank too.
    if (secret.isEmpty()) {
        result.notes.append(ImportNote::leftOutEntry(number, shownName, ImportNote::blankSecretReason()));
        return;
    }
    ImportText::splitIssuerFromName(name, issuer, true);
    // Comes after the split, so that the fallback sees the final name and issuer. The issuer
    // stands in for a missing name, and the placeholder is used only when both are empty.
    if (name.isEmpty())
        name = !issuer.isEmpty() ? issuer : ImportText::unnamedAccount();

    TotpRecordFields f;
    f.name = name;
    if (!issuer.isEmpty())
        f.issuer = issuer;
    f.secret = secret;
    f.digits = ImportText::digitsOf(digits);
    f.period = ImportText::clampPeriod(period);
    f.algorithm = ImportText::algorithmOf(algorithm.value_or(QStringLiteral("SHA1")));
    const QString trimmedNote = note.value_or(QString()).trimmed();
    f.notes = !trimmedNote.isEmpty() ? trimmedNote
                                     : ImportText::pick(QStringLiteral("从 Aegis Authenticator 导入"),
                                                            QStringLiteral("Imported from Aegis Authenticator"));
    result.records.append(TotpRecord(std::move(f)));
    // The entry is kept as a TOTP record, and its counter is not read. The notes follow the
    // append, so they always speak of a record that exists; a HOTP entry with unsupported digits
    // gets two.
    if (type == QLatin1String("hotp"))
        result.notes.append(ImportNote::changedEntry(number, name, ImportNote::hotpTakenAsTotpReason()));
    if (!ImportText::isSupportedDigits(digits))
        result.notes.append(ImportNote::changedEntry(number, name, ImportNote::digitsTakenAs(digits, ImportText::digitsOf(digits))));
}
} // namespace

// Looks only at the shape, a "db" object holding an "entries" list; whether there are key slots is
// a separate question for hasKeySlots().
bool AegisParser::isAegisJson(const ImportJsonValue& root)
{
    if (!root.is_object())
        return false;
    const V* db = ImportJson::objectMember(root, "db");
    return db && ImportJson::listMember(*db, "entries");
}

bool AegisParser::hasKeySlots(const ImportJsonValue& root)
{
    const V* header = root.is_object() ? ImportJson::objectMember(root, "header") : nullptr;
    const V* slotList = header ? ImportJson::listMember(*header, "slots") : nullptr;
    // An empty slot list counts as not encrypted, just like a missing one.
    return slotList && !slotList->empty();
}

ImportParseResult AegisParser::parse(const QString& text)
{
    // Opened before the size check and the decoding, whose failures come before parseRoot() opens
    // its own scope.
    const ImportText::LanguageScope language;
    ImportText::checkSize(text);
    return parseRoot(ImportJson::decode(text));
}

ImportParseResult AegisParser::parseRoot(const ImportJsonValue& root, const ImportCancel& cancel)
{
    const ImportText::LanguageScope language;
    if (!root.is_object())
        ImportText::fail(QStringLiteral("Aegis 文件格式错误：根节点必须为对象"), QStringLiteral("Aegis file format error: root node must be an object"));
    // Asked before looking for "db", so the user of an encrypted file is told to export plain text
    // and not that a node is missing.
    if (hasKeySlots(root))
        ImportText::fail(QStringLiteral("检测到加密的 Aegis 备份文件。由于该文件已被主密码加密，请在 Aegis 导出时选择「纯文本 (Plaintext JSON)」格式后再导入。"),
             QStringLiteral("Encrypted Aegis backup file detected. Please export as \"Plaintext JSON\" in Aegis before importing."));
    const V* db = ImportJson::objectMember(root, "db");
    // db is dereferenced right after this, so the code relies on fail() not returning; the same
    // goes for entries below.
    if (!db)
        ImportText::fail(QStringLiteral("未在文件中找到 db 数据节点"), QStringLiteral("Missing \"db\" node in file"));
    const V* entries = ImportJson::listMember(*db, "entries");
    if (!entries)
        ImportText::fail(QStringLiteral("未在 db 节点下找到 entries 记录列表"), QStringLiteral("Missing \"entries\" list under db node"));

    ImportParseResult result;
    int number = 0;
    for (const V& entry : *entries) {
        // Polled once per entry. The result is not used, so a cancel can end the loop only by an
        // exception, which drops the records gathered so far.
        cancel.check();
        // Counts every element from 1, including those left out, so the number in a note is the
        // entry's place in the file.
        ++number;
        if (!entry.is_object()) {
            result.notes.append(ImportNote::leftOutEntry(number, QString(), ImportNote::notAnObjectReason()));
            continue;
        }
        // A value of the wrong kind fails the whole file, not its entry alone: the detector
        // then stops reading the text as JSON.
        readEntry(entry, number, result);
    }
    return result;
}
