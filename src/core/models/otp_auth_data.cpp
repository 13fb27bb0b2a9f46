/*
 * Turns a scanned, pasted or imported text into the values of one time-based entry.
 * parseOtpAuthUrl first tries the text as a bare Base32 secret, then checks it as a link: a single
 * link, the scheme, the type and the secret, in that order. Each failed check ends in a helper
 * that throws with a message in the user's language. What remains optional, such as label, period
 * or algorithm, falls back to a default, and toDraftRecord copies the result into a new record.
 */
#include "core/models/otp_auth_data.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/codes/totp_code.h"
#include "core/utils/format_exception.h"

#include <QHash>
#include <algorithm>
#include <QUrl>

namespace {
QString defaultAccountName()
{
    return AppLocaleState::pick(QStringLiteral("两步验证凭据"), QStringLiteral("2FA Account"));
}

[[noreturn]] void failEmpty()
{
    throw FormatException(AppLocaleState::pick(QStringLiteral("扫描到的二维码内容为空"),
                                               QStringLiteral("Scanned QR code content is empty.")));
}

[[noreturn]] void failInvalid()
{
    throw FormatException(AppLocaleState::pick(
        QStringLiteral("未识别到有效的两步验证 (TOTP) 二维码，请扫描包含 otpauth:// 的有效两步验证二维码"),
        QStringLiteral("Invalid 2FA QR code. Please scan a valid otpauth:// TOTP QR code.")));
}

[[noreturn]] void failHotp()
{
    throw FormatException(
        AppLocaleState::pick(QStringLiteral("暂不支持 HOTP 计数器两步验证，仅支持 TOTP 基于时间的两步验证"),
                             QStringLiteral("Counter-based HOTP is not supported; only time-based TOTP is supported.")));
}

[[noreturn]] void failUnsupported()
{
    throw FormatException(AppLocaleState::pick(QStringLiteral("不支持的两步验证类型，仅支持 TOTP 两步验证"),
                                               QStringLiteral("Unsupported 2FA type; only TOTP is supported.")));
}

[[noreturn]] void failMissingSecret()
{
    throw FormatException(AppLocaleState::pick(QStringLiteral("二维码中未包含有效的两步验证密钥 (secret)"),
                                               QStringLiteral("QR code is missing a valid secret parameter.")));
}

// Accepts upper case only, so the caller converts first. An empty text passes as well, which is
// why the caller also checks the length.
bool isBase32Text(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'2' && u <= u'7')))
            return false;
    }
    return true;
}

// A second link, or a line break or tab after the first: read as one link, the rest would
// lend it later query values. Spaces of every kind stay: scanned labels and issuers carry
// them unescaped (a no-break or an ideographic space among them).
bool isMoreThanOneLink(const QString& text)
{
    // The search starts at index 1 so that the link's own beginning is not counted as a second
    // one.
    if (text.indexOf(QLatin1String("otpauth://"), 1, Qt::CaseInsensitive) >= 0)
        return true;
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const QChar::Category kind = c.category();
        // Tabs and ordinary line breaks are control characters, and U+2028 and U+2029 are the two
        // separators named here. A no-break space belongs to Separator_Space and passes.
        return kind == QChar::Other_Control || kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph;
    });
}

// Form decoding of one query component: "+" is a space, then UTF-8 percent-decoding.
QString decodeQueryComponent(QString component)
{
    // Has to come before the percent-decoding, or an encoded plus would turn into a space too:
    // "a%2Bb+c" becomes "a+b c".
    component.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(component.toUtf8());
}

// The query's parameters; a later repetition of a name wins.
QHash<QString, QString> queryParameters(const QString& query)
{
    QHash<QString, QString> parameters;
    // Split while still encoded, so a "%26" inside a value does not end it.
    const auto pairs = query.split(QLatin1Char('&'));
    for (const QString& pair : pairs) {
        // Only the first "=" separates, so "secret=ABC=" keeps "ABC=" as its value. A pair that
        // starts with "=" has no name and is dropped.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0) {
            if (!pair.isEmpty())
                parameters.insert(decodeQueryComponent(pair), QString());
        } else if (eq > 0) {
            parameters.insert(decodeQueryComponent(pair.left(eq)), decodeQueryComponent(pair.mid(eq + 1)));
        }
    }
    return parameters;
}

std::optional<qint64> readInteger(const QHash<QString, QString>& parameters, const QString& name)
{
    const auto it = parameters.constFind(name);
    if (it == parameters.constEnd())
        return std::nullopt;
    bool ok = false;
    // The whole text must be a decimal number within range: "30s", "6.0" and an overflowing number
    // all give none.
    const qint64 value = it->trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}
} // namespace

OtpAuthData parseOtpAuthUrl(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        failEmpty();

    // A bare Base32 secret, as typed or pasted.
    QString bare = t;
    // "=" is only padding in Base32. With white space removed too, "abcd efgh" becomes "ABCDEFGH"
    // and passes with exactly 8 characters.
    bare.remove(QLatin1Char('='));
    bare = totpSecretWithoutWhitespace(bare).toUpper();
    if (!t.toLower().startsWith(QLatin1String("otpauth://")) && bare.size() >= 8 && isBase32Text(bare)) {
        // Issuer, digits, period and algorithm keep the struct's defaults: empty, 6, 30 and SHA-1.
        OtpAuthData data;
        data.name = defaultAccountName();
        data.secret = bare;
        return data;
    }

    if (isMoreThanOneLink(t))
        failInvalid();
    const QUrl url(t, QUrl::TolerantMode);
    if (!url.isValid())
        failInvalid();
    if (url.scheme().toLower() != QLatin1String("otpauth"))
        failInvalid();
    const QString host = url.host().toLower();
    // The host part of the link names the type of code. HOTP gets a message of its own; other
    // types share one.
    if (host != QLatin1String("totp")) {
        if (host == QLatin1String("hotp"))
            failHotp();
        failUnsupported();
    }

    // Taken encoded because queryParameters decodes each part itself, after splitting.
    const auto parameters = queryParameters(url.query(QUrl::FullyEncoded));
    const QString secret = totpSecretWithoutWhitespace(parameters.value(QStringLiteral("secret")));
    if (secret.isEmpty())
        failMissingSecret();

    QString label = url.path(QUrl::FullyEncoded);
    if (label.startsWith(QLatin1Char('/')))
        label.remove(0, 1);
    // Decoded before the colon is looked for, so an encoded "%3A" separates as well:
    // "Example%3A%20alice" ends up as "alice".
    label = QUrl::fromPercentEncoding(label.toUtf8());

    const QString issuer = parameters.value(QStringLiteral("issuer")).trimmed();
    // Whatever stands before the last colon is dropped and not used as the issuer; that comes from
    // the query alone.
    const qsizetype colon = label.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        label = label.mid(colon + 1);
    label = label.trimmed();

    OtpAuthData data;
    // A label such as "Example:" is empty by now, so the issuer names the entry, or the default
    // name if there is none.
    data.name = !label.isEmpty() ? label : !issuer.isEmpty() ? issuer : defaultAccountName();
    data.issuer = issuer;
    data.secret = secret;
    data.statedDigits = readInteger(parameters, QStringLiteral("digits"));
    // Only 8 is kept: a stated 7 gives 6 here while statedDigits still holds 7.
    data.digits = data.statedDigits == 8 ? 8 : 6;
    // Clamped as a 64-bit value before the cast, so a huge number cannot wrap: 5 gives 10, 300
    // gives 120 and a missing period gives 30.
    data.period =
        static_cast<int>(std::clamp<qint64>(readInteger(parameters, QStringLiteral("period")).value_or(30), 10, 120));
    const auto algorithm = parameters.constFind(QStringLiteral("algorithm"));
    data.algorithm = parseTotpAlgorithm(algorithm == parameters.constEnd() ? std::nullopt : std::optional(*algorithm));
    return data;
}

TotpRecord OtpAuthData::toDraftRecord() const
{
    TotpRecordFields fields;
    fields.name = name;
    if (!issuer.isEmpty())
        fields.issuer = issuer;
    fields.secret = secret;
    fields.digits = digits;
    fields.period = period;
    fields.algorithm = algorithm;
    return TotpRecord(std::move(fields));
}
