#include "core/utils/import/import_format_detector.h"

#include "core/localization/app_localizations.h"
#include "core/utils/import/aegis_parser.h"
#include "core/utils/import/bitwarden_parser.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_json.h"
#include "core/utils/import/import_text.h"
#include "core/utils/json_reader.h"
#include "core/utils/import/two_fas_parser.h"
#include "core/utils/import/universal_importer.h"
#include "core/utils/wrong_kind_exception.h"

#include <QRegularExpression>

#include <cmath>

namespace {
using V = ImportJsonValue;

DetectedImportResult detected(const QString& sourceName, ImportParseResult parsed)
{
    DetectedImportResult result;
    result.sourceName = sourceName;
    result.records = std::move(parsed.records);
    result.notes = std::move(parsed.notes);
    return result;
}

// One element of this app's plaintext backup list: taken as written (only spaces leave the
// secret, which is kept even when it is no Base32 text: its record shows the dashes of a code
// that cannot be made), but for the code's length and period, which get the rules of every
// other reader. A value of the wrong kind throws, and costs the whole list.
void readEntriesListEntry(const V& entry, int number, const QString& notes, ImportParseResult& result)
{
    QString secret = ImportJson::optText(entry, "secret").value_or(QString());
    secret.remove(QLatin1Char(' '));
    std::optional<QString> name = ImportJson::optText(entry, "username");
    if (!name)
        name = ImportJson::optText(entry, "name");
    std::optional<QString> issuer = ImportJson::optText(entry, "serviceProvider");
    if (!issuer)
        issuer = ImportJson::optText(entry, "issuer");
    const std::optional<double> digits = ImportJson::optNumber(entry, "digits");
    const std::optional<double> period = ImportJson::optNumber(entry, "period");
    const std::optional<QString> algorithm = ImportJson::optText(entry, "algorithm");
    const QString shownName = name.value_or(issuer.value_or(QString()));
    if (secret.isEmpty() || name.value_or(QString()).isEmpty()) {
        result.notes.append(ImportNote::leftOutEntry(
            number, shownName,
            secret.isEmpty() ? ImportNote::blankSecretReason()
                             : ImportText::pick(QStringLiteral("没有账号名称，已跳过"), QStringLiteral("No account name; left out"))));
        return;
    }
    TotpRecordFields f;
    f.name = *name;
    f.issuer = issuer;
    f.secret = secret;
    f.digits = digits ? ImportText::digitsOf(*digits) : 6;
    f.period = period ? ImportText::clampPeriod(*period) : 30;
    f.algorithm = ImportText::algorithmOf(algorithm.value_or(QStringLiteral("SHA1")));
    f.notes = notes;
    result.records.append(TotpRecord(std::move(f)));
}

ImportParseResult recordsFromEntries(const V& entries, const ImportCancel& cancel)
{
    ImportParseResult result;
    const QString notes = ImportText::pick(QStringLiteral("从原生明文备份恢复"), QStringLiteral("Restored from plaintext backup"));
    int number = 0;
    for (const V& entry : entries) {
        cancel.check();
        ++number;
        if (!entry.is_object()) {
            result.notes.append(ImportNote::leftOutEntry(number, QString(), ImportNote::notAnObjectReason()));
            continue;
        }
        readEntriesListEntry(entry, number, notes, result);
    }
    return result;
}

// Google Authenticator's export links ("otpauth-migration://offline?data=...") kept in a
// text, one per QR code of the export. Their records in order; with several links, each
// note names the line of its link.
std::optional<DetectedImportResult> detectGoogleExport(const QString& text, const ImportCancel& cancel)
{
    static const QRegularExpression linkPattern(QStringLiteral("otpauth-migration://[^\\s\"`<>]+"),
                                                QRegularExpression::CaseInsensitiveOption
                                                    | QRegularExpression::UseUnicodePropertiesOption);
    QList<std::pair<int, QString>> links;
    qsizetype lastPosition = 0;
    int lastLine = 1;
    auto it = linkPattern.globalMatch(text);
    while (it.hasNext()) {
        cancel.check();
        const QRegularExpressionMatch match = it.next();
        lastLine = ImportText::lineAt(text, match.capturedStart(), lastPosition, lastLine);
        lastPosition = match.capturedStart();
        // The reader takes the scheme in lower case only.
        QString link = match.captured();
        link.replace(0, 20, QStringLiteral("otpauth-migration://"));
        links.append({lastLine, link});
    }
    if (links.isEmpty())
        return std::nullopt;
    ImportParseResult all;
    std::optional<FormatException> firstFailure;
    qsizetype failed = 0;
    for (const auto& [line, link] : links) {
        ImportParseResult code;
        // One damaged code of several costs its own accounts alone; a lone code's failure is
        // the file's.
        try {
            code = GoogleMigrationParser::parse(link, cancel);
        } catch (const FormatException& error) {
            if (links.size() == 1)
                throw;
            if (!firstFailure)
                firstFailure = error;
            ++failed;
            all.notes.append(ImportNote::leftOutLine(line, QString(), error.message()));
            continue;
        }
        all.records.append(std::move(code.records));
        for (const ImportNote& note : std::as_const(code.notes)) {
            if (links.size() == 1)
                all.notes.append(note);
            else if (note.kind == ImportNote::Kind::changed)
                all.notes.append(ImportNote::changedLine(line, note.name, note.reason));
            else
                all.notes.append(ImportNote::leftOutLine(line, note.name, note.reason));
        }
    }
    // Not one code read: the file holds nothing to preview, and the first failure says why.
    if (firstFailure && failed == links.size())
        throw *firstFailure;
    return detected(AppLocalizations::inSessionLanguage(ImportText::isZh()).googleAuthenticator(), std::move(all));
}

// The JSON step: a result, or none to go on with the later steps. Format errors end the
// detection; a value of the wrong kind only abandons this step.
std::optional<DetectedImportResult> detectJson(const QString& text, const ImportCancel& cancel)
{
    const V root = ImportJson::decode(text, cancel);
    if (!root.is_object())
        return std::nullopt;
    try {
        if (AegisParser::isAegisJson(root))
            return detected(QStringLiteral("Aegis Authenticator"), AegisParser::parseRoot(root, cancel));
        if (TwoFasParser::isTwoFasJson(root))
            return detected(ImportText::pick(QStringLiteral("2FAS 验证器"), QStringLiteral("2FAS Authenticator")), TwoFasParser::parseRoot(root, cancel));
        const QString bitwarden = AppLocalizations::inSessionLanguage(ImportText::isZh()).guideBitwardenTitle();
        if (ImportJson::listMember(root, "items"))
            return detected(bitwarden, BitwardenParser::parseJsonRoot(root, cancel));
        if (const V* entries = ImportJson::listMember(root, "entries"))
            return detected(ImportText::pick(QStringLiteral("Quendrel 备份文件"), QStringLiteral("Quendrel Backup")), recordsFromEntries(*entries, cancel));
        // Encrypted exports match none of the tests above (Aegis keeps "db" as Base64 text, a
        // password-protected Bitwarden export has no "items"): their parsers give the
        // guidance on exporting without encryption.
        if (AegisParser::hasKeySlots(root))
            return detected(QStringLiteral("Aegis Authenticator"), AegisParser::parseRoot(root));
        if (ImportJson::isTrue(root, "encrypted"))
            return detected(bitwarden, BitwardenParser::parseJsonRoot(root));
    } catch (const WrongKindException&) {
    } catch (const nlohmann::json::exception&) {
    }
    return std::nullopt;
}
} // namespace

DetectedImportResult ImportFormatDetector::detectAndParse(const QString& text, const std::optional<QString>& fileName,
                                                          const ImportCancel& cancel)
{
    const ImportText::LanguageScope language;
    cancel.check();
    ImportText::checkSize(text);
    QString t = text.trimmed();
    if (t.startsWith(QChar(0xFEFF)))
        t = t.mid(1).trimmed();
    if (t.isEmpty())
        throw FormatException(ImportText::pick(QStringLiteral("文件内容为空"), QStringLiteral("File content is empty.")));

    if (t.startsWith(QLatin1Char('{'))) {
        if (std::optional<DetectedImportResult> json = detectJson(t, cancel))
            return std::move(*json);
    }
    cancel.check();

    // A Google Authenticator export is no backup of this app, whatever its colons.
    if (t.contains(QLatin1String("otpauth-migration://"), Qt::CaseInsensitive)) {
        if (std::optional<DetectedImportResult> google = detectGoogleExport(t, cancel))
            return std::move(*google);
    }
    cancel.check();

    // One of this app's legacy encrypted backups: two or three ":"-separated pieces on one
    // line. A link in any letter case is never one.
    const qsizetype colons = t.count(QLatin1Char(':'));
    if ((colons == 1 || colons == 2) && !t.contains(QLatin1Char('\n'))
        && !t.contains(QLatin1String("otpauth://"), Qt::CaseInsensitive)) {
        DetectedImportResult result;
        result.sourceName = ImportText::pick(QStringLiteral("Quendrel 加密备份"), QStringLiteral("Quendrel Encrypted Backup"));
        result.isEncrypted = true;
        return result;
    }

    cancel.check();
    if (t.contains(QLatin1String("login_totp"), Qt::CaseInsensitive))
        return detected(ImportText::pick(QStringLiteral("Bitwarden CSV 密码库"), QStringLiteral("Bitwarden CSV")), BitwardenParser::parseCsv(t, cancel));

    cancel.check();
    if (UniversalImporter::containsOtpAuthLinks(t)) {
        ImportParseResult links = UniversalImporter::extractFromText(t, cancel);
        if (!links.records.isEmpty()) {
            const QString f = fileName.value_or(ImportText::pick(QStringLiteral("文本"), QStringLiteral("Text")));
            return detected(ImportText::pick(QStringLiteral("通用两步验证文本 (") + f + QLatin1Char(')'), QStringLiteral("2FA Text (") + f + QLatin1Char(')')),
                            std::move(links));
        }
    }

    cancel.check();
    if (t.contains(QLatin1Char(',')) && (t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r')))) {
        try {
            ImportParseResult csv = UniversalImporter::parseGenericCsv(t, cancel);
            if (!csv.records.isEmpty()) {
                const QString f = fileName.value_or(ImportText::pick(QStringLiteral("表格"), QStringLiteral("Table")));
                return detected(ImportText::pick(QStringLiteral("通用 CSV 账户表 (") + f + QLatin1Char(')'), QStringLiteral("Generic CSV (") + f + QLatin1Char(')')),
                                std::move(csv));
            }
        } catch (const FormatException&) {
        }
    }

    throw FormatException(ImportText::pick(QStringLiteral("未识别的文件格式：未能从中解析出有效的两步验证 (TOTP) 数据"),
                               QStringLiteral("Unrecognized file format: no valid 2FA (TOTP) credentials could be parsed.")));
}
