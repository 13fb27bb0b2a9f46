#include "core/utils/crypto_primitives.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

namespace {
const unsigned char* bytes(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char*>(v.data());
}

const EVP_CIPHER* cipherFor(QByteArrayView key)
{
    switch (key.size()) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: throw std::invalid_argument("AES key must be 16, 24 or 32 bytes");
    }
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

FormatException cipherFailure()
{
    return FormatException(AppLocaleState::pick(QStringLiteral("解密失败：填充或长度无效"),
                                                QStringLiteral("Decryption failed: invalid padding or length.")));
}
} // namespace

QByteArray CryptoPrimitives::randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw std::runtime_error("secure random generator failed");
    return out;
}

SecretBytes CryptoPrimitives::randomSecret(std::size_t count)
{
    SecretBytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("secure random generator failed");
    return out;
}

QByteArray CryptoPrimitives::sha256(QByteArrayView data)
{
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(bytes(data), static_cast<size_t>(data.size()), reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QByteArray CryptoPrimitives::hmacSha256(QByteArrayView key, QByteArrayView data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    static const unsigned char emptyKey = 0;
    if (!HMAC(EVP_sha256(), key.isEmpty() ? &emptyKey : bytes(key), static_cast<int>(key.size()), bytes(data),
              static_cast<size_t>(data.size()), reinterpret_cast<unsigned char*>(out.data()), &length)
        || length != 32)
        throw std::runtime_error("HMAC-SHA256 failed");
    return out;
}

bool CryptoPrimitives::constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // OR of the XOR of every pair, tested once at the end.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray CryptoPrimitives::aesCbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext)
{
    const EVP_CIPHER* cipher = cipherFor(key);
    if (iv.size() != 16)
        throw std::invalid_argument("AES-CBC needs a 16-byte IV");
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray out(plaintext.size() + 16, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), bytes(iv)) != 1
        || EVP_EncryptUpdate(ctx.get(), o, &written, bytes(plaintext), static_cast<int>(plaintext.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), o + written, &last) != 1)
        throw std::runtime_error("AES-CBC encryption failed");
    out.truncate(written + last);
    return out;
}

SecretBytes CryptoPrimitives::aesCbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext)
{
    const EVP_CIPHER* cipher = cipherFor(key);
    if (iv.size() != 16 || ciphertext.isEmpty() || ciphertext.size() % 16 != 0)
        throw cipherFailure();
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    SecretBytes out(static_cast<std::size_t>(ciphertext.size()) + 16);
    int written = 0;
    int last = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), bytes(iv)) != 1
        || EVP_DecryptUpdate(ctx.get(), out.data(), &written, bytes(ciphertext), static_cast<int>(ciphertext.size())) != 1)
        throw std::runtime_error("AES-CBC decryption failed");
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &last) != 1)
        throw cipherFailure();
    return SecretBytes(out.data(), static_cast<std::size_t>(written + last));
}

SecretBytes CryptoPrimitives::pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations, int length)
{
    if (iterations < 1 || length < 1)
        throw std::invalid_argument("PBKDF2 needs at least one iteration and one byte");
    SecretBytes out(static_cast<std::size_t>(length));
    static const char empty = 0;
    if (PKCS5_PBKDF2_HMAC(password.isEmpty() ? &empty : password.data(), static_cast<int>(password.size()),
                          salt.isEmpty() ? reinterpret_cast<const unsigned char*>(&empty) : bytes(salt),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), length, out.data())
        != 1)
        throw std::runtime_error("PBKDF2-HMAC-SHA256 failed");
    return out;
}

QByteArray CryptoPrimitives::base64Decode(QByteArrayView text)
{
    const auto invalid = [] {
        return FormatException(AppLocaleState::pick(QStringLiteral("Base64 数据无效"), QStringLiteral("Invalid Base64 data.")));
    };
    if (text.size() % 4 != 0)
        throw invalid();
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw invalid();
    return std::move(result.decoded);
}

QString CryptoPrimitives::base64Encode(QByteArrayView bytesIn)
{
    return QString::fromLatin1(bytesIn.toByteArray().toBase64());
}
