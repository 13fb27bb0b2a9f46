#pragma once

#include "core/models/totp_record.h"
#include "core/models/vault_custom_field.h"
#include "core/utils/import/csv_row_reader.h"
#include "core/utils/import/import_json.h"
#include "core/utils/import/import_parse_result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The unencrypted JSON and CSV exports of the Bitwarden password manager. Every item kind is
// kept (logins with or without a code, notes, cards, identities, others) with its folder,
// custom fields and notes. Static, pure and synchronous; fails with FormatException in the
// user's language, or WrongKindException for a number or text of the wrong JSON kind.
class BitwardenParser
{
public:
    static ImportParseResult parseJson(const QString& text);
    // The same on an already decoded root (the format detector decodes once). This and
    // parseCsv stop with ImportCancel::Cancelled once `cancel` is set.
    static ImportParseResult parseJsonRoot(const ImportJsonValue& root, const ImportCancel& cancel = {});
    static ImportParseResult parseCsv(const QString& text, const ImportCancel& cancel = {});

    // The CSV row reader shared with the generic CSV importer.
    static CsvRows parseCsvRows(QStringView text, const ImportCancel& cancel = {}) { return CsvRowReader::read(text, cancel); }

    // A record with the item's code, or none when the code is neither an "otpauth://" link
    // that parses nor a Base32 secret; then *whyNot (when given) says why, in the user's
    // language.
    static std::optional<TotpRecord> convertTotp(const QList<VaultCustomField>& customFields,
                                                  const std::optional<QString>& folder, const QString& itemName,
                                                  const std::optional<QString>& notes, const QString& password,
                                                  const QString& totp, const QString& userName, const QString& website,
                                                  QString* whyNot = nullptr);
    // The notes, then a "[Password History]" block of the non-blank history lines; none
    // when nothing is left.
    static std::optional<QString> buildEnrichedNotes(const QString& notes, const QStringList* history = nullptr);
};
