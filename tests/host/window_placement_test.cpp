/*
 * Checks the top-left corner chosen for a window in a given work area. The expected points fit a
 * 960x680 window whose axes are handled separately: centred where the area is larger, otherwise
 * placed at 100.
 */
#include "window_placement.h"

#include <QTest>

class WindowPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void origin_data()
    {
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("centred in 1280x720") << QRect(0, 0, 1280, 720) << QPoint(160, 20);
        QTest::newRow("exactly 960 wide is not centred") << QRect(0, 0, 960, 900) << QPoint(100, 110);
        // Half the spare space is added to the area's own corner: x = (1920 - 960) / 2 = 480, y =
        // 32 + (1048 - 680) / 2 = 216.
        QTest::newRow("work area offset by a panel") << QRect(0, 32, 1920, 1048) << QPoint(480, 216);
        QTest::newRow("odd size rounds down") << QRect(10, 10, 1281, 681) << QPoint(170, 10);
        QTest::newRow("too small both ways") << QRect(0, 0, 800, 600) << QPoint(100, 100);
    }

    void origin()
    {
        QFETCH(QRect, workArea);
        QFETCH(QPoint, expected);
        QCOMPARE(WindowPlacement::origin(workArea), expected);
    }

    void noWorkArea()
    {
        QCOMPARE(WindowPlacement::origin(std::nullopt), QPoint(100, 100));
    }
};

QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
