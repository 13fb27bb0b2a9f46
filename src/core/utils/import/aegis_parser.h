#pragma once

#include "core/utils/import/import_json.h"
#include "core/utils/import/import_parse_result.h"

#include <QString>

// The plaintext JSON export of Aegis Authenticator. Static, pure and synchronous; fails with
// FormatException in the user's language (an encrypted export gets the way to export it
// without encryption), or WrongKindException for a number or text of the wrong JSON kind.
class AegisParser
{
public:
    // "db" is an object holding an "entries" list.
    static bool isAegisJson(const ImportJsonValue& root);
    // "header" -> "slots" is a non-empty list: the export is encrypted.
    static bool hasKeySlots(const ImportJsonValue& root);
    static ImportParseResult parse(const QString& text);
    // The same on an already decoded root (the format detector decodes once); stops with
    // ImportCancel::Cancelled once `cancel` is set.
    static ImportParseResult parseRoot(const ImportJsonValue& root, const ImportCancel& cancel = {});
};
