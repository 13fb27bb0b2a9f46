#include "core/utils/folder_utils.h"

#include <QtTest>

class FolderUtilsTest : public QObject
{
    Q_OBJECT

private slots:
    void sanitize_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // "<none>" for no name
        QTest::newRow("words and spaces") << "  My   Work  " << "My_Work";
        QTest::newRow("hyphens dropped") << "a--b" << "ab";
        QTest::newRow("chinese with slash") << u"中文 / 名称"_qs << u"中文_名称"_qs;
        QTest::newRow("underscores only") << "___" << "<none>";
        QTest::newRow("accented letter alone") << u"é"_qs << "<none>";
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
        if (result)
            QVERIFY(FolderUtils::isValidFolderName(*result));
        QVERIFY(!FolderUtils::sanitizeFolderName(std::nullopt));
    }

    void valid_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("valid");
        QTest::newRow("inner space") << "a b" << false;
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
};

QTEST_GUILESS_MAIN(FolderUtilsTest)
#include "folder_utils_test.moc"
