/*
 * Turns a 2FAS backup into records and notes. parse decodes the text and hands the root to
 * parseRoot, which refuses a root that is no object, is encrypted or has no service list. Each
 * object in the list then goes to readService, which adds at most one record to the shared result,
 * plus notes on what was left out or changed.
 */
#include "core/utils/import/two_fas_parser.h"

#include "core/utils/format_exception.h"
#include "core/utils/import/import_text.h"

namespace {
using V = ImportJsonValue;

// One service object: its record, or a note saying why it was left out or changed. A secret
// that is no Base32 text is kept: its record shows the placeholder of a code that cannot be
// made.
void readService(const V& service, int number, ImportParseResult& result)
{
    const QString serviceName = ImportJson::trimmedText(service, "name");
    QString secret = ImportJson::trimmedText(service, "secret");
    QString account;
    // These defaults stand when the service has no "otp" object: TOTP, 6 digits, 30 seconds.
    QString tokenType = QStringLiteral("TOTP");
    std::optional<QString> algorithm;
    double digits = 6;
    double period = 30;
    if (const V* otp = ImportJson::objectMember(service, "otp")) {
        tokenType = ImportJson::optText(*otp, "tokenType").value_or(QStringLiteral("TOTP")).toUpper();
        if (tokenType != QLatin1String("TOTP") && tokenType != QLatin1String("HOTP")) {
            result.notes.append(ImportNote::leftOutEntry(number, serviceName, ImportNote::unsupportedTypeReason(tokenType)));
            return;
        }
        digits = ImportJson::optNumber(*otp, "digits").value_or(6);
        period = ImportJson::optNumber(*otp, "period").value_or(30);
        algorithm = ImportJson::optText(*otp, "algorithm");
        account = ImportJson::trimmedText(*otp, "account");
    }
    secret = ImportText::cleanSecret(secret);
    // The account wins over the service name: "ann" at "Mail" gives the name "ann" and the issuer
    // "Mail"; without an account both are "Mail".
    const QString name = !account.isEmpty() ? account : !serviceName.isEmpty() ? serviceName : ImportText::unnamedAccount();
    // Tested after cleaning, so a secret that cleaning reduces to nothing counts as blank too.
    if (secret.isEmpty()) {
        result.notes.append(ImportNote::leftOutEntry(number, name, ImportNote::blankSecretReason()));
        return;
    }
    TotpRecordFields f;
    f.name = name;
    if (!serviceName.isEmpty())
        f.issuer = serviceName;
    f.secret = secret;
    f.digits = ImportText::digitsOf(digits);
    f.period = ImportText::clampPeriod(period);
    f.algorithm = ImportText::algorithmOf(algorithm.value_or(QStringLiteral("SHA1")));
    f.notes = ImportText::pick(QStringLiteral("从 2FAS 验证器导入"), QStringLiteral("Imported from 2FAS Authenticator"));
    result.records.append(TotpRecord(std::move(f)));
    if (tokenType == QLatin1String("HOTP"))
        result.notes.append(ImportNote::changedEntry(number, name, ImportNote::hotpTakenAsTotpReason()));
    // Tests the number as read, not the one stored in the record, so the note can name both.
    if (!ImportText::isSupportedDigits(digits))
        result.notes.append(ImportNote::changedEntry(number, name, ImportNote::digitsTakenAs(digits, ImportText::digitsOf(digits))));
}
} // namespace

bool TwoFasParser::isTwoFasJson(const ImportJsonValue& root)
{
    if (!root.is_object())
        return false;
    if (ImportJson::listMember(root, "services"))
        return true;
    // Claims files whose "services" is no list, so that parseRoot can refuse them with its own
    // message.
    return root.contains("schemaVersion") && (root.contains("services") || root.contains("servicesEncrypted"));
}

ImportParseResult TwoFasParser::parse(const QString& text)
{
    const ImportText::LanguageScope language;
    ImportText::checkSize(text);
    return parseRoot(ImportJson::decode(text));
}

ImportParseResult TwoFasParser::parseRoot(const ImportJsonValue& root, const ImportCancel& cancel)
{
    const ImportText::LanguageScope language;
    if (!root.is_object())
        ImportText::fail(QStringLiteral("2FAS 文件格式错误：根节点必须为对象"), QStringLiteral("2FAS file format error: root node must be an object"));
    const auto services = root.find("services");
    // Must come before the list lookup, or an encrypted file would be reported as lacking its
    // list. The key alone is enough, whatever its value.
    if (root.contains("servicesEncrypted") || (services != root.end() && services->is_string()))
        ImportText::fail(QStringLiteral("检测到带密码加密的 2FAS 备份文件。请在 2FAS 导出时选择「无密码 / 未加密」格式后再导入。"),
             QStringLiteral("Encrypted 2FAS backup detected. Please select \"Unencrypted\" format in 2FAS export before importing."));
    const V* list = ImportJson::listMember(root, "services");
    if (!list)
        ImportText::fail(QStringLiteral("未在文件中找到 services 服务列表"), QStringLiteral("Missing \"services\" list in file"));

    ImportParseResult result;
    int number = 0;
    for (const V& service : *list) {
        cancel.check();
        // Counted before the kind check, so the numbers in the notes match the positions in the
        // file, starting at 1.
        ++number;
        if (!service.is_object()) {
            result.notes.append(ImportNote::leftOutEntry(number, QString(), ImportNote::notAnObjectReason()));
            continue;
        }
        // A value of the wrong kind fails the whole file, not its service alone: the
        // detector then stops reading the text as JSON.
        readService(service, number, result);
    }
    return result;
}
