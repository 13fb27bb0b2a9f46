/*
 * Pins down how RecordSorter turns a title into a sort key, a key into an index letter, and a list
 * of records into an order and then into lettered groups. The steps build on one another: grouping
 * is given the output of sorting, and the index letters follow the order in which the groups
 * appear. Keys are kept in a cache shared by all callers, which is emptied before each test.
 */
#include "core/utils/pinyin_converter.h"
#include "core/utils/record_sorter.h"

#include <QTest>

namespace {

// The title goes into the issuer, which is what these tests sort by. The shared default name makes
// equal titles tie on the name too, so that creation time and id get to decide.
TotpRecord rec(qint64 id, const QString& title, bool pinned = false, std::optional<QDateTime> created = std::nullopt,
               const QString& name = QStringLiteral("user"))
{
    return TotpRecord(TotpRecordFields{.id = id, .name = name, .issuer = title, .isFavorite = pinned, .createdAt = created});
}

QList<qint64> ids(const QList<TotpRecord>& records)
{
    QList<qint64> out;
    for (const TotpRecord& r : records)
        out << r.id();
    return out;
}

} // namespace

class RecordSorterTest : public QObject
{
    Q_OBJECT

private slots:
    // The cache outlives a test, and keyCacheEmptiesWhenFull can only count its entries if it
    // starts from none.
    void init() { RecordSorter::clearKeyCache(); }

    void sortKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("chinese") << u"微信"_qs << "weixin";
        // Outer blanks go, Latin letters are lower-cased and the syllables run together without a
        // separator.
        QTest::newRow("mixed") << u" QQ邮箱 "_qs << "qqyouxiang";
        QTest::newRow("ideographic zero") << u"〇"_qs << "ling";
        QTest::newRow("latin lower-cased") << "GitHub" << "github";
        QTest::newRow("accents kept") << u"Éclair"_qs << u"éclair"_qs;
        QTest::newRow("blank") << "   " << "";
        // This ideograph is U+3400, below the range from U+4E00 that has readings, so it stays in
        // the key as it is.
        QTest::newRow("outside the range kept") << u"㐀x"_qs << u"㐀x"_qs;
    }

    void sortKeys()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(RecordSorter::sortKey(text), key);
    }

    // Only a key that starts with a plain a to z gets a letter of its own; an accented letter
    // falls under "#" just like a digit or symbol.
    void letters_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("letter");
        QTest::newRow("a") << "apple" << "A";
        QTest::newRow("z") << "zoom" << "Z";
        QTest::newRow("digit") << "1password" << "#";
        QTest::newRow("accent") << u"éclair"_qs << "#";
        QTest::newRow("empty") << "" << "#";
        QTest::newRow("symbol") << "_x" << "#";
    }

    void letters()
    {
        QFETCH(QString, key);
        QFETCH(QString, letter);
        QCOMPARE(RecordSorter::letterFromKey(key), letter);
    }

    void order()
    {
        const QDateTime early(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        const QDateTime late(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC);
        // The five records titled Same walk through the tie-breaks: 12 leads by its name aaa, then
        // 10 and 9 by date, then 8 and 11, which have no date and are told apart by id.
        const QList<TotpRecord> records = {
            rec(1, QStringLiteral("Xbox")),
            rec(2, QStringLiteral("1Password")),
            rec(3, u"微信"_qs),
            rec(4, QStringLiteral("Vultr")),
            rec(5, u"Éclair"_qs),
            rec(6, QStringLiteral("Zoom"), true),
            rec(7, QStringLiteral("apple")),
            rec(8, QStringLiteral("Same"), false, std::nullopt),
            rec(9, QStringLiteral("Same"), false, late),
            rec(10, QStringLiteral("Same"), false, early),
            rec(11, QStringLiteral("Same")),
            rec(12, QStringLiteral("Same"), false, std::nullopt, QStringLiteral("aaa")),
            rec(13, QStringLiteral("Zed")),
        };
        // Pinned Z before A; 微信 (weixin) between V and X; digits and accents under "#" after Z;
        // equal titles by name, then creation time (none last), then id.
        QCOMPARE(ids(RecordSorter::sort(records)), (QList<qint64>{6, 7, 12, 10, 9, 8, 11, 4, 3, 1, 13, 2, 5}));
    }

    void groups()
    {
        const QList<TotpRecord> sorted = RecordSorter::sort({
            rec(1, QStringLiteral("Zoom"), true),
            rec(2, QStringLiteral("apple")),
            rec(3, QStringLiteral("Amazon")),
            rec(4, u"微信"_qs),
            rec(5, QStringLiteral("1Password")),
            rec(6, QStringLiteral("Alpha"), true),
        });
        // The input has to be sorted already, as it is here; grouping is checked on that order
        // only.
        const QList<RecordGroup> groups = RecordSorter::group(sorted);
        QStringList letters;
        QList<QList<qint64>> members;
        for (const RecordGroup& g : groups) {
            letters << g.letter;
            members << ids(g.records);
        }
        QCOMPARE(letters, QStringList({u"★"_qs, "A", "W", "#"}));
        // Pinned records leave their letters: Alpha (6) and Zoom (1) stand under the star in
        // sorted order, so A holds just Amazon and apple, and there is no Z group.
        QCOMPARE(members, (QList<QList<qint64>>{{6, 1}, {3, 2}, {4}, {5}}));
        QVERIFY(RecordSorter::group({}).isEmpty());
        QCOMPARE(RecordSorter::group({rec(1, QStringLiteral("b"))}).first().letter, QStringLiteral("B"));
    }

    void indexLetters()
    {
        const QStringList& letters = RecordSorter::indexLetters();
        // 26 letters and "#", which comes last because sorting puts such titles after Z.
        QCOMPARE(letters.size(), 27);
        QCOMPARE(letters.first(), QStringLiteral("A"));
        QCOMPARE(letters[25], QStringLiteral("Z"));
        QCOMPARE(letters.last(), QStringLiteral("#"));
    }

    void keyCacheEmptiesWhenFull()
    {
        for (int i = 0; i < RecordSorter::keyCacheCapacity; ++i)
            RecordSorter::sortKey(QStringLiteral("title %1").arg(i));
        QCOMPARE(RecordSorter::keyCacheSize(), RecordSorter::keyCacheCapacity);
        // A text already in the full cache is a hit, so it neither adds an entry nor empties the
        // cache.
        RecordSorter::sortKey(QStringLiteral("title 0"));
        QCOMPARE(RecordSorter::keyCacheSize(), RecordSorter::keyCacheCapacity);
        QCOMPARE(RecordSorter::sortKey(QStringLiteral("the 2001st")), QStringLiteral("the 2001st"));
        // A new text meeting a full cache clears it first and is then stored, which leaves one
        // entry. The key returned is right all the same.
        QCOMPARE(RecordSorter::keyCacheSize(), 1);
    }

    void pinyinKeepsEverythingElse()
    {
        // The only space in the result is the one in the input; none is put between a reading and
        // its neighbours.
        QCOMPARE(PinyinConverter::toPinyin(u"a中b 国!"_qs), u"azhongb guo!"_qs);
        QVERIFY(PinyinConverter::containsChinese(u"x〇"_qs));
        // A full-width x and an ideograph outside the range with readings do not count as Chinese,
        // although 〇 does.
        QVERIFY(!PinyinConverter::containsChinese(u"ｘ㐀"_qs));
    }
};

QTEST_GUILESS_MAIN(RecordSorterTest)
#include "record_sorter_test.moc"
