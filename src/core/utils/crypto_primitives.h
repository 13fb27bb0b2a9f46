#pragma once

#include "core/utils/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <QString>

// Thin wrappers over OpenSSL for the vault's envelopes and keys. Failures throw
// std::runtime_error (FormatException for Base64 input).
class CryptoPrimitives
{
public:
    static QByteArray randomBytes(int count);
    static SecretBytes randomSecret(std::size_t count);

    static QByteArray sha256(QByteArrayView data);
    static QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);
    // The MAC of first followed by second, without joining them.
    static QByteArray hmacSha256(QByteArrayView key, QByteArrayView first, QByteArrayView second);
    // Constant time; false for different lengths.
    static bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

    // AES-CBC with PKCS#7 padding; the key length (16, 24 or 32 bytes) picks AES-128/192/256.
    static QByteArray aesCbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext);
    // A bad padding or length throws a FormatException in the user's language.
    static SecretBytes aesCbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext);

    static SecretBytes pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations, int length);

    // Standard alphabet with padding; anything else throws a FormatException.
    static QByteArray base64Decode(QByteArrayView text);
    // The same on text: anything outside Latin-1 reads as '?', so it is invalid.
    static QByteArray base64Decode(QStringView text);
    static QString base64Encode(QByteArrayView bytes);

    static QByteArrayView view(const SecretBytes& bytes)
    {
        return QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
};
