/*
 * Replaces Chinese characters by readings from a generated table, one UTF-16 unit at a time. The
 * table lookup has no range check of its own, so both converters ask isChineseChar first.
 */
#include "core/utils/pinyin_converter.h"

#include "pinyin_readings.h"

#include <QLatin1String>

namespace {

QLatin1String readingOf(QChar c)
{
    // U+4E00 takes slot 0 and U+4E01 slot 1; U+3007 lies outside that block and takes the last
    // slot.
    const std::size_t slot = c.unicode() == 0x3007 ? PinyinReadings::count - 1 : std::size_t(c.unicode() - 0x4E00);
    return QLatin1String(PinyinReadings::table[slot]);
}

} // namespace

bool PinyinConverter::isChineseChar(QChar c)
{
    return (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5) || c.unicode() == 0x3007;
}

bool PinyinConverter::containsChinese(const QString& text)
{
    for (const QChar c : text) {
        if (isChineseChar(c))
            return true;
    }
    return false;
}

QString PinyinConverter::toPinyin(const QString& text)
{
    QString result;
    result.reserve(text.size() * 3);
    for (const QChar c : text) {
        if (isChineseChar(c))
            result += readingOf(c);
        else
            result += c;
    }
    return result;
}

QString PinyinConverter::lowerSortText(const QString& text)
{
    QString result;
    result.reserve(text.size() * 3);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Adding 32 turns A (65) into a (97). The first character that is neither ASCII nor
        // Chinese, such as É, discards the partial result and restarts on the whole text.
        if (u < 0x80)
            result += (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
        else if (isChineseChar(c))
            result += readingOf(c); // already lower-case ASCII
        else
            return toPinyin(text).toLower(); // full Unicode case mapping for the rest
    }
    return result;
}
