/*
 * Turns one migration link into records in three stages. The link's data parameter is brought to
 * standard Base64 and decoded; the payload's outer fields are walked, yielding entries and the
 * code's position; each entry's own bytes are then walked the same way and mapped to a record.
 * Both walks keep one rule: after a tag is read, its value must be read or skipped before the next
 * tag, or the reader would take value bytes for a tag.
 */
#include "core/utils/import/google_migration_parser.h"

#include "core/utils/codes/base32_codec.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_text.h"
#include "core/utils/import/proto_reader.h"

#include <QUrl>
#include <QUrlQuery>

#include <limits>

namespace {
const QLatin1String kScheme("otpauth-migration://");

struct Tag
{
    quint64 field;
    int wireType;
};

// The low three bits are the wire type and the rest is the field number: 0x12 is 18, so field 2
// with wire type 2. The cast to unsigned makes the shift bring in zeros even for a varint with its
// top bit set.
Tag readTag(ProtoReader& reader)
{
    const auto tag = static_cast<quint64>(reader.readVarint());
    return Tag{tag >> 3, static_cast<int>(tag & 7)};
}
} // namespace

bool GoogleMigrationParser::isGoogleMigrationUrl(const QString& text)
{
    return text.trimmed().startsWith(kScheme);
}

ImportParseResult GoogleMigrationParser::parse(const QString& text, const ImportCancel& cancel)
{
    const ImportText::LanguageScope language;
    cancel.check();
    ImportText::checkSize(text);
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(kScheme))
        ImportText::fail(QStringLiteral("非法的 Google 迁移二维码：Scheme 必须为 otpauth-migration://"),
             QStringLiteral("Invalid Google migration QR code: scheme must be otpauth-migration://"));
    cancel.check();
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        ImportText::fail(QStringLiteral("非法的 Google 迁移二维码：无法解析该链接"),
             QStringLiteral("Invalid Google migration QR code: the link cannot be read."));
    // Percent escapes are resolved here, so "%2B" and "%3D" arrive as "+" and "=".
    QString data = QUrlQuery(url).queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
    if (data.isEmpty())
        ImportText::fail(QStringLiteral("迁移数据缺失：未找到 data 参数"),
             QStringLiteral("Missing migration data: \"data\" query parameter not found."));

    // Base64url and form decoding both arrive here: "-" and a space (a "+" read as form
    // data) are "+", "_" is "/"; padding may be missing.
    cancel.check();
    data.replace(QLatin1Char(' '), QLatin1Char('+'));
    data.replace(QLatin1Char('-'), QLatin1Char('+'));
    data.replace(QLatin1Char('_'), QLatin1Char('/'));
    // Ten characters get two "=" to reach twelve. Nine would get three, which is no legal Base64
    // padding, and the decoder reports it as an error.
    while (data.size() % 4 != 0)
        data.append(QLatin1Char('='));
    cancel.check();
    const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A character outside Latin-1 becomes "?", which the decoder refuses.
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        ImportText::fail(QStringLiteral("Google 迁移数据 Base64 解码失败: 含有非 Base64 字符或长度不正确"),
             QStringLiteral("Failed to Base64 decode Google migration payload: invalid characters or length"));
    // The payload is passed as a view, so the decoded bytes must stay alive until parsePayload
    // returns, as this local does.
    return parsePayload(decoded.decoded, cancel);
}

ImportParseResult GoogleMigrationParser::parsePayload(QByteArrayView bytes, const ImportCancel& cancel)
{
    const ImportText::LanguageScope language;
    ImportParseResult result;
    ProtoReader reader(bytes);
    std::optional<qint64> batchSize;
    // Counts from 0 and stays 0 when the payload has no field 4. With a size of 3, the indexes 0
    // to 2 are accepted below and 3 is not; the upper bound on the size also keeps both casts to
    // int in range.
    qint64 batchIndex = 0;
    int number = 0;
    ImportCancel::Every every(cancel, 1024);
    while (!reader.atEnd()) {
        every.tick();
        const Tag tag = readTag(reader);
        if (tag.field == 1 && tag.wireType == 2) {
            // Entries left out count too, so the number in a note is the entry's place in the
            // payload, not in the records.
            ++number;
            bool isHotp = false;
            QString name;
            std::optional<TotpRecord> record = parseOtpParameters(reader.readLengthDelimited(), &isHotp, &name);
            if (!record) {
                result.notes.append(ImportNote::leftOutEntry(number, name, ImportNote::blankSecretReason()));
                continue;
            }
            result.records.append(std::move(*record));
            if (isHotp)
                result.notes.append(ImportNote::changedEntry(number, name, ImportNote::hotpTakenAsTotpReason()));
        } else if (tag.field == 3 && tag.wireType == 0) {
            batchSize = reader.readVarint();
        } else if (tag.field == 4 && tag.wireType == 0) {
            batchIndex = reader.readVarint();
        } else {
            // A known field number with an unexpected wire type lands here as well and is passed
            // over.
            reader.skipField(tag.wireType);
        }
    }
    // Only a sound position is reported; a broken one says nothing rather than "5/3".
    if (batchSize && *batchSize >= 1 && *batchSize <= std::numeric_limits<int>::max() && batchIndex >= 0
        && batchIndex < *batchSize)
        result.batch = ImportBatchPosition{static_cast<int>(batchIndex), static_cast<int>(*batchSize)};
    return result;
}

std::optional<TotpRecord> GoogleMigrationParser::parseOtpParameters(QByteArrayView bytes, bool* isHotp, QString* name)
{
    ProtoReader reader(bytes);
    // Only a view until the Base32 step copies it, so the caller's bytes must outlive this call.
    // As in the other fields, a repeated value replaces the earlier one.
    QByteArrayView secretBytes;
    QString rawName;
    QString rawIssuer;
    // These starting values stand when a field is absent: they lead to SHA-1, six digits and a
    // time-based entry.
    qint64 algorithm = 0;
    qint64 digits = 0;
    qint64 type = 2;
    while (!reader.atEnd()) {
        const Tag tag = readTag(reader);
        if (tag.wireType == 2 && tag.field >= 1 && tag.field <= 3) {
            const QByteArrayView value = reader.readLengthDelimited();
            if (tag.field == 1)
                secretBytes = value;
            else if (tag.field == 2)
                rawName = QString::fromUtf8(value);
            else
                rawIssuer = QString::fromUtf8(value);
        } else if (tag.wireType == 0 && tag.field >= 4 && tag.field <= 6) {
            const qint64 value = reader.readVarint();
            if (tag.field == 4)
                algorithm = value;
            else if (tag.field == 5)
                digits = value;
            else
                type = value;
        } else {
            reader.skipField(tag.wireType);
        }
    }

    QString accountName = rawName.trimmed();
    QString issuer = rawIssuer.trimmed();
    ImportText::splitIssuerFromName(accountName, issuer, false);
    // Tested after the split, so that it judges the name the split leaves. An entry without a name
    // shows its issuer, and one with neither gets the general label.
    if (accountName.isEmpty())
        accountName = !issuer.isEmpty() ? issuer : ImportText::unnamedAccount();
    // Both answers are set before the secret is tested, because parsePayload names the entry in
    // its note even when no record comes back.
    if (isHotp)
        *isHotp = type == 1;
    if (name)
        *name = accountName;
    if (secretBytes.isEmpty())
        return std::nullopt;

    TotpRecordFields f;
    f.name = accountName;
    if (!issuer.isEmpty())
        f.issuer = issuer;
    f.secret = Base32Codec::encode(secretBytes.toByteArray());
    // The payload holds a code here, not a count: 2 means eight digits, and whatever else arrives,
    // 0 included, gives six.
    f.digits = digits == 2 ? 8 : 6;
    // No period is read from the entry, so the record gets a fixed 30 seconds, also when the entry
    // was counter-based (type 1).
    f.period = 30;
    f.algorithm = algorithm == 2 ? TotpAlgorithm::sha256 : algorithm == 3 ? TotpAlgorithm::sha512 : TotpAlgorithm::sha1;
    f.notes = type == 1 ? ImportText::pick(QStringLiteral("来自 Google 身份验证器 (原为 HOTP 计数器认证)"),
                                               QStringLiteral("Imported from Google Authenticator (HOTP counter-based)"))
                        : ImportText::pick(QStringLiteral("从 Google 身份验证器迁移导入"),
                                               QStringLiteral("Imported from Google Authenticator"));
    return TotpRecord(std::move(f));
}
