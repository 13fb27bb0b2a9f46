/*
 * Encrypts a secret with AES-256-GCM through OpenSSL into prefixed Base64 text, and reverses that.
 * wrap() and unwrap() share one byte layout (version, nonce, ciphertext, tag) and the same
 * associated data, so changing one of these constants makes text wrapped earlier unreadable.
 */
#include "local_secret_wrapper.h"

#include <QByteArray>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {
constexpr unsigned char kVersion = 1;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// Binds the blob to its purpose, like a data description.
constexpr unsigned char kAad[] = "QuendrelTOTP";
// Leaves out the literal's terminating null: 13 bytes become 12.
constexpr int kAadSize = sizeof(kAad) - 1;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
} // namespace

std::optional<QString> LocalSecretWrapper::wrap(const SecretBytes& key, const SecretBytes& plaintext)
{
    if (key.size() != 32 || plaintext.isEmpty())
        return std::nullopt;
    const int length = static_cast<int>(plaintext.size());
    // GCM ciphertext is as long as its plaintext: 20 secret bytes make a blob of 1 + 12 + 20 + 16
    // = 49.
    QByteArray blob(1 + kNonceSize + length + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    out[0] = kVersion;
    unsigned char* nonce = out + 1;
    unsigned char* cipher = nonce + kNonceSize;
    // Reusing a nonce under the same key breaks GCM, so each call draws a fresh random one;
    // wrapping the same plaintext again therefore gives different text.
    if (RAND_bytes(nonce, kNonceSize) != 1)
        return std::nullopt;

    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int written = 0;
    int finalLength = 0;
    // The update with a null output feeds in the associated data and must precede the plaintext;
    // the tag can be fetched only after the final step.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &written, kAad, kAadSize) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &written, plaintext.data(), length) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + written, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + length) != 1)
        return std::nullopt;
    return QString::fromLatin1(prefix) + QString::fromLatin1(blob.toBase64());
}

std::optional<SecretBytes> LocalSecretWrapper::unwrap(const SecretBytes& key, const QString& wrapped)
{
    const QString head = QString::fromLatin1(prefix);
    if (key.size() != 32 || wrapped.size() <= head.size() || !wrapped.startsWith(head))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(wrapped.mid(head.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& blob = *decoded;
    // 29 bytes would be version, nonce and tag with no ciphertext, which wrap() never produces, so
    // the shortest accepted blob is 30.
    if (blob.size() <= 1 + kNonceSize + kTagSize || static_cast<unsigned char>(blob[0]) != kVersion)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(blob.constData());
    const unsigned char* nonce = in + 1;
    const unsigned char* cipher = nonce + kNonceSize;
    const int length = static_cast<int>(blob.size()) - 1 - kNonceSize - kTagSize;

    SecretBytes plain(static_cast<std::size_t>(length));
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int written = 0;
    int finalLength = 0;
    // Decryption fills plain before the tag is verified. EVP_DecryptFinal_ex does that check, so
    // the tag must be set before it, and plain must not be used unless the whole chain succeeds.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &written, kAad, kAadSize) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &written, cipher, length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                            const_cast<unsigned char*>(cipher + length)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &finalLength) != 1)
        return std::nullopt; // plain is wiped by its destructor
    return plain;
}
