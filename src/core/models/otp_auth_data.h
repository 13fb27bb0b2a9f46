#pragma once

#include "core/models/totp_algorithm.h"
#include "core/models/totp_record.h"

#include <QString>
#include <optional>

// What an "otpauth://totp/..." link (or a bare Base32 secret) says about one entry.
struct OtpAuthData
{
    QString name;     // never empty
    QString issuer;   // may be empty
    QString secret;   // as read, white space removed
    int digits = 6;   // 6 or 8
    // The link's "digits" as written when it is a whole number: importers refuse a link whose
    // codes this app would shorten to 6 digits.
    std::optional<qint64> statedDigits;
    int period = 30;  // 10 to 120 seconds
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;

    // A new, never saved record with these values; an empty issuer becomes none.
    TotpRecord toDraftRecord() const;
};

// The one reader of "otpauth://" links: a scanned, pasted or imported text. Only
// time-based codes are taken. Throws FormatException with a message in the user's
// language for empty content, a text that is no otpauth link or more than one (a second
// link, or a line break or tab after the first), an HOTP or other link type, and a link
// without a secret.
OtpAuthData parseOtpAuthUrl(const QString& text);
