#pragma once

#include <QString>
#include <optional>

// HMAC hash of a TOTP code.
enum class TotpAlgorithm { sha1, sha256, sha512 };

// "SHA1", "SHA256" or "SHA512".
QString totpAlgorithmWireText(TotpAlgorithm algorithm);

// What the screens show: "SHA-1", "SHA-256" or "SHA-512".
QString totpAlgorithmDisplayText(TotpAlgorithm algorithm);

// Upper-cases (does not trim); only "SHA256" and "SHA512" pick those, anything else,
// "SHA-256" and none included, is SHA-1.
TotpAlgorithm parseTotpAlgorithm(const std::optional<QString>& text);
