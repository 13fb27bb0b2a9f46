#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/import_cancel.h"
#include "core/utils/import/import_parse_result.h"

#include <QString>

#include <optional>

// What a clipboard text holds, in the order the clipboard import tries it.
struct ClipboardImportReading
{
    enum class Kind {
        // Nothing the import takes: its "nothing found" notice.
        nothing,
        // Exactly one authenticator link: `draft` for the editor.
        link,
        // A Google Authenticator export link: `parsed` for its preview.
        googleExport,
        // Another app's export (or several links) as the format detector reads it: `parsed`
        // and `sourceName` for the batch preview.
        detectedExport,
        // A bare Base32 secret: `draft` for the editor.
        bareSecret,
    };
    Kind kind = Kind::nothing;
    std::optional<TotpRecord> draft;
    ImportParseResult parsed;
    QString sourceName;
};

// Reads a clipboard text whole: one link, else an export, else a bare secret, whichever reads
// first; a reading that fails falls through to the next. The text may be tens of megabytes,
// so this runs on the import worker, never on the UI thread.
class ClipboardImportReader
{
public:
    // `text` as the clipboard holds it (trimmed here). Never throws a format error: a text
    // that nothing reads is `nothing`. Stops with ImportCancel::Cancelled once `cancel` is set.
    static ClipboardImportReading read(const QString& text, const ImportCancel& cancel = {});
};
