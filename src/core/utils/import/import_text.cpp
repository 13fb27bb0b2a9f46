/*
 * Normalises and checks the values that import readers take from text, and raises failures in the
 * user's language. A secret has to pass through cleanSecret before isBase32Text, as linkProblem
 * does. The functions keep no results between calls; what they share is the current language,
 * which a LanguageScope holds steady.
 */
#include "core/utils/import/import_text.h"

#include "core/localization/app_locale_state.h"
#include "core/models/otp_auth_data.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_note.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

// The limit is 67,108,864 bytes: up to 22,369,621 units pass on the count alone, and only longer
// texts within the limit in units are measured. A text of exactly the limit passes.
void ImportText::checkSize(QStringView text)
{
    // Each UTF-16 unit is one to three UTF-8 bytes: the count of units alone settles most
    // texts without a pass over them.
    if (text.size() > maxBytes || (text.size() * 3 > maxBytes && utf8Size(text) > maxBytes))
        fail(QStringLiteral("文件过大（超过 64 MiB），无法导入"),
             QStringLiteral("The file is larger than 64 MiB and cannot be imported."));
}

qsizetype ImportText::utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is two units and four bytes.
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : (u >= 0xD800 && u <= 0xDFFF) ? 2 : 3;
    }
    return bytes;
}

// U+FEFF is named separately because isSpace does not cover it. "jbsw y3dp" becomes "JBSWY3DP";
// other characters such as hyphens stay, and isBase32Text then rejects them.
QString ImportText::cleanSecret(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace() && c != QChar(0xFEFF))
            out.append(c.toUpper());
    }
    return out;
}

bool ImportText::isBase32Text(QStringView cleaned)
{
    if (cleaned.isEmpty())
        return false;
    for (const QChar c : cleaned) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'2' && u <= u'7') || u == u'='))
            return false;
    }
    return true;
}

// The code length is tested first, so a link with both problems reports that one. A link that
// states no length passes this test.
std::optional<QString> ImportText::linkProblem(const OtpAuthData& link)
{
    if (link.statedDigits && *link.statedDigits != 6 && *link.statedDigits != 8)
        return ImportNote::unsupportedDigitsWhy(*link.statedDigits);
    if (!isBase32Text(cleanSecret(link.secret)))
        return ImportNote::notBase32Why();
    return std::nullopt;
}

std::optional<double> ImportText::wholeNumberOfText(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    const QStringView trimmed = text.trimmed();
    if (!pattern.match(trimmed.toString()).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    // "1e400" fits the pattern but overflows, so it gives none; "80e-1" gives 8 and "85e-1" none.
    if (!ok || !std::isfinite(value) || std::trunc(value) != value)
        return std::nullopt;
    return value;
}

int ImportText::clampPeriod(double value)
{
    // The range is settled before the cast, since converting NaN or an oversized double to int is
    // undefined. 29.9 gives 29.
    if (std::isnan(value) || value < 10)
        return 10;
    if (value > 120)
        return 120;
    return static_cast<int>(std::trunc(value));
}

// The language is read before the base is constructed, so a nested scope carries on the one in
// force.
ImportText::LanguageScope::LanguageScope() : AppLocaleState::ThreadLanguage(AppLocaleState::isZh())
{
}

bool ImportText::isZh()
{
    return AppLocaleState::isZh();
}

void ImportText::fail(const QString& zh, const QString& en)
{
    throw FormatException(pick(zh, en));
}

QString ImportText::unnamedAccount()
{
    return pick(QStringLiteral("未命名账号"), QStringLiteral("Unnamed Account"));
}

void ImportText::splitIssuerFromName(QString& name, QString& issuer, bool onlyWithoutIssuer)
{
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon < 0 || (onlyWithoutIssuer && !issuer.isEmpty()))
        return;
    // A known issuer is kept, yet the name still loses its prefix: "Acme: bob:1" becomes "bob:1".
    if (issuer.isEmpty())
        issuer = name.left(colon).trimmed();
    name = name.mid(colon + 1).trimmed();
}

int ImportText::lineAt(QStringView text, qsizetype position, qsizetype fromPosition, int fromLine)
{
    int line = fromLine;
    for (qsizetype i = fromPosition; i < position && i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A CR before LF is left for the LF to count, even when the scan stops between them, so
        // resuming there counts CRLF once.
        if (c == u'\n' || (c == u'\r' && (i + 1 >= text.size() || text[i + 1] != QLatin1Char('\n'))))
            ++line;
    }
    return line;
}
