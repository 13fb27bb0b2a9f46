#pragma once

#include <QChar>
#include <QString>

// Toneless pinyin for Chinese titles, from ICU's "Han-Latin; Latin-ASCII" transliterator,
// one character at a time so that syllables run together without separators. Any thread: the
// transliterator and the readings it gave are used under one lock.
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
    // Builds the transliterator on a worker thread, once. Building it takes longer than
    // ordering a list of thousands of titles, so start-up has it built while the store opens
    // rather than on the UI thread at the first Chinese title.
    static void prepareInBackground();
};
