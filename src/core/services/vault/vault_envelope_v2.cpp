/*
 * Opens a text envelope of four colon-separated parts (version, IV, MAC, ciphertext), the last
 * three in Base64, and returns the plaintext bytes. decryptBytes checks the shape, the part
 * lengths, the key length and the MAC in that order, and runs AES only after all of them pass. The
 * master key is split into one key for encryption and one for the MAC. No state is kept between
 * calls.
 */
#include "core/services/vault/vault_envelope_v2.h"

#include "config/app_config.h"
#include "core/localization/app_locale_state.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/format_exception.h"

#include <QtEndian>

namespace {
FormatException formatError()
{
    return FormatException(AppLocaleState::pick(QStringLiteral("v2 密文格式无效"), QStringLiteral("Invalid v2 ciphertext format.")));
}

FormatException lengthError()
{
    return FormatException(AppLocaleState::pick(QStringLiteral("密文参数长度校验失败"), QStringLiteral("Malformed v2 ciphertext parameters.")));
}

// The master key serves directly as the PRK, without an extract step. One HMAC-SHA-256 block is 32
// bytes, exactly one key, so no further block is computed.
SecretBytes subkey(const SecretBytes& masterKey, const QByteArray& label)
{
    // HKDF-Expand's first block: HMAC(PRK, info || 0x01).
    QByteArray mac = CryptoPrimitives::hmacSha256(CryptoPrimitives::view(masterKey), label + '\x01');
    return SecretBytes::takeByteArray(mac);
}
} // namespace

std::pair<SecretBytes, SecretBytes> VaultEnvelopeV2::deriveSubkeys(const SecretBytes& masterKey)
{
    if (masterKey.size() != 32)
        throw FormatException(QStringLiteral("Invalid master key length: expected 32 bytes."));
    return {subkey(masterKey, AppConfig::vaultV2EncryptionLabel()), subkey(masterKey, AppConfig::vaultV2MacLabel())};
}

QByteArray VaultEnvelopeV2::computeMac(const SecretBytes& macKey, const QByteArray& associatedData, const QByteArray& iv,
                                       const QByteArray& ciphertext)
{
    QByteArray input = AppConfig::vaultV2DomainTag();
    char length[4];
    // The length marks where the associated data ends, so bytes cannot shift between it and the IV
    // under the same MAC. Three bytes give 00 00 00 03; the empty data decryptBytes passes still
    // adds four zero bytes.
    qToBigEndian<quint32>(static_cast<quint32>(associatedData.size()), length);
    input.append(length, 4).append(associatedData).append(iv).append(ciphertext);
    return CryptoPrimitives::hmacSha256(CryptoPrimitives::view(macKey), input);
}

SecretBytes VaultEnvelopeV2::decryptBytes(const QString& envelope, const SecretBytes& masterKey)
{
    const QStringList parts = envelope.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 4 || parts[0] != QLatin1String("v2"))
        throw formatError();
    const QByteArray iv = CryptoPrimitives::base64Decode(parts[1].toLatin1());
    const QByteArray mac = CryptoPrimitives::base64Decode(parts[2].toLatin1());
    const QByteArray ciphertext = CryptoPrimitives::base64Decode(parts[3].toLatin1());
    // One AES block for the IV, one SHA-256 output for the MAC, and whole blocks for CBC: 32 bytes
    // of ciphertext pass, 33 do not.
    if (iv.size() != 16 || mac.size() != 32 || ciphertext.isEmpty() || ciphertext.size() % 16 != 0)
        throw lengthError();
    const auto [encKey, macKey] = deriveSubkeys(masterKey);
    // This has to come before decryption, so altered data never reaches the padding check. A wrong
    // master key also ends here, because it derives another MAC key.
    if (!CryptoPrimitives::constantTimeEquals(computeMac(macKey, {}, iv, ciphertext), mac))
        throw FormatException(AppLocaleState::pick(QStringLiteral("数据完整性校验失败，密文已被篡改或密钥错误"),
                                                   QStringLiteral("Data integrity check failed: ciphertext tampered or wrong key.")));
    return CryptoPrimitives::aesCbcDecrypt(CryptoPrimitives::view(encKey), iv, ciphertext);
}
