/*
 * Checks the split of a contour into dashes and then the pixels painted from it. The segment tests
 * call the static function with a dash of 5 and a gap of 4, so a period is 9 long. The drawing
 * test renders into a transparent image and counts covered pixels.
 */
#include "widgets/dashed_border_painter.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using Segments = QList<QPair<double, double>>;

class DashedBorderPainterTest : public QObject
{
    Q_OBJECT

private slots:
    void segments_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<Segments>("expected");
        QTest::newRow("multiple of 9") << 18.0 << Segments{{0, 5}, {9, 14}};
        QTest::newRow("last dash cut") << 21.0 << Segments{{0, 5}, {9, 14}, {18, 21}};
        // The second dash ends at 14 and the next would start at 18, past 16, so nothing is cut.
        QTest::newRow("ends inside a gap") << 16.0 << Segments{{0, 5}, {9, 14}};
        QTest::newRow("shorter than a dash") << 3.0 << Segments{{0, 3}};
        QTest::newRow("empty") << 0.0 << Segments{};
    }
    void segments()
    {
        QFETCH(double, length);
        QFETCH(Segments, expected);
        QCOMPARE(DashedBorderPainter::segments(length, 5, 4), expected);
    }

    void aLongContourNeverRunsPastItsEnd()
    {
        const double length = 4 * 97.3 + 2 * 3.14159 * 8; // a rounded rectangle's perimeter
        const Segments dashes = DashedBorderPainter::segments(length, 5, 4);
        // The length is about 439.47, or 48.8 periods, so 49 dashes start; the last runs from 432
        // to 437.
        QCOMPARE(dashes.size(), qsizetype(std::ceil(length / 9)));
        QVERIFY(dashes.last().second <= length);
        QCOMPARE(dashes[40].first, 360.0);
    }

    void drawsInsideTheAreaWithGaps()
    {
        QImage image(60, 40, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        DashedBorderPainter painter{.color = Qt::red};
        {
            QPainter p(&image);
            painter.paint(p, QRectF(0, 0, 60, 40));
        }
        // Along the top edge some pixels are painted and some are gaps.
        int painted = 0;
        // The 40 columns scanned stay clear of the corners; a solid line would count 40 and a
        // missing one 0.
        for (int x = 10; x < 50; ++x)
            painted += qAlpha(image.pixel(x, 0)) > 0 ? 1 : 0;
        QVERIFY2(painted > 10 && painted < 35, qPrintable(QString::number(painted)));
        // The centre stays empty.
        QCOMPARE(qAlpha(image.pixel(30, 20)), 0);
        QVERIFY(painter.shouldRepaint(DashedBorderPainter{.color = Qt::blue}));
        QVERIFY(!painter.shouldRepaint(DashedBorderPainter{.color = Qt::red}));
    }
};

QTEST_MAIN(DashedBorderPainterTest)
#include "dashed_border_painter_test.moc"
