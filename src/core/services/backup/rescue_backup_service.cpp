/*
 * Derives device-bound keys, seals and opens rescue texts, and turns an opened text into vault
 * records. parseEncryptedBackup joins the steps: it asks the host for the device identifier,
 * derives the key from it, decrypts, then reads the JSON. A text therefore opens only while the
 * identifier stays the one it was sealed under. The copy operations at the end are fixed answers
 * that touch neither the disk nor the host.
 */
#include "core/services/backup/rescue_backup_service.h"

#include "config/app_config.h"
#include "core/services/bridges/method_channel.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/import/picked_file_reader.h"

#include <QDebug>

#include <stdexcept>

RescueBackupService& RescueBackupService::instance()
{
    static RescueBackupService service;
    return service;
}

// The result depends on every byte of the label, the separator and the salt. Changing any of them
// gives another key, and texts sealed under the old one stop opening.
SecretBytes RescueBackupService::deriveKey(const QString& label) const
{
    QByteArray input = label.toUtf8();
    input.append("::").append(AppConfig::rescueKeySalt());
    QByteArray digest = CryptoPrimitives::sha256(input);
    // The joined label and salt are wiped as soon as the digest exists; only the digest is needed
    // from here on.
    SecretBytes::wipe(input);
    return SecretBytes::takeByteArray(digest);
}

QCoro::Task<QString> RescueBackupService::getDeviceUniqueId() const
{
    try {
        const ChannelReply reply = co_await MethodChannel::device().invokeMethod(QStringLiteral("getDeviceUniqueId"));
        // A success reply that is not a string, or is blank once trimmed, falls through to the
        // fallback without a log line. So does a not-implemented reply; only an error reply or an
        // exception is logged.
        if (reply.kind == ChannelReply::Kind::success && reply.result.isString()) {
            const QString id = reply.result.toString().trimmed();
            if (!id.isEmpty())
                co_return id;
        } else if (reply.kind == ChannelReply::Kind::error) {
            qWarning().noquote() << QStringLiteral("获取设备唯一 ID 失败: ") + reply.errorCode + QStringLiteral(" ")
                    + reply.errorMessage;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("获取设备唯一 ID 失败: ") + QString::fromUtf8(e.what());
    }
    co_return AppConfig::deviceIdFallback();
}

// The prefix stays outside the envelope, because decryptPayload reads it to choose the format
// before it decrypts anything.
QString RescueBackupService::encryptPayload(const QString& json, const SecretBytes& key) const
{
    QByteArray utf8 = json.toUtf8();
    const QString envelope = VaultCryptoService::instance().encryptBytes(QByteArrayView(utf8), key);
    SecretBytes::wipe(utf8);
    return QStringLiteral("r3:") + envelope;
}

std::optional<QString> RescueBackupService::decryptPayload(const QString& envelope, const SecretBytes& key) const
{
    try {
        const QString text = envelope.trimmed();
        // Once the prefix matches, the older form is not tried: a failed decryption throws to the
        // catch below and the answer is none.
        if (text.startsWith(QLatin1String("r3:"))) {
            const SecretBytes plain = VaultCryptoService::instance().decryptBytes(text.mid(3), key);
            std::optional<QString> decoded = PickedFileReader::decodeUtf8Strict(CryptoPrimitives::view(plain));
            // Thrown rather than returned, so that bad text is logged in the same way as a failed
            // decryption.
            if (!decoded)
                throw std::runtime_error("plaintext is not UTF-8");
            return decoded;
        }
        // Exactly one colon guarantees the two parts used below: "aXY=:Y3Q=" splits into IV and
        // ciphertext, while "abc" and "a:b:c" give none without a log line.
        if (text.count(QLatin1Char(':')) != 1)
            return std::nullopt;
        const QStringList parts = text.split(QLatin1Char(':'));
        const QByteArray iv = CryptoPrimitives::base64Decode(parts[0].toLatin1());
        const QByteArray ciphertext = CryptoPrimitives::base64Decode(parts[1].toLatin1());
        const SecretBytes plain = CryptoPrimitives::aesCbcDecrypt(CryptoPrimitives::view(key), iv, ciphertext);
        return QString::fromUtf8(reinterpret_cast<const char*>(plain.data()), static_cast<qsizetype>(plain.size()));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("解密防卸载持久化备份失败: ") + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

// The text is taken by value because the coroutine suspends while it waits for the identifier, and
// a reference could dangle by then.
QCoro::Task<std::optional<QList<TotpRecord>>> RescueBackupService::parseEncryptedBackup(QString text) const
{
    text = text.trimmed();
    if (text.isEmpty())
        co_return std::nullopt;
    const QString deviceId = co_await getDeviceUniqueId();
    const std::optional<QString> plain = decryptPayload(text, deriveKey(deviceId));
    // An empty plaintext counts as a failed opening, so the JSON parser never sees empty input.
    if (!plain || plain->isEmpty()) {
        qWarning().noquote() << QStringLiteral("防卸载镜像解密校验失败（可能来自其他设备或密钥不匹配）");
        co_return std::nullopt;
    }
    const QByteArray utf8 = plain->toUtf8();
    // The parser reads through a view into utf8, so that array must outlive the call. This stands
    // outside any try block, so a parse error reaches the awaiting caller.
    const Json root = JsonReader::parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!root.is_object())
        co_return std::nullopt;
    QList<TotpRecord> records;
    // Rows are looked for first and win when both lists are present. If "encryptedRows" is there
    // but is not an array, "records" still gets its turn.
    if (const auto rows = root.find("encryptedRows"); rows != root.end() && rows->is_array()) {
        for (const Json& element : *rows) {
            if (!element.is_object())
                continue;
            // One bad row costs only itself: of a number, a row that throws and a good row, just
            // the last gives a record.
            try {
                records.append(EncryptedVaultRow::fromJson(element).placeholderRecord());
            } catch (const std::exception&) {
            }
        }
        // The list may be empty here, which differs from none: the copy opened but held no usable
        // row.
        co_return records;
    }
    if (const auto list = root.find("records"); list != root.end() && list->is_array()) {
        for (const Json& element : *list) {
            if (!element.is_object())
                continue;
            try {
                records.append(TotpRecord::fromJson(element));
            } catch (const std::exception&) {
            }
        }
        co_return records;
    }
    co_return std::nullopt;
}

bool RescueBackupService::keepsRescueCopy() const
{
    return false;
}

QCoro::Task<bool> RescueBackupService::syncRescueBackup(QList<TotpRecord> records)
{
    Q_UNUSED(records);
    co_return false;
}

QCoro::Task<bool> RescueBackupService::syncEncryptedRowsBackup(QList<EncryptedVaultRow> rows)
{
    Q_UNUSED(rows);
    co_return false;
}

QCoro::Task<std::optional<QList<TotpRecord>>> RescueBackupService::restoreFromRescueBackup() const
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QList<TotpRecord>>> RescueBackupService::pickAndRestoreFromRescueBackup() const
{
    // The desktop host serves no rescue-file picker, and there is no copy format to read here.
    co_return std::nullopt;
}

QCoro::Task<bool> RescueBackupService::hasRescueBackup() const
{
    co_return false;
}

QCoro::Task<void> RescueBackupService::deleteRescueBackup() const
{
    // The co_return makes this body a coroutine; without it the function would have to build and
    // return a task itself.
    co_return;
}
