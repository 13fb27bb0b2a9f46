/*
 * Wraps OpenSSL's random source, SHA-256, HMAC, AES-CBC and PBKDF2, and adds Base64 and a
 * constant-time comparison. Ciphers and a keyless HMAC context are prepared once and reused, with
 * the key given per call, so calls share no keyed state. Errors fall into three kinds:
 * FormatException for data that cannot be decoded or decrypted, std::invalid_argument for unusable
 * parameters, and std::runtime_error when OpenSSL itself fails. Base64 text goes first to a fast
 * strict decoder, then to Qt's if that one declines.
 */
#include "core/utils/crypto_primitives.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace {
const unsigned char* bytes(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char*>(v.data());
}

// Fetched once: a cipher or MAC named by its legacy handle is looked up again on every
// use, which costs more than decrypting a small record. Never freed (shared, read-only).
const EVP_CIPHER* fetchedCipher(const char* name)
{
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!cipher)
        throw std::runtime_error("AES-CBC unavailable");
    return cipher;
}

// The key length alone selects the AES variant. All three ciphers are fetched on the first call,
// whatever its key; a fetch that throws leaves its static unset, so the next call tries again.
const EVP_CIPHER* cipherFor(QByteArrayView key)
{
    static const EVP_CIPHER* const aes128 = fetchedCipher("AES-128-CBC");
    static const EVP_CIPHER* const aes192 = fetchedCipher("AES-192-CBC");
    static const EVP_CIPHER* const aes256 = fetchedCipher("AES-256-CBC");
    switch (key.size()) {
    case 16: return aes128;
    case 24: return aes192;
    case 32: return aes256;
    default: throw std::invalid_argument("AES key must be 16, 24 or 32 bytes");
    }
}

using MacCtx = std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)>;

// An HMAC-SHA256 context without a key, copied for each MAC; one per thread, since a
// context is not for sharing between threads.
EVP_MAC_CTX* hmacTemplate()
{
    thread_local const MacCtx prepared = [] {
        std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
        // The context holds its own reference to the MAC, so mac may be released when this lambda
        // ends.
        MacCtx ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr, &EVP_MAC_CTX_free);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
        // A failed setup is stored as null, not thrown, so every later call on this thread reports
        // the error below without preparing again.
        if (ctx && EVP_MAC_CTX_set_params(ctx.get(), params) != 1)
            ctx.reset();
        return ctx;
    }();
    if (!prepared)
        throw std::runtime_error("HMAC-SHA256 unavailable");
    return prepared.get();
}

// The 6-bit value of a Base64 symbol, or -1. "=" counts as -1 too, which is how padding in the
// middle of a text is refused. A byte above 127 stays at or above 128 after the cast to char16_t
// and never reaches the table.
signed char base64Value(char16_t c)
{
    static constexpr auto table = [] {
        std::array<signed char, 128> values{};
        values.fill(-1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            values[static_cast<std::size_t>(alphabet[i])] = static_cast<signed char>(i);
        return values;
    }();
    return c < 128 ? table[c] : -1;
}

// Base64 in its one regular form (alphabet, "=" only as the final padding, zero unused bits)
// decoded directly; false for anything else, which the general decoder then judges.
template <typename Char>
bool decodeRegularBase64(const Char* text, qsizetype size, QByteArray& out)
{
    // Passing this test means at least four characters, so looking at the last two below stays
    // within the text.
    if (size == 0 || size % 4 != 0)
        return false;
    // Each "=" takes one byte off the last group: "QUI=" gives 4 / 4 * 3 - 1 = 2 bytes and "QQ=="
    // gives 1.
    const int padding = text[size - 1] == Char('=') ? (text[size - 2] == Char('=') ? 2 : 1) : 0;
    out.resize(size / 4 * 3 - padding);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // A padded last group is left out of the loop and handled on its own afterwards.
    const qsizetype full = padding ? size - 4 : size;
    for (qsizetype i = 0; i < full; i += 4) {
        const int a = base64Value(static_cast<char16_t>(text[i])), b = base64Value(static_cast<char16_t>(text[i + 1]));
        const int c = base64Value(static_cast<char16_t>(text[i + 2])), d = base64Value(static_cast<char16_t>(text[i + 3]));
        // The OR is negative as soon as one value is -1, so a single test covers all four. On
        // false, out may already be partly written; callers must ignore it.
        if ((a | b | c | d) < 0)
            return false;
        const unsigned group = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
        *o++ = static_cast<unsigned char>(group >> 16);
        *o++ = static_cast<unsigned char>(group >> 8);
        *o++ = static_cast<unsigned char>(group);
    }
    if (padding) {
        const Char* last = text + size - 4;
        const int a = base64Value(static_cast<char16_t>(last[0])), b = base64Value(static_cast<char16_t>(last[1]));
        const int c = padding == 1 ? base64Value(static_cast<char16_t>(last[2])) : 0;
        // The bits beyond the last whole byte must be zero: four of them with "==", two with "=".
        // "QQ==" passes because Q is 16, whose low four bits are clear; "QR==" does not, as R is
        // 17.
        if ((a | b | c) < 0 || (padding == 2 ? (b & 0x0F) : (c & 0x03)) != 0)
            return false;
        const unsigned group = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6);
        *o++ = static_cast<unsigned char>(group >> 16);
        if (padding == 1)
            *o++ = static_cast<unsigned char>(group >> 8);
    }
    return true;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Bad length and bad padding share one message, so a caller cannot tell them apart by its text.
// The exception is only built here; the caller throws it.
FormatException cipherFailure()
{
    return FormatException(AppLocaleState::pick(QStringLiteral("解密失败：填充或长度无效"),
                                                QStringLiteral("Decryption failed: invalid padding or length.")));
}
} // namespace

QByteArray CryptoPrimitives::randomBytes(int count)
{
    // Uninitialized memory is enough, as RAND_bytes either fills all of it or the function throws.
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw std::runtime_error("secure random generator failed");
    return out;
}

// The same source as randomBytes, but the result stays in a SecretBytes. A count of zero gives an
// empty secret without asking the generator.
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
    return hmacSha256(key, data, {});
}

// The MAC of first followed by second, without joining them in memory. The boundary leaves no
// trace: "ab" with "c" gives the same result as "a" with "bc", so a caller to whom the split
// matters must fix the lengths.
QByteArray CryptoPrimitives::hmacSha256(QByteArrayView key, QByteArrayView first, QByteArrayView second)
{
    QByteArray out(32, Qt::Uninitialized);
    std::size_t length = 0;
    // A null key would mean "the key set before": an empty key still needs an address.
    static const unsigned char emptyKey = 0;
    // A keyed copy for this call; the template stays keyless, and the copy is freed on the
    // throwing path too.
    const MacCtx ctx(EVP_MAC_CTX_dup(hmacTemplate()), &EVP_MAC_CTX_free);
    // Empty parts are skipped, so their views may hold a null pointer. The final length is checked
    // because out is uninitialized and must be filled completely.
    if (!ctx || EVP_MAC_init(ctx.get(), key.isEmpty() ? &emptyKey : bytes(key), static_cast<std::size_t>(key.size()), nullptr) != 1
        || (!first.isEmpty() && EVP_MAC_update(ctx.get(), bytes(first), static_cast<std::size_t>(first.size())) != 1)
        || (!second.isEmpty() && EVP_MAC_update(ctx.get(), bytes(second), static_cast<std::size_t>(second.size())) != 1)
        || EVP_MAC_final(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, 32) != 1 || length != 32)
        throw std::runtime_error("HMAC-SHA256 failed");
    return out;
}

// The time taken does not depend on where the contents differ. Unequal lengths return at once, so
// only the contents are compared in this way.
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

// Returns only the ciphertext, padded by OpenSSL's default PKCS#7 rule. The IV is not part of it,
// so the caller has to keep it for decryption.
QByteArray CryptoPrimitives::aesCbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext)
{
    const EVP_CIPHER* cipher = cipherFor(key);
    if (iv.size() != 16)
        throw std::invalid_argument("AES-CBC needs a 16-byte IV");
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so one extra block is room enough: 20 bytes become 32, and 16
    // bytes also become 32.
    QByteArray out(plaintext.size() + 16, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), bytes(iv)) != 1
        || EVP_EncryptUpdate(ctx.get(), o, &written, bytes(plaintext), static_cast<int>(plaintext.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), o + written, &last) != 1)
        throw std::runtime_error("AES-CBC encryption failed");
    // For 20 bytes of plaintext, the update writes 16 and the final step 16 more, so 32 of the 36
    // reserved bytes remain.
    out.truncate(written + last);
    return out;
}

// A wrong IV or ciphertext length counts as bad data and gives a FormatException, unlike in
// aesCbcEncrypt. A wrong key length still gives std::invalid_argument from cipherFor.
SecretBytes CryptoPrimitives::aesCbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext)
{
    const EVP_CIPHER* cipher = cipherFor(key);
    // Padding is always added when encrypting, so even an empty plaintext has a 16-byte
    // ciphertext; an empty one cannot be valid.
    if (iv.size() != 16 || ciphertext.isEmpty() || ciphertext.size() % 16 != 0)
        throw cipherFailure();
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // OpenSSL asks for one block of room beyond the input when decrypting with padding.
    SecretBytes out(static_cast<std::size_t>(ciphertext.size()) + 16);
    int written = 0;
    int last = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), bytes(iv)) != 1
        || EVP_DecryptUpdate(ctx.get(), out.data(), &written, bytes(ciphertext), static_cast<int>(ciphertext.size())) != 1)
        throw std::runtime_error("AES-CBC decryption failed");
    // The update holds back the last block until its padding is checked here. A wrong key usually
    // fails at this point, but may pass by chance, so success does not prove that the key was
    // right.
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &last) != 1)
        throw cipherFailure();
    // Copies only the real plaintext: a 32-byte ciphertext of 20 bytes yields 16 from the update
    // and 4 from the final step.
    return SecretBytes(out.data(), static_cast<std::size_t>(written + last));
}

// The derived key is made in 32-byte blocks, each costing the full iteration count, so a length of
// 64 takes twice the work of 32.
SecretBytes CryptoPrimitives::pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations, int length)
{
    if (iterations < 1 || length < 1)
        throw std::invalid_argument("PBKDF2 needs at least one iteration and one byte");
    SecretBytes out(static_cast<std::size_t>(length));
    // Stands in for an empty password or salt, whose view may hold a null pointer; the length
    // passed along stays 0.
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
    // Applied before either decoder, so text without its padding, such as "QQ", is refused.
    if (text.size() % 4 != 0)
        throw invalid();
    QByteArray decoded;
    if (decodeRegularBase64(text.data(), text.size(), decoded))
        return decoded;
    // Reached by empty text, which decodes to no bytes, and by text the strict decoder declined.
    // decoded may be half filled by then and is dropped.
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw invalid();
    return std::move(result.decoded);
}

// Decodes regular text straight from UTF-16 without a Latin-1 copy. Anything else is converted and
// passed to the byte overload, which also throws for a wrong length.
QByteArray CryptoPrimitives::base64Decode(QStringView text)
{
    QByteArray decoded;
    if (decodeRegularBase64(text.utf16(), text.size(), decoded))
        return decoded;
    return base64Decode(text.toLatin1());
}

// Qt's default is the standard alphabet with padding, the form that decodeRegularBase64 reads
// directly.
QString CryptoPrimitives::base64Encode(QByteArrayView bytesIn)
{
    return QString::fromLatin1(bytesIn.toByteArray().toBase64());
}
