#include "core/utils/pinyin_converter.h"

#include <QTest>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>

namespace {
// What the transliterator this process links gives for one character, as the converter relies
// on it: trimmed, lower-cased, nothing unless it is ASCII.
QString transliterated(icu::Transliterator& transliterator, char16_t c)
{
    icu::UnicodeString text(static_cast<UChar>(c));
    transliterator.transliterate(text);
    const QString out = QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length()).trimmed();
    for (const QChar o : out) {
        if (o.unicode() >= 0x80)
            return {};
    }
    return out.toLower();
}
} // namespace

class PinyinConverterTest : public QObject
{
    Q_OBJECT

private slots:
    // The readings the converter holds (taken at build time) are those of the transliterator
    // at run time, for every ideograph and "〇".
    void everyReadingIsTheTransliterators()
    {
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
        QVERIFY(U_SUCCESS(status) && transliterator);
        QStringList differ;
        int read = 0;
        for (char16_t c = 0x4E00; c <= 0x9FA5; ++c) {
            const QString wanted = transliterated(*transliterator, c);
            read += wanted.isEmpty() ? 0 : 1;
            if (PinyinConverter::toPinyin(QString(QChar(c))) != wanted)
                differ << QString(QChar(c));
        }
        if (PinyinConverter::toPinyin(u"〇"_qs) != transliterated(*transliterator, u'〇'))
            differ << u"〇"_qs;
        QVERIFY2(differ.isEmpty(), qPrintable(differ.mid(0, 20).join(QLatin1Char(' '))));
        // Nearly every ideograph has a reading; a table of blanks would pass the loop only
        // against a transliterator without data.
        QVERIFY(read > 20000);
    }

    // Syllables run together; other characters stay; an uncommon case is lowered in full.
    void textsAroundTheReadings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pinyin");
        QTest::addColumn<QString>("sortText");
        QTest::newRow("ideographs") << u"中国人"_qs << u"zhongguoren"_qs << u"zhongguoren"_qs;
        QTest::newRow("mixed") << u"A股 Pay〇"_qs << u"Agu Payling"_qs << u"agu payling"_qs;
        QTest::newRow("other scripts") << u"Ärzte 中"_qs << u"Ärzte zhong"_qs << u"ärzte zhong"_qs;
    }
    void textsAroundTheReadings()
    {
        QFETCH(QString, text);
        QFETCH(QString, pinyin);
        QFETCH(QString, sortText);
        QCOMPARE(PinyinConverter::toPinyin(text), pinyin);
        QCOMPARE(PinyinConverter::lowerSortText(text), sortText);
    }
};

QTEST_GUILESS_MAIN(PinyinConverterTest)
#include "pinyin_converter_test.moc"
