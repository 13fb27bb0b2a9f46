#pragma once

#include "core/utils/import/import_json.h"
#include "core/utils/import/import_parse_result.h"

#include <QString>

// The unencrypted backup file of 2FAS Authenticator (".2fas", JSON). Static, pure and
// synchronous; fails with FormatException in the user's language (an encrypted backup gets
// the way to export it without a password), or WrongKindException for a number or text of
// the wrong JSON kind.
class TwoFasParser
{
public:
    // "services" is a list, or "schemaVersion" comes with "services" or "servicesEncrypted".
    static bool isTwoFasJson(const ImportJsonValue& root);
    static ImportParseResult parse(const QString& text);
    // The same on an already decoded root (the format detector decodes once); stops with
    // ImportCancel::Cancelled once `cancel` is set.
    static ImportParseResult parseRoot(const ImportJsonValue& root, const ImportCancel& cancel = {});
};
