/*
 * Cleans typed phone numbers, then checks or masks them. Validation and masking both go through
 * normalize, so they agree on separators and prefixes.
 */
#include "core/utils/phone_utils.h"

#include <QRegularExpression>

namespace {
const QRegularExpression& separators()
{
    // The Unicode option lets \s match no-break and full-width spaces as well.
    static const QRegularExpression re(QStringLiteral("[\\s,\\-_()]+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& prefixedMobile()
{
    // Anchored at both ends, so a prefix is dropped only before a complete number: 8613812345678
    // captures 13812345678, while 8612345 does not match and keeps its 86.
    static const QRegularExpression re(QStringLiteral("^(?:\\+86|0086|86)?(1[3-9][0-9]{9})$"));
    return re;
}

const QRegularExpression& mobile()
{
    static const QRegularExpression re(QStringLiteral("^1[3-9][0-9]{9}$"));
    return re;
}
} // namespace

QString PhoneUtils::normalize(const QString& text)
{
    if (text.isEmpty())
        return QString();
    QString cleaned = text;
    cleaned.remove(separators());
    cleaned = cleaned.trimmed();
    const auto match = prefixedMobile().match(cleaned);
    if (match.hasMatch())
        return match.captured(1);
    return cleaned;
}

bool PhoneUtils::isValidMainlandPhone(const QString& text)
{
    if (text.isEmpty())
        return false;
    return mobile().match(normalize(text)).hasMatch();
}

QString PhoneUtils::mask(const QString& text)
{
    if (text.isEmpty())
        return QString();
    const QString normalized = normalize(text);
    // Returns the text as passed, not the cleaned one, so its separators survive.
    if (normalized.size() != 11)
        return text;
    return normalized.left(3) + QStringLiteral("****") + normalized.right(4);
}
