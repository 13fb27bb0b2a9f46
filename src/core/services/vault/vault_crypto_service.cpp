/*
 * Turns a record into sealed text and back, and derives the keys and hashes this needs from a
 * password or a recovery key. On the way out, the private fields are laid over the unknown ones as
 * JSON, then encrypted and tagged. On the way in, the tag is checked, the text is decrypted, and
 * its JSON goes to the quick reader, or to the general one if the first declines it. Results reach
 * the caller's fields in one last step, so a failed read leaves them alone. The service object has
 * no data members, so calls share no state through it.
 */
#include "core/services/vault/vault_crypto_service.h"

#include "config/app_config.h"
#include "core/localization/app_locale_state.h"
#include "core/services/vault/record_envelope_reader.h"
#include "core/services/vault/vault_envelope_v2.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/fast_json_parser.h"
#include "core/utils/format_exception.h"
#include "core/utils/json_input.h"

#include <QCoro/QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace {
const char recoveryAlphabet[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// Key, label and salt are joined without separators or lengths, so their order and exact bytes
// decide the hash. A changed label changes every hash derived with it.
QString hashHex(const SecretBytes& key, const QByteArray& label, const QByteArray& salt)
{
    QByteArray input = CryptoPrimitives::view(key).toByteArray();
    input.append(label).append(salt);
    const QByteArray digest = CryptoPrimitives::sha256(input);
    // The buffer begins with the raw key bytes, so it is wiped as soon as the digest exists.
    SecretBytes::wipe(input);
    return QString::fromLatin1(digest.toHex());
}
} // namespace

VaultCryptoService& VaultCryptoService::instance()
{
    static VaultCryptoService service;
    return service;
}

int VaultCryptoService::clampIterations(qint64 iterations)
{
    // A count outside the range does not move to the nearest bound: 2000001 gives 60000, not
    // 2000000. Comparing as qint64 first keeps the narrowing below lossless.
    if (iterations < minKdfIterations || iterations > maxKdfIterations)
        return defaultKdfIterations;
    return static_cast<int>(iterations);
}

QString VaultCryptoService::encryptBytes(QByteArrayView plaintext, const SecretBytes& key) const
{
    // A fresh IV for each call makes two envelopes of the same plaintext differ. Its 16 bytes are
    // one AES block, the length decryptBytes insists on.
    const QByteArray iv = CryptoPrimitives::randomBytes(16);
    const QByteArray ciphertext = CryptoPrimitives::aesCbcEncrypt(CryptoPrimitives::view(key), iv, plaintext);
    const QByteArray tag = CryptoPrimitives::hmacSha256(CryptoPrimitives::view(key), iv + ciphertext);
    // Base64 has no colon, so the three parts can be split again without escaping. The tag stands
    // in the middle, though it is computed last.
    return QString::fromLatin1(iv.toBase64() + ':' + tag.toBase64() + ':' + ciphertext.toBase64());
}

QString VaultCryptoService::encryptBytes(const SecretBytes& plaintext, const SecretBytes& key) const
{
    return encryptBytes(CryptoPrimitives::view(plaintext), key);
}

SecretBytes VaultCryptoService::decryptBytes(const QString& envelope, const SecretBytes& key) const
{
    // A view into envelope, not a copy: the parts cut from it below are valid only while envelope
    // lives.
    const QStringView text = QStringView(envelope).trimmed();
    if (text.startsWith(u"v2:"))
        return VaultEnvelopeV2::decryptBytes(text.toString(), key);

    // "iv:tag:ciphertext", each part decoded where it stands.
    const qsizetype first = text.indexOf(u':');
    // The guard keeps a text without any colon from being searched again from index 0. For
    // "a:b:c", first is 1 and second is 3, so the middle part is sliced(2, 1), "b".
    const qsizetype second = first < 0 ? -1 : text.indexOf(u':', first + 1);
    // Exactly two colons are accepted; a third one is refused rather than taken as part of the
    // ciphertext.
    if (second < 0 || text.indexOf(u':', second + 1) >= 0)
        throw FormatException(AppLocaleState::pick(QStringLiteral("密文格式无效，缺少认证签名或初始向量"),
                                                   QStringLiteral("Invalid ciphertext format: missing HMAC signature or IV.")));
    const QByteArray iv = CryptoPrimitives::base64Decode(text.first(first));
    const QByteArray tag = CryptoPrimitives::base64Decode(text.sliced(first + 1, second - first - 1));
    const QByteArray ciphertext = CryptoPrimitives::base64Decode(text.sliced(second + 1));
    // PKCS#7 adds at least one byte of padding, so even an empty plaintext gives one full block
    // and an empty ciphertext cannot be genuine.
    if (iv.size() != 16 || tag.size() != 32 || ciphertext.isEmpty())
        throw FormatException(AppLocaleState::pick(QStringLiteral("密文参数长度校验失败"), QStringLiteral("Malformed ciphertext parameters.")));
    // The tag is checked before any decryption, so a wrong key or a flipped byte never reaches
    // the padding check.
    const QByteArray expected = CryptoPrimitives::hmacSha256(CryptoPrimitives::view(key), iv, ciphertext);
    // Compared in constant time, so the duration does not tell how many leading bytes of the tag
    // matched.
    if (!CryptoPrimitives::constantTimeEquals(expected, tag))
        throw FormatException(AppLocaleState::pick(QStringLiteral("数据完整性校验失败，密文已被篡改或密钥错误"),
                                                   QStringLiteral("Data integrity check failed: ciphertext tampered or wrong key.")));
    return CryptoPrimitives::aesCbcDecrypt(CryptoPrimitives::view(key), iv, ciphertext);
}

QByteArray VaultCryptoService::generateSalt() const
{
    return CryptoPrimitives::randomBytes(16);
}

// Gives 24 symbols in six groups, 29 characters with the five hyphens. At five bits a symbol that
// is 120 random bits.
QString VaultCryptoService::generateRecoveryKey() const
{
    // 32 symbols: the low five bits of a random byte are uniform over them.
    QByteArray random = CryptoPrimitives::randomBytes(recoveryKeySymbols);
    QString key;
    for (int i = 0; i < recoveryKeySymbols; ++i) {
        // True at 4, 8, 12, 16 and 20, so no hyphen leads or ends the key.
        if (i > 0 && i % 4 == 0)
            key += QLatin1Char('-');
        // The byte 74 gives 74 & 31 = 10, the symbol 'C'. Each symbol is hit by 8 of the 256 byte
        // values.
        key += QLatin1Char(recoveryAlphabet[static_cast<unsigned char>(random[i]) & 31]);
    }
    SecretBytes::wipe(random);
    return key;
}

// Brings a typed key to the form that is hashed: "abcd-2345 " becomes "ABCD2345". Neither length
// nor alphabet is checked, so a mistyped key still derives a key, just a different one. Changing
// these rules would change the keys derived from existing recovery keys.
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
    SecretBytes key = CryptoPrimitives::pbkdf2Sha256(utf8, salt, iterations, masterKeyBytes);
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
    // The captures are by value, so the worker does not depend on the caller's password and salt
    // references. The result travels as a shared pointer, which lets the key bytes be moved out at
    // the end instead of copied from the future.
    auto future = QtConcurrent::run([passwordBytes, salt, iterations]() -> std::shared_ptr<SecretBytes> {
        try {
            return std::make_shared<SecretBytes>(
                CryptoPrimitives::pbkdf2Sha256(CryptoPrimitives::view(*passwordBytes), salt, iterations, masterKeyBytes));
        } catch (const std::exception&) {
            return nullptr; // reported on the caller's thread
        }
    });
    std::shared_ptr<SecretBytes> key = co_await future;
    if (!key)
        throw std::runtime_error("PBKDF2-HMAC-SHA256 failed");
    co_return std::move(*key);
}

QCoro::Task<SecretBytes> VaultCryptoService::deriveRecoveryKeyAsync(const QString& recoveryKey, const QByteArray& salt,
                                                                    int iterations) const
{
    // Normalizing here means the key derives the same bytes with or without its hyphens and in
    // either case.
    co_return co_await deriveMasterKeyAsync(normalizeRecoveryKey(recoveryKey), salt, iterations);
}

QString VaultCryptoService::deriveAuthHash(const SecretBytes& key, const QByteArray& salt) const
{
    // Differs from deriveRecoveryAuthHash only in the label.
    return hashHex(key, AppConfig::vaultAuthHashLabel(), salt);
}

QString VaultCryptoService::deriveRecoveryAuthHash(const SecretBytes& key, const QByteArray& salt) const
{
    return hashHex(key, AppConfig::recoveryAuthHashLabel(), salt);
}

namespace {
// Null and empty text mean different things on reading: null lets the field keep its value, while
// "" replaces it. A text of blanks only is written as "".
Json trimmedOrNull(const std::optional<QString>& value)
{
    return value ? Json(value->trimmed().toStdString()) : Json(nullptr);
}
} // namespace

SecretBytes VaultCryptoService::serializeRecordEnvelope(const TotpRecord& record) const
{
    // The unknown keys go in first, so the assignments below win if one of them bears a known
    // name. Anything but an object is replaced, since assigning by key needs one.
    Json envelope = record.unknownEnvelopeFields().is_object() ? record.unknownEnvelopeFields() : Json::object();
    envelope["name"] = record.name().trimmed().toStdString();
    envelope["issuer"] = trimmedOrNull(record.issuer());
    envelope["secret"] = trimmedOrNull(record.secret());
    envelope["digits"] = record.digits();
    envelope["period"] = record.period();
    envelope["algorithm"] = totpAlgorithmWireText(record.algorithm()).toStdString();
    envelope["icon_key"] = trimmedOrNull(record.iconKey());
    envelope["is_archived"] = record.isArchived();
    envelope["is_favorite"] = record.isFavorite();
    envelope["password"] = trimmedOrNull(record.password());
    envelope["website_url"] = trimmedOrNull(record.websiteUrl());
    envelope["notes"] = trimmedOrNull(record.notes());
    envelope["folder"] = trimmedOrNull(record.folder());
    if (record.hasCustomFields()) {
        Json fields = Json::array();
        for (const VaultCustomField& field : record.customFields())
            fields.push_back(field.toJson());
        envelope["custom_fields"] = std::move(fields);
    } else {
        // Both spellings must go: the readers fall back to "customFields", so a leftover would
        // bring back a list the record no longer has.
        envelope.erase("custom_fields");
        envelope.erase("customFields");
    }
    if (record.hasPasskeys()) {
        Json passkeys = Json::array();
        for (const PasskeyCredential& passkey : record.passkeys())
            passkeys.push_back(passkey.toJson());
        envelope["passkeys"] = std::move(passkeys);
    } else {
        envelope.erase("passkeys");
    }
    std::string text = envelope.dump();
    SecretBytes bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    SecretBytes::wipe(text);
    return bytes;
}

QString VaultCryptoService::encryptRecord(const TotpRecord& record, const SecretBytes& key) const
{
    return encryptBytes(serializeRecordEnvelope(record), key);
}

std::pair<bool, TotpRecord> VaultCryptoService::decryptRecordWithStatus(const TotpRecord& record, const SecretBytes& key) const
{
    if (TotpRecord::isBlank(record.encryptedPayload()))
        return {true, record};
    // Starting from the record's own fields is what lets a private text missing from the envelope
    // keep its value.
    TotpRecordFields fields = record.fields();
    if (!openRecordEnvelope(*record.encryptedPayload(), key, fields))
        return {false, record};
    return {true, TotpRecord(std::move(fields))};
}

bool VaultCryptoService::openRecordEnvelope(const QString& payload, const SecretBytes& key, TotpRecordFields& fields) const
{
    // A wrong key, a damaged envelope and unreadable JSON all end as the same false; the message
    // in the exception is dropped.
    try {
        const SecretBytes plain = decryptBytes(payload, key);
        // The view points into plain, so the reading has to finish before plain goes out of scope.
        return readRecordEnvelope(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()), fields);
    } catch (const std::exception&) {
        return false;
    }
}

bool VaultCryptoService::readRecordEnvelope(std::string_view json, TotpRecordFields& fields)
{
    // Trying the second reader on the same fields relies on the first leaving them untouched when
    // it returns false. If the quick reader throws, the general one is not tried and the result is
    // false.
    try {
        // The form this system writes takes the quick reader; any other text the general one.
        return RecordEnvelopeReader::read(json, fields) || readRecordEnvelopeJson(json, fields);
    } catch (const std::exception&) {
        return false;
    }
}

bool VaultCryptoService::readRecordEnvelopeJson(std::string_view json, TotpRecordFields& fields)
{
    // Copying and printing its values recurse once per level: an envelope nested deeper than
    // the app reads does not open, as a malformed one does not.
    if (JsonInput::isTooDeep(json))
        return false;
    try {
        // The JSON reader rejects malformed UTF-8, so this is a strict decode.
        const Json envelope = FastJsonParser::parse(json);
        if (!envelope.is_object())
            return false;
        const JsonReader reader(envelope);

        RecordEnvelopeReader::Contents contents;
        // "custom_fields" wins whenever it is present, even as null. Each key is tested with
        // contains first, because operator[] on a const Json must not be asked for a missing key.
        contents.customFields = RecordEnvelopeReader::customFieldsOf(envelope.contains("custom_fields") ? &envelope["custom_fields"]
                                                                     : envelope.contains("customFields") ? &envelope["customFields"]
                                                                                                         : nullptr);
        contents.passkeys = PasskeyCredential::parseList(envelope.contains("passkeys") ? &envelope["passkeys"] : nullptr);
        // Unknown members are collected here and written back by serializeRecordEnvelope, so they
        // survive a read and a save.
        for (const auto& [name, value] : envelope.items()) {
            if (!RecordEnvelopeReader::isKnownKey(name))
                contents.unknownFields[name] = value;
        }

        // An empty optional makes applyTo keep the field's value, except for the name, which then
        // becomes empty.
        const auto text = [&](const char* name) -> std::optional<QString> {
            const std::optional<QString> value = reader.optString({name});
            return value ? std::optional<QString>(value->trimmed()) : std::nullopt;
        };
        // Accepts numbers the quick reader declines, such as 6.0, where that one stops at the
        // point. A number given as text, "6", counts as absent, so the field keeps its value.
        const auto integer = [&](const char* name) -> std::optional<int> {
            const auto it = envelope.find(name);
            if (it == envelope.end() || !it->is_number())
                return std::nullopt;
            return static_cast<int>(JsonReader::truncate(it->get<double>()));
        };
        contents.name = text("name");
        contents.issuer = text("issuer");
        contents.secret = text("secret");
        contents.iconKey = text("icon_key");
        contents.password = text("password");
        contents.websiteUrl = text("website_url");
        contents.notes = text("notes");
        contents.folder = text("folder");
        contents.digits = integer("digits");
        contents.period = integer("period");
        const auto algorithmIt = envelope.find("algorithm");
        // A missing or non-text algorithm does not keep the field's value, unlike digits and
        // period: contents starts at sha1, and applyTo assigns it regardless.
        if (algorithmIt != envelope.end() && algorithmIt->is_string())
            contents.algorithm = parseTotpAlgorithm(JsonReader::toQString(*algorithmIt));
        // Presence decides, not truth: "is_favorite": false beats "isFavorite": true. Only JSON
        // true matches, so 1 or "true" gives false.
        contents.isFavorite = envelope.contains("is_favorite") ? envelope["is_favorite"] == Json(true)
                                                               : envelope.contains("isFavorite") && envelope["isFavorite"] == Json(true);
        contents.isArchived = reader.isTrue({"is_archived"});

        // Nothing above changed the fields: a failure leaves them as they were.
        std::move(contents).applyTo(fields);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
