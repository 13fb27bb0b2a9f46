/*
 * Turns records into encrypted backup files or CSV text and reads the backups back. An export
 * builds the JSON payload, encrypts it with keys derived from the password or the device
 * identifier, asks for a path and writes the file. An import reads the file on a worker, tries the
 * device identifier as the password and, if that opens nothing, returns the content so that the
 * user can be asked. decryptData picks the format from the prefix and the number of colons, and
 * parsePayloadJson turns the plaintext into records. Backups are written only in the v3 form.
 */
#include "core/services/backup/backup_restore_service.h"

#include "config/app_config.h"
#include "core/localization/app_locale_state.h"
#include "core/services/backup/file_dialogs.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/utils/app_exception.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_json.h"
#include "core/utils/import/import_text.h"
#include "core/utils/import/import_worker.h"
#include "core/utils/import/picked_file_reader.h"
#include "core/utils/private_file_writer.h"

#include <QDebug>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

FormatException tamperedError()
{
    return FormatException(AppLocaleState::pick(QStringLiteral("解密失败，密码不正确或备份文件已被篡改"),
                                                QStringLiteral("Decryption failed: incorrect password or tampered backup file")));
}

// For the three-field form, which has no MAC: a wrong password shows only as bad padding, stray
// control characters or broken JSON.
FormatException corruptedError()
{
    return FormatException(AppLocaleState::pick(QStringLiteral("解密失败，密码不正确或备份文件已损坏"),
                                                QStringLiteral("Decryption failed: incorrect password or corrupted file")));
}

// Used for the r3 and one-separator forms, which RescueBackupService decrypts; an exception, no
// result and an empty result all end here.
FormatException deviceKeyError()
{
    return FormatException(AppLocaleState::pick(QStringLiteral("解密失败，设备密钥不匹配或镜像已损坏"),
                                                QStringLiteral("Decryption failed: device key mismatch or file corrupted")));
}

FormatException missingSignatureError()
{
    return FormatException(AppLocaleState::pick(QStringLiteral("备份文件格式无效，未找到正确的加密标识"),
                                                QStringLiteral("Invalid backup format: missing encryption signature")));
}

FormatException payloadFormatError()
{
    return FormatException(AppLocaleState::pick(QStringLiteral("备份内容格式不符合规范"),
                                                QStringLiteral("Backup payload format is invalid")));
}

QString utf8TextOf(const SecretBytes& bytes)
{
    // Malformed sequences become U+FFFD, as the file format asks of these readers.
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A plaintext that looks like JSON must be JSON: a wrong legacy key rarely decrypts to valid
// padding, and when it does this catches it; in a "v3:" file a payload that opens like JSON
// and is none is a damaged file, said as such. A legacy text looks like JSON only when both
// its ends do.
bool jsonShapeHolds(const QString& plaintext, bool needsBothEnds)
{
    const QString trimmed = plaintext.trimmed();
    const bool opensObject = trimmed.startsWith(QLatin1Char('{'));
    const bool opensArray = trimmed.startsWith(QLatin1Char('['));
    bool looksLikeJson = opensObject || opensArray;
    // With both ends needed, the text [note is taken as plain text and passes; in a v3 file the
    // same text is refused as broken JSON.
    if (needsBothEnds)
        looksLikeJson = (opensObject && trimmed.endsWith(QLatin1Char('}'))) || (opensArray && trimmed.endsWith(QLatin1Char(']')));
    if (!looksLikeJson)
        return true;
    // Kept in a variable because the string_view points into it while accept reads.
    const QByteArray utf8 = trimmed.toUtf8();
    return nlohmann::json::accept(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// The ordered form the models read, built in linear time: the parsed object's keys are
// already unique, so they are appended without the ordered map's linear look-up, which
// would make an object with many keys quadratic to convert.
Json toOrdered(const ImportJsonValue& value)
{
    if (value.is_object()) {
        Json out = Json::object();
        // The ordered map is a vector of these pairs underneath, and this reference to its base
        // gives access to the plain append. The pair type has to match the base exactly, or the
        // cast does not compile.
        auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(out.get_ref<Json::object_t&>());
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            members.emplace_back(it.key(), toOrdered(it.value()));
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        out.get_ref<Json::array_t&>().reserve(value.size());
        for (const ImportJsonValue& element : value)
            out.push_back(toOrdered(element));
        return out;
    }
    return Json(value);
}

std::optional<QDateTime> millisecondsOf(const ImportJsonValue& object, const char* key)
{
    const ImportJsonValue* value = ImportJson::member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    // Checked as a double before the cast, since converting one beyond the range of qint64 is
    // undefined. Within the limit a double still holds whole milliseconds exactly, as 8.64e15 is
    // below 2 to the 53rd, about 9.007e15; a fraction such as 1500.9 is cut to 1500.
    const double ms = value->get<double>();
    // Outside about +-285,000 years QDateTime has no value for it.
    if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

// The older entry mapping of backups written before entries were full records.
std::optional<TotpRecord> readOlderEntry(const ImportJsonValue& element)
{
    // The older key is used whenever it is found, the newer one only in its absence. An entry with
    // username ann, issuer Mail and secret AB CD gives name ann, issuer Mail and secret ABCD, with
    // 6 and 30 going in for the missing digits and period.
    TotpRecordFields f;
    f.name = ImportJson::member(element, "username") ? ImportJson::textForm(element, "username")
                                                     : ImportJson::textForm(element, "name");
    const QString issuer = ImportJson::member(element, "serviceProvider") ? ImportJson::textForm(element, "serviceProvider")
                                                                          : ImportJson::textForm(element, "issuer");
    if (!issuer.isEmpty())
        f.issuer = issuer;
    QString secret = ImportJson::textForm(element, "secret");
    secret.remove(QLatin1Char(' '));
    secret = secret.trimmed();
    f.digits = ImportText::digitsOf(ImportJson::optNumber(element, "digits").value_or(6));
    f.period = ImportText::clampPeriod(ImportJson::optNumber(element, "period").value_or(30));
    const QString algorithm = ImportJson::member(element, "algorithm") ? ImportJson::textForm(element, "algorithm")
                                                                       : QStringLiteral("SHA1");
    f.algorithm = parseTotpAlgorithm(algorithm);
    const QString icon = ImportJson::member(element, "icon") ? ImportJson::textForm(element, "icon")
                                                             : ImportJson::textForm(element, "iconKey");
    if (!icon.isEmpty())
        f.iconKey = icon;
    f.isArchived = ImportJson::isTrue(element, "isArchived") || ImportJson::isTrue(element, "is_archived");
    f.isFavorite = ImportJson::isTrue(element, "isFavorite") || ImportJson::isTrue(element, "is_favorite");
    const QString password = ImportJson::optText(element, "password").value_or(QString()).trimmed();
    if (!password.isEmpty())
        f.password = password;
    // An entry without a name or a secret is skipped by the caller, not treated as an error, even
    // when it has a password.
    if (f.name.isEmpty() || secret.isEmpty())
        return std::nullopt;
    f.secret = secret;
    return TotpRecord(std::move(f));
}

qint64 millisOr(const std::optional<QDateTime>& time, qint64 fallback)
{
    return time && time->isValid() ? time->toMSecsSinceEpoch() : fallback;
}

} // namespace

// Both exports call the clock without a check, so it must hold a function; its result is printed
// as it stands in file names, so it has to be local time.
BackupRestoreService::BackupRestoreService(FileDialogs& dialogs, const RescueBackupService& rescue,
                                           std::function<QDateTime()> clock)
    : _dialogs(dialogs), _rescue(rescue), _clock(std::move(clock))
{
}

// --- codec ---

std::pair<SecretBytes, SecretBytes> BackupRestoreService::_deriveV3Keys(const QString& password, const QByteArray& salt)
{
    // One PBKDF2 run gives 64 bytes: the first 32 become the AES key, the last 32 the HMAC key, so
    // encryption and authentication do not share one. Iteration count and split are part of the
    // file format; changing them makes written files unreadable.
    QByteArray utf8 = password.toUtf8();
    SecretBytes both = CryptoPrimitives::pbkdf2Sha256(utf8, salt, v3Iterations, 64);
    SecretBytes::wipe(utf8);
    return {SecretBytes(both.data(), 32), SecretBytes(both.data() + 32, 32)};
}

// Covers the label, salt, IV and ciphertext in this order and without separators, so a change to
// the stored fields is noticed. Writer and reader share this method, and a new order would lock
// out files already written.
QByteArray BackupRestoreService::_computeV3Hmac(const SecretBytes& hmacKey, const QByteArray& salt, const QByteArray& iv,
                                                const QByteArray& ciphertext)
{
    return CryptoPrimitives::hmacSha256(CryptoPrimitives::view(hmacKey),
                                        AppConfig::backupV3MacLabel() + salt + iv + ciphertext);
}

// The three-field form has a single 32-byte key and its own iteration count, which must stay as it
// is for those files to open.
SecretBytes BackupRestoreService::_deriveKey(const QString& password, const QByteArray& salt)
{
    QByteArray utf8 = password.toUtf8();
    SecretBytes key = CryptoPrimitives::pbkdf2Sha256(utf8, salt, legacyIterations, 32);
    SecretBytes::wipe(utf8);
    return key;
}

QString BackupRestoreService::encryptAuthenticatedData(const QString& plaintext, const QString& password)
{
    // Fresh random values per call, so the same text and password give a different file each time
    // and equal beginnings do not show in the ciphertext.
    const QByteArray salt = CryptoPrimitives::randomBytes(16);
    const QByteArray iv = CryptoPrimitives::randomBytes(16);
    return encryptAuthenticatedData(plaintext, password, salt, iv);
}

QString BackupRestoreService::encryptAuthenticatedData(const QString& plaintext, const QString& password,
                                                       const QByteArray& salt, const QByteArray& iv)
{
    const auto [encryptionKey, hmacKey] = _deriveV3Keys(password, salt);
    QByteArray utf8 = plaintext.toUtf8();
    const QByteArray ciphertext = CryptoPrimitives::aesCbcEncrypt(CryptoPrimitives::view(encryptionKey), iv, utf8);
    SecretBytes::wipe(utf8);
    const QByteArray mac = _computeV3Hmac(hmacKey, salt, iv, ciphertext);
    // The order must match parts[1] to parts[4] in _readV3Fields. Base64 makes 24 characters of 16
    // bytes and 44 of 32, so with a 16-byte salt the ciphertext starts after 3 + 25 + 25 + 45 = 98
    // characters.
    return QStringLiteral("v3:") + QString::fromLatin1(salt.toBase64()) + QLatin1Char(':') + QString::fromLatin1(iv.toBase64())
        + QLatin1Char(':') + QString::fromLatin1(mac.toBase64()) + QLatin1Char(':') + QString::fromLatin1(ciphertext.toBase64());
}

BackupRestoreService::V3Fields BackupRestoreService::_readV3Fields(const QString& content)
{
    try {
        // Counted first: a file of separators must not become millions of parts.
        if (content.count(QLatin1Char(':')) != 4)
            throw tamperedError();
        const QStringList parts = content.split(QLatin1Char(':'));
        if (parts[0] != QLatin1String("v3"))
            throw tamperedError();
        V3Fields fields;
        // Latin-1 of a non-Latin-1 character is "?", which the Base64 check refuses.
        fields.salt = CryptoPrimitives::base64Decode(parts[1].toLatin1());
        fields.iv = CryptoPrimitives::base64Decode(parts[2].toLatin1());
        fields.mac = CryptoPrimitives::base64Decode(parts[3].toLatin1());
        fields.ciphertext = CryptoPrimitives::base64Decode(parts[4].toLatin1());
        // The IV is one AES block and the MAC one SHA-256 output, so their sizes are fixed; the
        // salt may be as short as 8 bytes, though exports write 16.
        if (fields.salt.size() < 8 || fields.iv.size() != 16 || fields.mac.size() != 32 || fields.ciphertext.isEmpty())
            throw tamperedError();
        return fields;
    } catch (...) {
        // Base64 errors and the ones thrown above leave as the same error.
        throw tamperedError();
    }
}

QString BackupRestoreService::_decryptAuthenticatedV3(const QString& content, const QString& password)
{
    // Every failure reads the same: the MAC key comes from the password, so a wrong password
    // and a changed byte cannot be told apart, and the reason must not hint at which it was.
    try {
        const V3Fields fields = _readV3Fields(content);
        const auto [encryptionKey, hmacKey] = _deriveV3Keys(password, fields.salt);
        // Checked before decrypting, so altered data does not reach the padding check. The
        // comparison takes the same time wherever the first difference lies, and so does not tell
        // how much of a MAC was right.
        if (!CryptoPrimitives::constantTimeEquals(_computeV3Hmac(hmacKey, fields.salt, fields.iv, fields.ciphertext), fields.mac))
            throw tamperedError();
        const SecretBytes plain
            = CryptoPrimitives::aesCbcDecrypt(CryptoPrimitives::view(encryptionKey), fields.iv, fields.ciphertext);
        QString text = utf8TextOf(plain);
        // The opening bracket alone is enough here: the MAC has already shown that the content is
        // as it was written.
        if (!jsonShapeHolds(text, false))
            throw tamperedError();
        return text;
    } catch (...) {
        throw tamperedError();
    }
}

// Picks the reader by shape: v3 by prefix, then r3 or a single colon for the rescue form, then two
// colons for the three-field form. The v3 test comes before the one for an empty password, so only
// other content is handed back unread and untrimmed.
QString BackupRestoreService::decryptData(const QString& content, const QString& password)
{
    const QString trimmed = content.trimmed();
    if (trimmed.startsWith(QLatin1String("v3:")))
        return _decryptAuthenticatedV3(trimmed, password);
    if (password.isEmpty())
        return content;

    // The fields are counted before anything is split: a file of separators near the size
    // cap would otherwise become millions of parts.
    const qsizetype separators = trimmed.count(QLatin1Char(':'));
    if (trimmed.startsWith(QLatin1String("r3:")) || separators == 1) {
        std::optional<QString> plain;
        try {
            // The worker in inspectBackup calls this method without an object, so there is no
            // _rescue to use and the shared instance is taken.
            const RescueBackupService& rescue = RescueBackupService::instance();
            plain = rescue.decryptPayload(trimmed, rescue.deriveKey(password));
        } catch (...) {
            throw deviceKeyError();
        }
        if (!plain || plain->isEmpty())
            throw deviceKeyError();
        return *plain;
    }
    if (separators != 2)
        throw missingSignatureError();

    const QStringList parts = trimmed.split(QLatin1Char(':'));
    try {
        const QByteArray salt = CryptoPrimitives::base64Decode(parts[0].toLatin1());
        const QByteArray iv = CryptoPrimitives::base64Decode(parts[1].toLatin1());
        const QByteArray ciphertext = CryptoPrimitives::base64Decode(parts[2].toLatin1());
        const SecretBytes key = _deriveKey(password, salt);
        const SecretBytes plain = CryptoPrimitives::aesCbcDecrypt(CryptoPrimitives::view(key), iv, ciphertext);
        QString text = utf8TextOf(plain);
        // About one wrong key in 256 ends in padding that looks valid, and the bytes are then
        // noise. Tab (9), line feed (10) and carriage return (13) are allowed; the other codes
        // below 32 and the code 127 are refused, so a 0 or a 7 ends the read.
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if ((u < 32 && u != 9 && u != 10 && u != 13) || u == 127)
                throw corruptedError();
        }
        if (!jsonShapeHolds(text, true))
            throw corruptedError();
        return text;
    } catch (...) {
        throw corruptedError();
    }
}

bool BackupRestoreService::hasEncryptedForm(const QString& content)
{
    const QString trimmed = content.trimmed();
    if (trimmed.startsWith(QLatin1String("v3:")) || trimmed.startsWith(QLatin1String("r3:")))
        return true;
    const qsizetype separators = trimmed.count(QLatin1Char(':'));
    if (separators != 1 && separators != 2)
        return false;
    // Padded Base64, as every field of these forms is written.
    static const QRegularExpression base64Field(QStringLiteral("\\A[A-Za-z0-9+/]+={0,2}\\z"));
    const QStringList fields = trimmed.split(QLatin1Char(':'));
    // For example QUJD:REVG passes, while issuer:name fails because issuer has 6 characters, and
    // an empty field fails because the pattern needs at least one. Passing shows the form only;
    // ordinary words of four letters fit it too.
    return std::all_of(fields.cbegin(), fields.cend(), [](const QString& field) {
        return field.size() % 4 == 0 && base64Field.match(field).hasMatch();
    });
}

// Tries each entry as a full record first and then with the older mapping. Elements that are not
// objects, or that neither reading accepts, are left out, so the result may hold fewer records
// than the file has entries.
BackupPayload BackupRestoreService::parsePayloadJson(const QString& json, const ImportCancel& cancel)
{
    const ImportJsonValue root = ImportJson::decode(json, cancel);
    if (!root.is_object())
        throw payloadFormatError();
    // "version", "exportedAt" and "savedAt" tell nothing the records need, but a wrong kind
    // there means the file is not ours.
    (void)ImportJson::optNumber(root, "exportedAt");
    (void)ImportJson::optNumber(root, "savedAt");
    // The entries key wins when a file has both; a file with neither gives an empty payload, not
    // an error.
    const char* listKey = ImportJson::member(root, "entries") ? "entries" : "records";
    const ImportJsonValue* list = ImportJson::member(root, listKey);
    if (list && !list->is_array())
        ImportJson::failWrongKind(listKey);

    BackupPayload payload;
    if (!list)
        return payload;
    for (const ImportJsonValue& element : *list) {
        cancel.check();
        if (!element.is_object())
            continue;
        // Decided by which keys are there, not by their values: buildPayloadJson writes name and
        // secret even when the secret is null, so its entries take this path.
        const bool full = element.contains("name")
            && (element.contains("secret") || element.contains("password") || element.contains("passkeys"));
        if (full) {
            try {
                TotpRecord record = TotpRecord::fromJson(toOrdered(element));
                // Backups carry their times as milliseconds under names the record reader
                // does not know; a restore keeps them.
                TotpRecordChanges times;
                // Filled in only where fromJson found no time, so a time it did read is not
                // overwritten.
                if (!record.createdAt())
                    times.createdAt = millisecondsOf(element, "createdAt");
                if (!record.updatedAt())
                    times.updatedAt = millisecondsOf(element, "updatedAt");
                if (times.createdAt || times.updatedAt)
                    record = record.copyWith(times);
                payload.records.append(std::move(record));
                continue;
            } catch (const std::exception&) {
                // Falls through to the older mapping.
            }
        }
        // A value of the wrong kind here fails the whole read: the file is not one of ours.
        if (std::optional<TotpRecord> record = readOlderEntry(element))
            payload.records.append(std::move(*record));
    }
    return payload;
}

// Text with a comma, quote or line break is wrapped in quotes, with inner quotes doubled: a"b,c
// becomes "a""b,c". Other text stays bare.
QString BackupRestoreService::_escapeCsv(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::string BackupRestoreService::buildPayloadJson(const QList<TotpRecord>& records, const QDateTime& exportedAt,
                                                   bool isDeviceBound)
{
    // Several values go out under two names, such as name and username or issuer and
    // serviceProvider, so that the older mapping in readOlderEntry finds them as well. A missing
    // issuer is null under the first name and empty under the second.
    const qint64 now = exportedAt.toMSecsSinceEpoch();
    Json entries = Json::array();
    for (const TotpRecord& record : records) {
        const TotpRecordFields& f = record.fields();
        const bool hasIcon = f.iconKey && !f.iconKey->isEmpty();
        Json entry = Json::object();
        // Written as text, so a reader that keeps numbers as doubles cannot round a large id.
        entry["id"] = JsonReader::toStd(QString::number(f.id));
        entry["name"] = JsonReader::toStd(f.name);
        entry["username"] = JsonReader::toStd(f.name);
        entry["issuer"] = JsonReader::textOrNull(f.issuer);
        entry["serviceProvider"] = JsonReader::toStd(f.issuer.value_or(QString()));
        entry["secret"] = JsonReader::textOrNull(f.secret);
        entry["password"] = JsonReader::textOrNull(f.password);
        entry["website_url"] = JsonReader::textOrNull(f.websiteUrl);
        entry["notes"] = JsonReader::textOrNull(f.notes);
        entry["folder"] = JsonReader::textOrNull(f.folder);
        entry["algorithm"] = JsonReader::toStd(totpAlgorithmWireText(f.algorithm));
        entry["digits"] = f.digits;
        entry["period"] = f.period;
        entry["icon"] = JsonReader::toStd(f.iconKey.value_or(QString()));
        entry["icon_key"] = JsonReader::textOrNull(f.iconKey);
        entry["isManualIcon"] = hasIcon;
        entry["isArchived"] = f.isArchived;
        entry["is_archived"] = f.isArchived;
        entry["isFavorite"] = f.isFavorite;
        entry["is_favorite"] = f.isFavorite;
        // Left out when empty, as are the passkeys below, so a reader has to take a missing key as
        // an empty list.
        if (!f.customFields.isEmpty()) {
            Json fields = Json::array();
            for (const VaultCustomField& field : f.customFields)
                fields.push_back(field.toJson());
            entry["custom_fields"] = std::move(fields);
        }
        if (!f.passkeys.isEmpty()) {
            Json passkeys = Json::array();
            for (const PasskeyCredential& passkey : f.passkeys)
                passkeys.push_back(passkey.toJson());
            entry["passkeys"] = std::move(passkeys);
        }
        // A record without a valid time gets that of the export, so the file does not show that it
        // was missing.
        entry["createdAt"] = millisOr(f.createdAt, now);
        entry["updatedAt"] = millisOr(f.updatedAt, now);
        entries.push_back(std::move(entry));
    }
    Json payload = Json::object();
    payload["version"] = "2.0";
    payload["exportedAt"] = now;
    payload["isDeviceBound"] = isDeviceBound;
    payload["entries"] = std::move(entries);
    payload["settings"] = Json{{"theme", "system"}};
    // Compact output on one line. With the replace handler invalid UTF-8 becomes U+FFFD; the
    // default handler would throw and stop the export.
    return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The text is not encrypted, and passwords, passkeys and custom fields have no column, so it
// cannot stand in for a backup. Missing values give an empty field, which keeps eight columns in
// each row.
QString BackupRestoreService::buildCsv(const QList<TotpRecord>& records)
{
    QString csv = QStringLiteral("name,issuer,secret,digits,period,algorithm,notes,websiteUrl\n");
    for (const TotpRecord& record : records) {
        const TotpRecordFields& f = record.fields();
        csv += _escapeCsv(f.name) + QLatin1Char(',') + _escapeCsv(f.issuer.value_or(QString())) + QLatin1Char(',')
            + _escapeCsv(f.secret.value_or(QString())) + QLatin1Char(',') + QString::number(f.digits) + QLatin1Char(',')
            + QString::number(f.period) + QLatin1Char(',') + totpAlgorithmWireText(f.algorithm) + QLatin1Char(',')
            + _escapeCsv(f.notes.value_or(QString())) + QLatin1Char(',') + _escapeCsv(f.websiteUrl.value_or(QString()))
            + QLatin1Char('\n');
    }
    return csv;
}

QString BackupRestoreService::backupFileName(const QDateTime& localTime, bool isDeviceBound)
{
    return (isDeviceBound ? QStringLiteral("totp_device_secure_") : QStringLiteral("totp_"))
        + localTime.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".txt");
}

QString BackupRestoreService::csvFileName(const QDateTime& localTime)
{
    // Precise to the minute, where the backup name goes to the second: two exports within one
    // minute suggest the same name.
    return QStringLiteral("quendrel_totp_") + localTime.toString(QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral(".csv");
}

// --- operations ---

QCoro::Task<std::optional<QString>> BackupRestoreService::exportBackup(std::optional<QString> password,
                                                                       QList<TotpRecord> records,
                                                                       std::optional<QRectF> anchor, bool isDeviceBound)
{
    Q_UNUSED(anchor); // only a share sheet needs it; desktops save through the dialog
    const QDateTime now = _clock();
    QString key = password.value_or(QString());
    // The device identifier replaces the password when a device-bound file is asked for, even if a
    // password was given, and also when there is no password.
    if (isDeviceBound || key.isEmpty()) {
        // This object is used again after the wait, so it has to live until the save dialog has
        // been opened.
        const QString deviceId = co_await _rescue.getDeviceUniqueId();
        // A built-in identifier is the same on every installation that lacks a real one:
        // a file "bound" to it would open anywhere.
        if (AppConfig::isBuiltInDeviceId(deviceId))
            throw AppException(AppLocaleState::pick(
                QStringLiteral("无法读取本机的设备标识，不能生成本机专属备份；请改用自定义密码加密备份"),
                QStringLiteral("This device's identifier cannot be read, so no device-bound backup can be made. Use a "
                               "password-protected backup instead.")));
        key = deviceId;
    }
    const std::string payload = buildPayloadJson(records, now, isDeviceBound);
    const QString fileText = encryptAuthenticatedData(QString::fromStdString(payload), key);
    const QString title = isDeviceBound ? AppLocaleState::pick(QStringLiteral("保存本机专属安全备份"), QStringLiteral("Save Device-Bound Backup"))
                                        : AppLocaleState::pick(QStringLiteral("保存加密备份文件"), QStringLiteral("Save Encrypted Backup"));
    auto choice = _dialogs.chooseSavePath(title, backupFileName(now, isDeviceBound));
    const std::optional<QString> path = co_await std::move(choice);
    // A cancelled dialog is not an error; nothing has been written by then.
    if (!path)
        co_return std::nullopt;
    PrivateFileWriter::write(*path, fileText.toUtf8());
    qDebug().noquote() << QStringLiteral("已导出加密备份: ") + *path + QStringLiteral(" (") + QString::number(records.size())
            + QStringLiteral(" 条记录)");
    co_return path;
}

QCoro::Task<std::optional<QString>> BackupRestoreService::exportCsv(QList<TotpRecord> records, std::optional<QRectF> anchor)
{
    Q_UNUSED(anchor);
    const QDateTime now = _clock();
    const QByteArray bytes = buildCsv(records).toUtf8();
    auto choice = _dialogs.chooseSavePath(AppLocaleState::pick(QStringLiteral("保存 CSV 导出文件"), QStringLiteral("Save CSV Export")),
                                          csvFileName(now));
    const std::optional<QString> path = co_await std::move(choice);
    if (!path)
        co_return std::nullopt;
    PrivateFileWriter::write(*path, bytes);
    qDebug().noquote() << QStringLiteral("已导出 CSV: ") + *path + QStringLiteral(" (") + QString::number(records.size())
            + QStringLiteral(" 条记录)");
    co_return path;
}

QCoro::Task<std::optional<InspectedBackup>> BackupRestoreService::pickAndInspectBackup()
{
    auto pick = pickBackupFile();
    const std::optional<QString> path = co_await std::move(pick);
    // The result is empty only when no file was picked; errors of reading pass on to the caller.
    if (!path)
        co_return std::nullopt;
    auto inspect = inspectBackup(*path);
    co_return co_await std::move(inspect);
}

QCoro::Task<std::optional<QString>> BackupRestoreService::pickBackupFile()
{
    auto pick = _dialogs.pickFile(AppLocaleState::pick(QStringLiteral("选择备份文件"), QStringLiteral("Select Backup File")));
    co_return co_await std::move(pick);
}

QCoro::Task<InspectedBackup> BackupRestoreService::inspectBackup(QString path, ImportCancel cancel)
{
    // Nothing of this object is touched after the first wait: the screen that asked may be
    // gone, and its operations with it, by the time a large file is read.
    const RescueBackupService& rescue = _rescue;
    auto read = ImportWorker::run(cancel, [path](const ImportCancel& stop) {
        const PickedFile file = PickedFileReader::read(path, stop);
        if (file.text.isEmpty())
            throw AppException(AppLocaleState::pick(QStringLiteral("所选备份文件内容为空 (0 KB)"),
                                                    QStringLiteral("Selected backup file is empty (0 KB)")));
        InspectedBackup inspected;
        inspected.fileName = file.fileName.isEmpty() ? QStringLiteral("backup.txt") : file.fileName;
        inspected.content = file.text;
        return inspected;
    });
    std::optional<InspectedBackup> reached = co_await std::move(read);
    // An empty result of the worker is taken as a cancel; the caller gets the exception and not a
    // half-filled backup.
    if (!reached)
        throw ImportCancel::Cancelled();
    InspectedBackup inspected = std::move(*reached);

    const QString deviceId = co_await rescue.getDeviceUniqueId();
    auto open = ImportWorker::run(cancel, [content = inspected.content, deviceId](const ImportCancel& stop) -> std::optional<BackupPayload> {
        // Whatever fails, or a file that yields no record, is not taken as this device's: the
        // user is asked for its password, and nothing of the failure is said.
        try {
            BackupPayload payload = parsePayloadJson(decryptData(content, deviceId), stop);
            if (!payload.records.isEmpty())
                return payload;
        } catch (const ImportCancel::Cancelled&) {
            // Passed on, or a cancel would look like a file of another device and the user would
            // be asked for a password.
            throw;
        } catch (...) {
        }
        return std::nullopt;
    });
    std::optional<std::optional<BackupPayload>> opened = co_await std::move(open);
    // There are two levels: the outer optional is empty on a cancel, the inner one when the device
    // identifier did not open the file.
    if (!opened)
        throw ImportCancel::Cancelled();
    std::optional<BackupPayload> payload = std::move(*opened);
    if (payload) {
        // Set because the device identifier opened the file, not from the isDeviceBound value
        // stored in it.
        inspected.isDeviceBound = true;
        inspected.payload = std::move(*payload);
    }
    co_return inspected;
}

QRectF BackupRestoreService::getSafeSharePositionOrigin(std::optional<QRectF> rect)
{
    if (rect && rect->width() > 0 && rect->height() > 0)
        return *rect;
    // Window lists need a GUI application; under a plain QCoreApplication, or with none at all,
    // the cast gives null and the fixed rectangle is used.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        if (!windows.isEmpty()) {
            const QSize size = windows.first()->size();
            // A 100 by 100 square around the centre: a window of 800 by 600 gives x 350 and y 250.
            if (size.width() > 0 && size.height() > 0)
                return QRectF(size.width() / 2.0 - 50, size.height() / 2.0 - 50, 100, 100);
        }
    }
    return QRectF(0, 0, 100, 100);
}
