// The writer of a record's "otpauth://" link, kept apart from the record's JSON forms.
#include "core/models/totp_record.h"

#include "core/utils/codes/totp_code.h"

#include <cstring>

namespace {
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

// Path characters that stay as they are: unreserved, sub-delimiters, ":", "@" and "/".
bool isPathSafe(unsigned char c)
{
    // strchr also finds the terminating zero of its string, so without the test for 0 a NUL byte
    // would pass as a path character.
    return isUnreserved(c) || (c != 0 && std::strchr("!$&'()*+,;=:@/", c) != nullptr);
}

// Writes the high half of the byte, then the low half: 0xE9 gives 14 and 9, hence "%E9". The
// unsigned type keeps both indexes within 0 to 15.
void appendEscaped(QString& out, unsigned char c)
{
    static const char hex[] = "0123456789ABCDEF";
    out.append(QLatin1Char('%'));
    out.append(QLatin1Char(hex[c >> 4]));
    out.append(QLatin1Char(hex[c & 0x0f]));
}

// Escapes UTF-8 bytes, not characters: "é" becomes "%C3%A9" and a space "%20". "?" and "#" are
// escaped too, as they would otherwise end the path.
QString encodePath(const QString& text)
{
    QString out;
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isPathSafe(c))
            out.append(QLatin1Char(static_cast<char>(c)));
        else
            appendEscaped(out, c);
    }
    return out;
}

// Form encoding: a space is "+", everything but unreserved symbols is percent-encoded.
QString encodeQueryComponent(const QString& text)
{
    // Stricter than encodePath, since "&", "=" and "+" have a meaning in a query: "A&B C" becomes
    // "A%26B+C".
    QString out;
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c))
            out.append(QLatin1Char(static_cast<char>(c)));
        else if (c == ' ')
            out.append(QLatin1Char('+'));
        else
            appendEscaped(out, c);
    }
    return out;
}
} // namespace

QString TotpRecord::otpauthUrl() const
{
    if (!secret() || !hasTotp())
        return QString();
    const QString cleanSecret = totpSecretWithoutWhitespace(secret());
    const QString cleanIssuer = issuer() ? issuer()->trimmed() : QString();
    const QString cleanName = name().trimmed();
    // The label is "Bank:me" with an issuer and plain "me" without one, so no stray colon leads
    // it.
    const QString label = cleanIssuer.isEmpty() ? cleanName : cleanIssuer + QLatin1Char(':') + cleanName;

    QString url = QStringLiteral("otpauth://totp/") + encodePath(label);
    url += QStringLiteral("?secret=") + encodeQueryComponent(cleanSecret);
    if (!cleanIssuer.isEmpty())
        url += QStringLiteral("&issuer=") + encodeQueryComponent(cleanIssuer);
    // The algorithm text and the two numbers hold only ASCII letters and digits, so they need no
    // encoding.
    url += QStringLiteral("&algorithm=") + totpAlgorithmWireText(algorithm());
    url += QStringLiteral("&digits=") + QString::number(digits());
    url += QStringLiteral("&period=") + QString::number(period());
    return url;
}
