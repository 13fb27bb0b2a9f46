#pragma once

#include "core/models/totp_record.h"
#include "core/utils/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>

#include <string_view>
#include <utility>

// Cipher envelopes, record envelopes and key derivation of the vault. Holds no key: callers
// pass one. The v1 envelope is Base64(IV) ":" Base64(HMAC-SHA256(IV || ct)) ":" Base64(ct),
// AES-CBC/PKCS#7 and the HMAC under the same key, encrypt-then-MAC.
class VaultCryptoService
{
public:
    static VaultCryptoService& instance();

    static constexpr int defaultKdfIterations = 60000;
    static constexpr int minKdfIterations = 60000;
    static constexpr int maxKdfIterations = 2000000;
    // The master key and every key derived from a password or the recovery key.
    static constexpr int masterKeyBytes = 32;
    // Symbols of a recovery key, shown in groups of four.
    static constexpr int recoveryKeySymbols = 24;
    // Iterations outside the accepted range become the default.
    static int clampIterations(qint64 iterations);

    // --- envelopes ---
    QString encryptBytes(QByteArrayView plaintext, const SecretBytes& key) const;
    QString encryptBytes(const SecretBytes& plaintext, const SecretBytes& key) const;
    // v1 or "v2:" envelope; throws FormatException (checks: part count, lengths, tag, cipher).
    SecretBytes decryptBytes(const QString& envelope, const SecretBytes& key) const;

    // --- record envelope: the record's private fields as JSON, sealed in a v1 envelope ---
    // Starts from the record's unknown envelope keys, so keys a newer version wrote survive.
    SecretBytes serializeRecordEnvelope(const TotpRecord& record) const;
    QString encryptRecord(const TotpRecord& record, const SecretBytes& key) const;
    // (true, record with the decrypted fields) or (false, the record unchanged); never throws.
    // A record without payload comes back as it is, with true.
    std::pair<bool, TotpRecord> decryptRecordWithStatus(const TotpRecord& record, const SecretBytes& key) const;
    // Opens a sealed payload into fields: each private field the envelope holds replaces the
    // field's value, one it lacks keeps it. False, fields unchanged, when it does not open.
    bool openRecordEnvelope(const QString& payload, const SecretBytes& key, TotpRecordFields& fields) const;
    // The same from the opened envelope's JSON text.
    static bool readRecordEnvelope(std::string_view json, TotpRecordFields& fields);
    // The general reader alone, for any text (the quick one is held to it).
    static bool readRecordEnvelopeJson(std::string_view json, TotpRecordFields& fields);

    // --- key derivation ---
    QByteArray generateSalt() const;
    QString generateRecoveryKey() const;
    static QString normalizeRecoveryKey(const QString& text);
    // PBKDF2-HMAC-SHA256, 32 bytes, on a one-shot worker thread.
    QCoro::Task<SecretBytes> deriveMasterKeyAsync(const QString& password, const QByteArray& salt, int iterations) const;
    QCoro::Task<SecretBytes> deriveRecoveryKeyAsync(const QString& recoveryKey, const QByteArray& salt, int iterations) const;
    // The same on the calling thread (tests, benchmarks).
    static SecretBytes deriveMasterKey(const QString& password, const QByteArray& salt, int iterations);
    // SHA-256(key || label || salt) in lower-case hex.
    QString deriveAuthHash(const SecretBytes& key, const QByteArray& salt) const;
    QString deriveRecoveryAuthHash(const SecretBytes& key, const QByteArray& salt) const;

private:
    VaultCryptoService() = default;
};
