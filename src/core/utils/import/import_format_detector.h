#pragma once

#include "core/utils/import/detected_import_result.h"
#include "core/utils/import/import_cancel.h"

#include <QString>
#include <optional>

// Turns the whole text of a file or of the clipboard into records without asking which app
// wrote it: a fixed sequence of tests, the first that matches picks the parser. Static,
// pure and synchronous. Fails with FormatException in the user's language: empty text,
// malformed JSON, a recognised export that is broken or encrypted, or nothing recognised.
class ImportFormatDetector
{
public:
    // fileName only shows inside the text and generic CSV labels. Every step stops with
    // ImportCancel::Cancelled once `cancel` is set.
    static DetectedImportResult detectAndParse(const QString& text, const std::optional<QString>& fileName = std::nullopt,
                                               const ImportCancel& cancel = {});
};
