/*
 * Builds records from two kinds of text: links found anywhere in it, and CSV tables with a header.
 * Both ways send a link through parseOtpAuthUrl, linkProblem and fromLink, and turn a bad link or
 * row into a note so that the rest still comes in. parseGenericCsv goes over the text twice, first
 * for the header and one data row, then for the rows one by one.
 */
#include "core/utils/import/universal_importer.h"

#include "core/models/otp_auth_data.h"
#include "core/utils/import/bitwarden_parser.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_text.h"

#include <utility>

namespace {
// Column index by the first alias present in the header, -1 when none is.
qsizetype findColumn(const QStringList& header, std::initializer_list<const char*> aliases)
{
    // The order of the aliases decides, not that of the columns: for the header "totp,secret" with
    // "secret" listed first the result is 1. The comparison is exact, so the header must already
    // be trimmed and in lower case.
    for (const char* alias : aliases) {
        const qsizetype at = header.indexOf(QLatin1String(alias));
        if (at >= 0)
            return at;
    }
    return -1;
}

// The link's own issuer wins over the fallback; when both are empty the issuer stays unset.
// Digits, period and algorithm are copied unchanged, so callers put the link through linkProblem
// first.
TotpRecord fromLink(const OtpAuthData& link, const QString& fallbackIssuer, const QString& notes)
{
    TotpRecordFields f;
    f.name = link.name;
    const QString issuer = !link.issuer.isEmpty() ? link.issuer : fallbackIssuer;
    if (!issuer.isEmpty())
        f.issuer = issuer;
    f.secret = ImportText::cleanSecret(link.secret);
    f.digits = link.digits;
    f.period = link.period;
    f.algorithm = link.algorithm;
    f.notes = notes;
    return TotpRecord(std::move(f));
}
} // namespace

const QRegularExpression& UniversalImporter::otpAuthRegex()
{
    // Unicode properties: a link also ends at a non-ASCII space such as U+3000.
    static const QRegularExpression pattern(QStringLiteral("otpauth://[^\\s\"`<>]+"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool UniversalImporter::containsOtpAuthLinks(const QString& text)
{
    // A hit only shows the shape of a link; extractFromText may still fail to parse it and leave a
    // note instead of a record.
    return otpAuthRegex().match(text).hasMatch();
}

ImportParseResult UniversalImporter::extractFromText(const QString& text, const ImportCancel& cancel)
{
    const ImportText::LanguageScope language;
    ImportParseResult result;
    // An oversized text gives an empty result without a note, because this method does not report
    // failures by throwing.
    if (ImportText::utf8Size(text) > ImportText::maxBytes)
        return result;
    const QString notes = ImportText::pick(QStringLiteral("从通用文本提取导入"), QStringLiteral("Imported from text"));
    qsizetype lastPosition = 0;
    int lastLine = 1;
    auto it = otpAuthRegex().globalMatch(text);
    while (it.hasNext()) {
        cancel.check();
        const QRegularExpressionMatch match = it.next();
        // Matches come in ascending order, so line counting can go on from the previous match. The
        // position and the line belong together and must be updated as a pair.
        lastLine = ImportText::lineAt(text, match.capturedStart(), lastPosition, lastLine);
        lastPosition = match.capturedStart();
        try {
            const OtpAuthData link = parseOtpAuthUrl(match.captured());
            if (const std::optional<QString> problem = ImportText::linkProblem(link))
                result.notes.append(ImportNote::leftOutLine(lastLine, link.name, ImportNote::leftOutBecause(*problem)));
            else
                result.records.append(fromLink(link, QString(), notes));
        } catch (const FormatException& error) {
            result.notes.append(ImportNote::leftOutLine(lastLine, QString(), error.message()));
        }
    }
    return result;
}

ImportParseResult UniversalImporter::parseGenericCsv(const QString& text, const ImportCancel& cancel)
{
    const ImportText::LanguageScope language;
    ImportText::checkSize(text);
    // The header row and the first data row are read first: a table that cannot be one is
    // refused before the rest of a large file is read. The rows are then taken one at a time
    // and never all held.
    QList<CsvRow> firstRows;
    CsvRowReader::forEachRow(
        text,
        [&firstRows](CsvRow& row) {
            firstRows.append(std::move(row));
            // False after the second row ends this first pass.
            return firstRows.size() < 2;
        },
        cancel);
    if (firstRows.size() < 2)
        throw FormatException(ImportText::pick(QStringLiteral("CSV 表格内容不足以解析（缺少表头或数据行）"),
                                                   QStringLiteral("CSV file must include both a header row and at least one data row.")));
    QStringList header;
    for (const QString& cell : firstRows.first().cells)
        header.append(cell.trimmed().toLower());
    firstRows.clear();
    const qsizetype secretCol = findColumn(header, {"secret", "secret_key", "totp", "login_totp", "otpauth", "key"});
    if (secretCol < 0)
        throw FormatException(ImportText::pick(QStringLiteral("未在 CSV 表头中找到密钥列 (如 secret, totp, otpauth)"),
                                                   QStringLiteral("Missing secret column in CSV header (expected e.g. secret, totp, otpauth).")));
    // These columns are optional: an index of -1 makes the cell lookup below return an empty text.
    const qsizetype nameCol = findColumn(header, {"name", "username", "account", "title", "login_username"});
    const qsizetype issuerCol = findColumn(header, {"issuer", "service", "provider", "folder"});
    const qsizetype digitsCol = findColumn(header, {"digits", "length"});
    const qsizetype periodCol = findColumn(header, {"period", "interval", "step"});
    const qsizetype algorithmCol = findColumn(header, {"algorithm", "algo"});

    ImportParseResult result;
    const QString notes = ImportText::pick(QStringLiteral("从 CSV 表格导入"), QStringLiteral("Imported from CSV"));
    bool headerSeen = false;
    const std::optional<int> unclosedQuoteLine = CsvRowReader::forEachRow(text, [&](CsvRow& row) {
        // exchange returns the old value, which is false only for the first row, so just the
        // header is skipped.
        if (!std::exchange(headerSeen, true))
            return true;
        const auto cell = [&row](qsizetype col) {
            // A row may be shorter than the header; its missing cells read as empty.
            return col >= 0 && col < row.cells.size() ? row.cells.at(col).trimmed() : QString();
        };
        const QString name = cell(nameCol);
        const QString issuer = cell(issuerCol);
        const QString shownName = !name.isEmpty() ? name : issuer;
        const QString secretCell = cell(secretCol);
        if (secretCell.isEmpty()) {
            result.notes.append(ImportNote::leftOutLine(row.line, shownName, ImportNote::blankSecretReason()));
            return true;
        }
        // Set only when the cell looks like a link but does not parse. Such a cell goes on to the
        // Base32 test, and if it fails there the note gives this more exact reason.
        QString linkError;
        if (secretCell.startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive)) {
            try {
                const OtpAuthData link = parseOtpAuthUrl(secretCell);
                if (const std::optional<QString> problem = ImportText::linkProblem(link)) {
                    result.notes.append(ImportNote::leftOutLine(row.line, !shownName.isEmpty() ? shownName : link.name,
                                                                ImportNote::leftOutBecause(*problem)));
                    return true;
                }
                // The link brings its own name, digits, period and algorithm, so those columns are
                // not read into the record; the issuer cell only fills in for a link without an
                // issuer.
                result.records.append(fromLink(link, issuer, notes));
                return true;
            } catch (const FormatException& error) {
                linkError = error.message();
            }
        }
        const QString secret = ImportText::cleanSecret(secretCell);
        if (!ImportText::isBase32Text(secret)) {
            result.notes.append(ImportNote::leftOutLine(
                row.line, shownName,
                !linkError.isEmpty() ? linkError : ImportNote::leftOutBecause(ImportNote::notBase32Why())));
            return true;
        }
        TotpRecordFields f;
        // With only the issuer "Mail" given, both name and issuer become "Mail".
        f.name = !name.isEmpty() ? name
                 : !issuer.isEmpty() ? issuer
                                     : ImportText::pick(QStringLiteral("CSV 导入账号"), QStringLiteral("CSV Account"));
        if (!issuer.isEmpty())
            f.issuer = issuer;
        f.secret = secret;
        // Only a whole number counts: "8.0" digits are 8 and "8.5" are 6; a period of "45.7"
        // is no period at all and gives 30.
        f.digits = ImportText::wholeNumberOfText(cell(digitsCol)) == 8 ? 8 : 6;
        f.period = ImportText::clampPeriod(ImportText::wholeNumberOfText(cell(periodCol)).value_or(30));
        f.algorithm = ImportText::algorithmOf(algorithmCol >= 0 ? cell(algorithmCol) : QStringLiteral("SHA1"));
        f.notes = notes;
        result.records.append(TotpRecord(std::move(f)));
        // Each path through this callback returns true, so unless cancelled the pass runs to the
        // end of the text and its returned line speaks for the whole table.
        return true;
    }, cancel);
    // Known only once the whole text is read; it still comes first.
    if (unclosedQuoteLine)
        result.notes.prepend(ImportNote::unclosedQuote(*unclosedQuoteLine));
    return result;
}

CsvRows UniversalImporter::parseCsv(QStringView text)
{
    return BitwardenParser::parseCsvRows(text);
}
