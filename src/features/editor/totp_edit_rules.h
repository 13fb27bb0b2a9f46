#pragma once

#include "features/editor/custom_field_edit_result.h"
#include "features/editor/totp_edit_values.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The record editor's rules as plain functions: what counts as a change, what stops a save
// and the record a save hands back. `initial` is the record the editor was opened with (a
// saved record, or a draft with id 0); none for a new record.
class TotpEditRules
{
public:
    TotpEditRules() = delete;

    static constexpr int minPeriod = 10;
    static constexpr int maxPeriod = 120;
    // Written into every record the editor returns.
    static inline const QString clientVersion = QStringLiteral("3.3.0");

    // Trimmed, then every white-space run inside removed; letter case kept.
    static QString normalizeSecret(const QString& secret);

    // Whether closing must ask before discarding. A draft with a secret or a name counts as
    // changed even when untouched, so it is not thrown away silently.
    static bool hasChanges(const std::optional<TotpRecord>& initial, const TotpEditValues& values);

    // The account name is blank.
    static bool isNameMissing(const TotpEditValues& values);

    // The secret cannot give a code: its normalised form is not empty and not Base32 as the
    // code generator reads it (upper-cased, "=" padding allowed). Checked for a new record, a
    // draft, and an edit that changed the secret; a saved record's untouched secret passes, so
    // old imports stay editable.
    static bool isSecretRejected(const std::optional<TotpRecord>& initial, const TotpEditValues& values);

    // The website text needs the URL notice before it is kept: not empty, not a navigable web
    // address, and not the text the user already chose to keep.
    static bool needsUrlNotice(const QString& websiteUrl, const std::optional<QString>& acceptedInvalidUrl);

    // A non-empty folder that is no valid folder name.
    static bool isFolderRejected(const QString& folder);

    // A period text of the advanced settings: a whole number in 10..120, blanks around it
    // allowed; none otherwise.
    static std::optional<int> parsePeriod(const QString& text);

    // The record a save returns. An edit keeps the saved record's createdAt and syncVersion;
    // a new record, and a draft without a creation time, gets `now`. updatedAt stays empty so
    // the store stamps the save.
    static TotpRecord buildResult(const std::optional<TotpRecord>& initial, const TotpEditValues& values,
                                  const QDateTime& now);

    // Applies what the custom field dialog returned for the field at `index` (none: a new field).
    static void applyCustomFieldResult(QList<VaultCustomField>& fields, const CustomFieldEditResult& result,
                                       std::optional<int> index);

    // "field_" and the time in whole milliseconds since the epoch.
    static QString newCustomFieldId(const QDateTime& now);
};
