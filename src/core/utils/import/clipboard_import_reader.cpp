#include "core/utils/import/clipboard_import_reader.h"

#include "core/models/otp_auth_data.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/import/import_format_detector.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {
// 16 to 64 Base32 letters: shorter is no usable key, longer is something else.
bool isClipboardBareSecret(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Z2-7]{16,64}\\z"));
    return pattern.match(text).hasMatch();
}

bool endsClipboardLink(QChar c)
{
    const QChar::Category kind = c.category();
    return kind == QChar::Other_Control || kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph;
}

// The text's one authenticator link, from its scheme to the end of its line (spaces stay: a
// scanned label carries them); none when the text holds no link or a second one. Words before
// the link ("My code: ...") and lines after it are no part of it.
std::optional<QString> onlyClipboardLink(const QString& text)
{
    static const QLatin1String scheme("otpauth://");
    const qsizetype start = text.indexOf(scheme, 0, Qt::CaseInsensitive);
    if (start < 0 || text.indexOf(scheme, start + 1, Qt::CaseInsensitive) >= 0)
        return std::nullopt;
    const auto end = std::find_if(text.cbegin() + start, text.cend(), endsClipboardLink);
    return text.mid(start, end - (text.cbegin() + start));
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
