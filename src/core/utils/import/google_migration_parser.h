#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/import_cancel.h"
#include "core/utils/import/import_parse_result.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

// The "otpauth-migration://offline?data=..." texts of Google Authenticator's export QR codes:
// a Base64 protocol-buffers payload read with ProtoReader, no schema compiler involved.
// Static, pure and synchronous; fails with FormatException in the user's language, and one
// bad field anywhere fails the whole code.
class GoogleMigrationParser
{
public:
    // The trimmed text begins with "otpauth-migration://" (exact case).
    static bool isGoogleMigrationUrl(const QString& text);
    // The code's records in payload order, entries without a secret and HOTP entries noted,
    // and the code's position when the export spans several codes. Both stop with
    // ImportCancel::Cancelled once `cancel` is set.
    static ImportParseResult parse(const QString& text, const ImportCancel& cancel = {});

    static ImportParseResult parsePayload(QByteArrayView bytes, const ImportCancel& cancel = {});
    // One entry, or none without a secret. *isHotp and *name (when given) tell the caller
    // what to note.
    static std::optional<TotpRecord> parseOtpParameters(QByteArrayView bytes, bool* isHotp = nullptr,
                                                         QString* name = nullptr);
};
