#pragma once

#include "core/utils/import/csv_row_reader.h"
#include "core/utils/import/import_parse_result.h"

#include <QRegularExpression>
#include <QString>

// The detector's last resort for texts no known app wrote: "otpauth://" links anywhere in a
// free text, and CSV tables whose header names a secret column (other columns found by common
// aliases). Static, pure and synchronous.
class UniversalImporter
{
public:
    static bool containsOtpAuthLinks(const QString& text);
    // One record per link that parses, in order; links that do not are noted. Never fails
    // (but for ImportCancel::Cancelled once `cancel` is set, as parseGenericCsv).
    static ImportParseResult extractFromText(const QString& text, const ImportCancel& cancel = {});
    // Fails with FormatException without a header and a data row, or without a secret
    // column; rows without a usable secret are noted.
    static ImportParseResult parseGenericCsv(const QString& text, const ImportCancel& cancel = {});

    static CsvRows parseCsv(QStringView text);
    // "otpauth://" and what follows up to white space, a quote, a back quote, "<" or ">";
    // compiled on first use.
    static const QRegularExpression& otpAuthRegex();
};
