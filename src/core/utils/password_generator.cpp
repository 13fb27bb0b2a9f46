/*
 * Builds passwords from the enabled pools and rates settings against fixed thresholds. Generation
 * draws from one index source in three steps: one character per enabled pool, the fill from the
 * joined pools, then the shuffle, so a scripted source has to supply its draws in that order. The
 * rating reads the settings alone and looks at no generated text.
 */
#include "core/utils/password_generator.h"

#include <QList>
#include <cmath>

const QString PasswordGenerator::uppercasePool = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
const QString PasswordGenerator::lowercasePool = QStringLiteral("abcdefghjkmnpqrstuvwxyz");
const QString PasswordGenerator::digitPool = QStringLiteral("23456789");
const QString PasswordGenerator::symbolPool = QStringLiteral("!@#%&*+-=?_");

int PasswordGeneratorSettings::enabledPoolCount() const
{
    return int(useUppercase) + int(useLowercase) + int(useDigits) + int(useSymbols);
}

int PasswordStrength::segments() const
{
    return int(std::lround(score * 4));
}

QString PasswordGenerator::generate(const PasswordGeneratorSettings& settings, RandomIndexSource& source)
{
    QString joined;
    QList<QChar> chars;
    const std::array<std::pair<bool, const QString*>, 4> pools{{
        {settings.useUppercase, &uppercasePool},
        {settings.useLowercase, &lowercasePool},
        {settings.useDigits, &digitPool},
        {settings.useSymbols, &symbolPool},
    }};
    for (const auto& [enabled, pool] : pools) {
        if (!enabled)
            continue;
        joined += *pool;
        chars.append(pool->at(source.nextIndex(int(pool->size()))));
    }
    if (joined.isEmpty())
        return QString();

    // With length 2 and four pools on, chars already holds 4, so the fill is 0 and the password
    // comes out 4 long.
    const int fill = qMax(0, settings.length - int(chars.size()));
    for (int i = 0; i < fill; ++i)
        chars.append(joined.at(source.nextIndex(int(joined.size()))));

    // Without this the first characters would follow the pool order, an upper-case letter first. A
    // j equal to i leaves that character in place. For 16 characters it draws 15 indexes, from
    // nextIndex(16) down to nextIndex(2).
    for (qsizetype i = chars.size() - 1; i > 0; --i) {
        const int j = source.nextIndex(int(i) + 1);
        chars.swapItemsAt(i, j);
    }
    return QString(chars.constData(), chars.size());
}

PasswordStrength PasswordGenerator::strength(const PasswordGeneratorSettings& settings)
{
    const int pools = settings.enabledPoolCount();
    const int length = settings.length;
    // Checked from the strictest down, and both conditions must hold: length 20 with two pools
    // misses the first two tests and rates Medium.
    if (length >= 20 && pools >= 3)
        return {PasswordStrengthLevel::VeryStrong, 1.0};
    if (length >= 14 && pools >= 3)
        return {PasswordStrengthLevel::Strong, 0.75};
    if (length >= 10 && pools >= 2)
        return {PasswordStrengthLevel::Medium, 0.5};
    return {PasswordStrengthLevel::Weak, 0.25};
}
