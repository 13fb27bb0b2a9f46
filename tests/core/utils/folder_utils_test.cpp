/*
 * Checks how folder names are cleaned, validated and filtered while typing, and how the user's
 * folder order is saved and applied. The name tests work on their arguments alone. The order tests
 * go through the shared AppStorage, written either by saveFolderOrder or directly with text that
 * saveFolderOrder would not produce.
 */
#include "core/services/storage/app_storage.h"
#include "core/utils/folder_utils.h"
#include "support/test_app_storage.h"

#include <QTest>

class FolderUtilsTest : public QObject
{
    Q_OBJECT

private slots:
    // savedOrder expects to find nothing stored when it starts, so no test may inherit an order
    // left by another.
    void init() { TestAppStorage::useFreshMemory(); }
    void cleanup() { TestAppStorage::useFreshMemory(); }

    void sanitize_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // "<none>" for no name
        QTest::newRow("words and spaces") << "  My   Work  " << "My_Work";
        QTest::newRow("hyphens dropped") << "a--b" << "ab";
        // The slash is removed and leaves two spaces side by side, which become one underscore. A
        // hyphen or slash alone never separates words, as "a--b" giving "ab" shows.
        QTest::newRow("chinese with slash") << u"中文 / 名称"_qs << u"中文_名称"_qs;
        QTest::newRow("underscores only") << "___" << "<none>";
        QTest::newRow("accented letter alone") << u"é"_qs << "<none>";
        // This character is U+3007, which lies outside the main block of Chinese ideographs,
        // U+4E00 to U+9FFF.
        QTest::newRow("ideographic zero removed") << u"a〇b"_qs << "ab";
        QTest::newRow("tab and ideographic space") << u"a\t\u3000b"_qs << "a_b";
        QTest::newRow("underscore runs collapse") << "_a__b_" << "a_b";
        QTest::newRow("emoji removed") << u"x😀y"_qs << "xy";
        QTest::newRow("blank") << "   " << "<none>";
    }

    void sanitize()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const std::optional<QString> result = FolderUtils::sanitizeFolderName(input);
        QCOMPARE(result.value_or(QStringLiteral("<none>")), expected);
        // Whatever sanitizing returns must pass validation, or a cleaned name could be refused by
        // the next check.
        if (result)
            QVERIFY(FolderUtils::isValidFolderName(*result));
        QVERIFY(!FolderUtils::sanitizeFolderName(std::nullopt));
    }

    void valid_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("valid");
        QTest::newRow("inner space") << "a b" << false;
        // Validation is looser than sanitizing, which would turn "_a_" into "a". A valid name is
        // therefore not always in sanitized form.
        QTest::newRow("underscores around") << "_a_" << true;
        QTest::newRow("two underscores") << "__" << false;
        QTest::newRow("trimmed first") << "  Work1 " << true;
        QTest::newRow("chinese") << u"工作"_qs << true;
        QTest::newRow("hyphen") << "a-b" << false;
        QTest::newRow("empty") << "" << false;
    }

    void valid()
    {
        QFETCH(QString, input);
        QFETCH(bool, valid);
        QCOMPARE(FolderUtils::isValidFolderName(input), valid);
    }

    void inputFilter_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("newCursor");
        QTest::newRow("typed hyphen dropped") << "ab-" << 3 << "ab" << 2;
        // The cursor counts kept characters to its left: of the six in "ab c-d", four survive, so
        // 6 becomes 4. The "|" is part of the input and is dropped too.
        QTest::newRow("paste in the middle") << "ab c-d|ef" << 6 << "abcdef" << 4;
        QTest::newRow("symbols after the cursor") << u"中文 /x"_qs << 2 << u"中文x"_qs << 2;
        // Positions count UTF-16 units. The emoji takes two, so 3 lies just after it, and only the
        // "a" remains to its left.
        QTest::newRow("emoji is two units") << u"a😀b"_qs << 3 << "ab" << 1;
        QTest::newRow("all allowed") << "My_Work1" << 4 << "My_Work1" << 4;
    }

    void inputFilter()
    {
        QFETCH(QString, input);
        QFETCH(int, cursor);
        QFETCH(QString, kept);
        QFETCH(int, newCursor);
        // filterInput both reads and moves the cursor through this pointer.
        int pos = cursor;
        QCOMPARE(FolderUtils::filterInput(input, &pos), kept);
        QCOMPARE(pos, newCursor);
    }

    void savedOrder()
    {
        QVERIFY(FolderUtils::getSavedFolderOrder().isEmpty());
        // Saving trims names, drops empty ones and keeps the first of equal names, so " B " and
        // the later "B" become one entry.
        FolderUtils::saveFolderOrder({QStringLiteral(" B "), QStringLiteral("A"), QString(), QStringLiteral("B"),
                                      QStringLiteral("Gone")});
        // The key is spelled out here on purpose of the check: a changed constant or text form
        // would leave orders already stored unread.
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("folder_custom_display_order")),
                 QStringLiteral(R"(["B","A","Gone"])"));
        // In the sort that follows, B and A lead as saved, then the unsaved C and a by character
        // code. "C" and " C " merge and the empty name disappears.
        QCOMPARE(FolderUtils::getSavedFolderOrder(), QStringList({"B", "A", "Gone"}));
        // A saved name no folder uses is skipped, and stays stored until the next save.
        QCOMPARE(FolderUtils::sortFolders({"a", "C", "A", "B", " C ", ""}), QStringList({"B", "A", "C", "a"}));
        QCOMPARE(FolderUtils::getSavedFolderOrder().last(), QStringLiteral("Gone"));
    }

    void storedOrderThatIsNotAList_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("object") << R"({"a": 1})" << QStringList();
        QTest::newRow("not JSON") << "B,A" << QStringList();
        QTest::newRow("blank") << "  " << QStringList();
        // Reading trims and drops empty entries as saving does and turns the number 7 into text,
        // but it does not remove repeats.
        QTest::newRow("repeats and odd values stay") << R"([" B ", "", 7, "B"])" << QStringList({"B", "7", "B"});
    }

    void storedOrderThatIsNotAList()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, saved);
        // Writes the raw text past saveFolderOrder, which would have stored a well-formed list.
        AppStorage::instance().setStringSync(FolderUtils::displayOrderKey, stored);
        QCOMPARE(FolderUtils::getSavedFolderOrder(), saved);
        // Without a saved order names sort by character code, not by language rules: B is 0x42, _
        // is 0x5F, b is 0x62 and 工 is 0x5DE5.
        if (saved.isEmpty())
            QCOMPARE(FolderUtils::sortFolders({u"工作"_qs, "b", "B", "_x"}), QStringList({"B", "_x", "b", u"工作"_qs}));
    }
};

QTEST_GUILESS_MAIN(FolderUtilsTest)
#include "folder_utils_test.moc"
