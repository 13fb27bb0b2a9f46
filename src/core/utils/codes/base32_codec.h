#pragma once

#include "core/utils/secret_bytes.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

// RFC 4648 Base32 with the alphabet A-Z 2-7, as TOTP secrets are written.
class Base32Codec
{
public:
    // Upper-case text without "=" padding; the empty text for no bytes.
    static QString encode(const QByteArray& bytes);
    static QString encode(const SecretBytes& bytes);

    // Decodes a secret: letters in either case, "=" padding optional but only at the end.
    // Trailing bits that do not fill a byte are dropped, as encoders leave them zero.
    // None when a symbol lies outside the alphabet (white space included), when a lone
    // last symbol carries no whole byte, or when nothing decodes.
    static std::optional<SecretBytes> decode(QStringView text);
};
