#pragma once

#include <QChar>
#include <QString>

// Toneless pinyin for Chinese titles, from ICU's "Han-Latin; Latin-ASCII" transliterator,
// one character at a time so that syllables run together without separators. The readings
// are taken from it at build time into a table (cmake/generate_pinyin_readings.cpp): building
// the transliterator costs more than a whole start of the app may. Any thread.
class PinyinConverter
{
public:
    // U+4E00..U+9FA5 and the ideographic zero "〇".
    static bool isChineseChar(QChar c);
    static bool containsChinese(const QString& text);
    // Each Chinese character replaced by its toneless reading (nothing when it has none);
    // everything else unchanged.
    static QString toPinyin(const QString& text);
    // toPinyin, then lower-cased; one pass for the common texts of ASCII and ideographs.
    static QString lowerSortText(const QString& text);
};
