#include "core/utils/import/clipboard_import_reader.h"

#include "core/models/otp_auth_data.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/universal_importer.h"

#include <QRegularExpression>

#include <optional>

namespace {
// 16 to 64 Base32 letters: shorter is no usable key, longer is something else.
bool isClipboardBareSecret(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Z2-7]{16,64}\\z"));
    return pattern.match(text).hasMatch();
}

// The text's one authenticator link, cut out as the batch of links cuts each of its own: it
// ends at white space, a quote, a back quote or an angle bracket, so words before it ("My
// code: ...") or after it ("... OK") never reach its secret, name or issuer. None when the
// text holds no link or a second one.
std::optional<QString> onlyClipboardLink(const QString& text)
{
    QRegularExpressionMatchIterator links = UniversalImporter::otpAuthRegex().globalMatch(text);
    if (!links.hasNext())
        return std::nullopt;
    QString link = links.next().captured();
    if (links.hasNext())
        return std::nullopt;
    return link;
}
} // namespace

ClipboardImportReading ClipboardImportReader::read(const QString& whole, const ImportCancel& cancel)
{
    cancel.check();
    const QString text = whole.trimmed();
    ClipboardImportReading reading;
    if (text.isEmpty())
        return reading;

    cancel.check();
    if (const std::optional<QString> link = onlyClipboardLink(text)) {
        try {
            reading.draft = parseOtpAuthUrl(*link).toDraftRecord();
            reading.kind = ClipboardImportReading::Kind::link;
            return reading;
        } catch (...) {
            // Not exactly one usable link: the next readings may still take the text.
        }
    }

    // A Google Authenticator export link goes the way a scanned one does; other apps'
    // exports through the format detector. An encrypted backup of this app reads as no record.
    try {
        cancel.check();
        if (GoogleMigrationParser::isGoogleMigrationUrl(text)) {
            ImportParseResult parsed = GoogleMigrationParser::parse(text, cancel);
            if (!parsed.records.isEmpty()) {
                reading.parsed = std::move(parsed);
                reading.kind = ClipboardImportReading::Kind::googleExport;
                return reading;
            }
        } else {
            DetectedImportResult detected = ImportFormatDetector::detectAndParse(text, std::nullopt, cancel);
            if (!detected.records.isEmpty()) {
                reading.parsed.records = std::move(detected.records);
                reading.parsed.notes = std::move(detected.notes);
                reading.sourceName = detected.sourceName;
                reading.kind = ClipboardImportReading::Kind::detectedExport;
                return reading;
            }
        }
    } catch (const ImportCancel::Cancelled&) {
        throw;
    } catch (...) {
        // Not an export either: perhaps a bare secret.
    }

    cancel.check();
    QString secret = text;
    secret.removeIf([](QChar c) { return c.isSpace(); });
    secret = secret.toUpper();
    if (isClipboardBareSecret(secret)) {
        // A secret alone: the editor's defaults for everything else.
        reading.draft = TotpRecord(TotpRecordFields{.id = 0, .name = QString(), .issuer = QString(), .secret = secret});
        reading.kind = ClipboardImportReading::Kind::bareSecret;
    }
    return reading;
}
