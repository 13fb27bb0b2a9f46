/*
 * Encrypts vault data, derives keys from passwords and recovery keys, and computes the hashes that
 * prove knowledge of a key. A password and salt go through PBKDF2 to a 32-byte key, which then
 * feeds the encrypt and decrypt calls or the auth hashes. New envelopes are written here as
 * iv:tag:ciphertext, while reading also accepts the v2 form and hands it to VaultEnvelopeV2. The
 * only object is the shared instance, and the code here keeps no key or other state between calls.
 */
#include "core/services/vault_crypto_service.h"

#include "config/app_config.h"
#include "core/localization/app_locale_state.h"
#include "core/services/vault_envelope_v2.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/format_exception.h"

#include <QCoro/QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace {
const char recoveryAlphabet[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// Hashes key, label and salt joined in that order into 64 lowercase hex digits. The order and the
// label are part of the result, so changing either invalidates hashes already stored.
QString hashHex(const SecretBytes& key, const QByteArray& label, const QByteArray& salt)
{
    QByteArray input = CryptoPrimitives::view(key).toByteArray();
    input.append(label).append(salt);
    const QByteArray digest = CryptoPrimitives::sha256(input);
    // The joined buffer starts with the raw key, so it is wiped as soon as the digest exists.
    SecretBytes::wipe(input);
    return QString::fromLatin1(digest.toHex());
}
} // namespace

VaultCryptoService& VaultCryptoService::instance()
{
    static VaultCryptoService service;
    return service;
}

// A count outside the limits becomes the default, not the nearest limit. The comparison is made in
// 64 bits, before the cast, so a huge value cannot wrap into the accepted range.
int VaultCryptoService::clampIterations(qint64 iterations)
{
    if (iterations < minKdfIterations || iterations > maxKdfIterations)
        return defaultKdfIterations;
    return static_cast<int>(iterations);
}

QString VaultCryptoService::encryptBytes(QByteArrayView plaintext, const SecretBytes& key) const
{
    // A fresh IV for each call makes equal plaintexts give different envelopes.
    const QByteArray iv = CryptoPrimitives::randomBytes(16);
    const QByteArray ciphertext = CryptoPrimitives::aesCbcEncrypt(CryptoPrimitives::view(key), iv, plaintext);
    // The tag covers the IV as well as the ciphertext, since a changed IV would alter the first
    // decrypted block.
    const QByteArray tag = CryptoPrimitives::hmacSha256(CryptoPrimitives::view(key), iv + ciphertext);
    // Base64 has no colon, so the separators are unambiguous. The 16-byte IV takes 24 characters
    // and the 32-byte tag takes 44.
    return QString::fromLatin1(iv.toBase64() + ':' + tag.toBase64() + ':' + ciphertext.toBase64());
}

QString VaultCryptoService::encryptBytes(const SecretBytes& plaintext, const SecretBytes& key) const
{
    return encryptBytes(CryptoPrimitives::view(plaintext), key);
}

SecretBytes VaultCryptoService::decryptBytes(const QString& envelope, const SecretBytes& key) const
{
    const QString text = envelope.trimmed();
    // The two forms cannot be confused: a three-part envelope has its first colon after 24
    // characters of IV, not after two.
    if (text.startsWith(QLatin1String("v2:")))
        return VaultEnvelopeV2::decryptBytes(text, key);

    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3)
        throw FormatException(AppLocaleState::pick(QStringLiteral("密文格式无效，缺少认证签名或初始向量"),
                                                   QStringLiteral("Invalid ciphertext format: missing HMAC signature or IV.")));
    const QByteArray iv = CryptoPrimitives::base64Decode(parts[0].toLatin1());
    const QByteArray tag = CryptoPrimitives::base64Decode(parts[1].toLatin1());
    const QByteArray ciphertext = CryptoPrimitives::base64Decode(parts[2].toLatin1());
    if (iv.size() != 16 || tag.size() != 32 || ciphertext.isEmpty())
        throw FormatException(AppLocaleState::pick(QStringLiteral("密文参数长度校验失败"), QStringLiteral("Malformed ciphertext parameters.")));
    // The tag is checked before any decryption, so a wrong key or a flipped byte never reaches
    // the padding check.
    const QByteArray expected = CryptoPrimitives::hmacSha256(CryptoPrimitives::view(key), iv + ciphertext);
    // The comparison takes the same time wherever the bytes differ, so timing does not show how
    // much of a tag matched.
    if (!CryptoPrimitives::constantTimeEquals(expected, tag))
        throw FormatException(AppLocaleState::pick(QStringLiteral("数据完整性校验失败，密文已被篡改或密钥错误"),
                                                   QStringLiteral("Data integrity check failed: ciphertext tampered or wrong key.")));
    return CryptoPrimitives::aesCbcDecrypt(CryptoPrimitives::view(key), iv, ciphertext);
}

QByteArray VaultCryptoService::generateSalt() const
{
    return CryptoPrimitives::randomBytes(16);
}

QString VaultCryptoService::generateRecoveryKey() const
{
    // 32 symbols: the low five bits of a random byte are uniform over them.
    QByteArray random = CryptoPrimitives::randomBytes(24);
    QString key;
    for (int i = 0; i < 24; ++i) {
        if (i > 0 && i % 4 == 0)
            key += QLatin1Char('-');
        // A random byte of 227 gives 227 & 31 = 3, the symbol 5. The 24 symbols carry 120 bits
        // and, with five hyphens, make 29 characters.
        key += QLatin1Char(recoveryAlphabet[static_cast<unsigned char>(random[i]) & 31]);
    }
    SecretBytes::wipe(random);
    return key;
}

// Undoes the grouping and letter case of a typed key: "abcd-ef 23" becomes "ABCDEF23". Length and
// alphabet are not checked, so a mistyped key simply derives a different master key.
QString VaultCryptoService::normalizeRecoveryKey(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || c == QLatin1Char('-'))
            continue;
        out += c.toUpper();
    }
    return out;
}

SecretBytes VaultCryptoService::deriveMasterKey(const QString& password, const QByteArray& salt, int iterations)
{
    QByteArray utf8 = password.toUtf8();
    SecretBytes key = CryptoPrimitives::pbkdf2Sha256(utf8, salt, iterations, 32);
    SecretBytes::wipe(utf8);
    return key;
}

QCoro::Task<SecretBytes> VaultCryptoService::deriveMasterKeyAsync(const QString& password, const QByteArray& salt,
                                                                  int iterations) const
{
    // The worker gets the password bytes, the salt and the count, and returns the key bytes.
    auto passwordBytes = std::make_shared<SecretBytes>([&] {
        QByteArray utf8 = password.toUtf8();
        return SecretBytes::takeByteArray(utf8);
    }());
    auto future = QtConcurrent::run([passwordBytes, salt, iterations]() -> std::shared_ptr<SecretBytes> {
        try {
            return std::make_shared<SecretBytes>(
                CryptoPrimitives::pbkdf2Sha256(CryptoPrimitives::view(*passwordBytes), salt, iterations, 32));
        } catch (const std::exception&) {
            return nullptr; // reported on the caller's thread
        }
    });
    std::shared_ptr<SecretBytes> key = co_await future;
    // A null pointer is the worker's only failure signal; the original error text is not carried
    // over.
    if (!key)
        throw std::runtime_error("PBKDF2-HMAC-SHA256 failed");
    co_return std::move(*key);
}

QCoro::Task<SecretBytes> VaultCryptoService::deriveRecoveryKeyAsync(const QString& recoveryKey, const QByteArray& salt,
                                                                    int iterations) const
{
    // The normalized text is a temporary, which lives until the awaited derivation has finished.
    co_return co_await deriveMasterKeyAsync(normalizeRecoveryKey(recoveryKey), salt, iterations);
}

QString VaultCryptoService::deriveAuthHash(const SecretBytes& key, const QByteArray& salt) const
{
    return hashHex(key, AppConfig::vaultAuthHashLabel(), salt);
}

QString VaultCryptoService::deriveRecoveryAuthHash(const SecretBytes& key, const QByteArray& salt) const
{
    return hashHex(key, AppConfig::recoveryAuthHashLabel(), salt);
}
