/*
 * Checks the layout answers for a window size: which breakpoints it meets, how large a dialog may
 * get and how far a scrolled column is inset. The breakpoint rows sit close to the limits and mix
 * landscape with portrait, since several answers depend on both width and shape.
 */
#include "core/utils/responsive_layout.h"

#include <QTest>

class ResponsiveLayoutTest : public QObject
{
    Q_OBJECT
private slots:
    void breakpoints_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("twoPane");
        QTest::addColumn<bool>("dialogMode");
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<bool>("medium");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("compactHeight");
        // Follows the layout before the width class: 700x400 is of medium width but has two panes
        // and gets 32, while 700x1000 is medium with one pane and gets 24.
        QTest::addColumn<double>("padding");

        QTest::newRow("landscape 700x400") << QSizeF(700, 400) << true << true << false << true << false << true << 32.0;
        QTest::newRow("portrait 700x1000") << QSizeF(700, 1000) << false << true << true << true << false << false << 24.0;
        QTest::newRow("desktop 900x700") << QSizeF(900, 700) << true << true << true << false << true << false << 32.0;
        // Narrower than the 599 square below, yet in dialog mode, because it is wider than it is
        // high.
        QTest::newRow("landscape phone 560x360") << QSizeF(560, 360) << false << true << false << false << false << true << 20.0;
        QTest::newRow("portrait phone 390x844") << QSizeF(390, 844) << false << false << false << false << false << false << 16.0;
        QTest::newRow("landscape 639 wide") << QSizeF(639, 400) << false << true << false << true << false << true << 24.0;
        // One unit more than the row above brings the second pane and raises the padding from 24
        // to 32.
        QTest::newRow("landscape 640 wide") << QSizeF(640, 400) << true << true << false << true << false << true << 32.0;
        // From this width on two panes appear in portrait as well, and the width counts as
        // expanded, no longer as medium.
        QTest::newRow("width 840 portrait") << QSizeF(840, 1200) << true << true << true << false << true << false << 32.0;
        // Equal sides do not count as landscape, so the square gets no dialog mode.
        QTest::newRow("square 599") << QSizeF(599, 599) << false << false << false << false << false << false << 16.0;
        // The limit itself is not compact; only a lower height is.
        QTest::newRow("height 500") << QSizeF(400, 500) << false << false << false << false << false << false << 16.0;
    }

    void breakpoints()
    {
        QFETCH(QSizeF, size);
        QFETCH(bool, twoPane);
        QFETCH(bool, dialogMode);
        QFETCH(bool, tablet);
        QFETCH(bool, medium);
        QFETCH(bool, expanded);
        QFETCH(bool, compactHeight);
        QFETCH(double, padding);
        QCOMPARE(ResponsiveLayout::isTwoPane(size), twoPane);
        QCOMPARE(ResponsiveLayout::isDialogMode(size), dialogMode);
        QCOMPARE(ResponsiveLayout::isTablet(size), tablet);
        QCOMPARE(ResponsiveLayout::isMediumWidth(size), medium);
        QCOMPARE(ResponsiveLayout::isExpandedWidth(size), expanded);
        QCOMPARE(ResponsiveLayout::isCompactHeight(size), compactHeight);
        QCOMPARE(ResponsiveLayout::getHorizontalPadding(size), padding);
    }

    void integerSizesConvert()
    {
        // Widgets hand over window()->size(), a QSize.
        QVERIFY(ResponsiveLayout::isTwoPane(QSize(700, 400)));
    }

    void dialogConstraints()
    {
        const auto narrow = ResponsiveLayout::getDialogConstraints(QSizeF(400, 800), 0.85, 460);
        QCOMPARE(narrow.maxWidth, 368.0);
        // The factor applies to the height: 800 * 0.85 = 680. The width is held below the screen's
        // 400 here, and the 460 passed in caps it only on the 1200 wide screen further down.
        QCOMPARE(narrow.maxHeight, 680.0);
        QCOMPARE(narrow.minWidth, 0.0);
        QCOMPARE(narrow.minHeight, 0.0);
        QCOMPARE(ResponsiveLayout::getDialogConstraints(QSizeF(1200, 800), 0.85, 460).maxWidth, 460.0);
    }

    void centeredScrollPadding()
    {
        const QMarginsF padding(16, 8, 16, 4);
        // The spare width is split evenly and added to the side padding: (1000 - 600) / 2 = 200,
        // and 200 + 16 = 216. Top and bottom stay as given.
        QCOMPARE(ResponsiveLayout::resolveCenteredScrollPadding(padding, 600, 1000), QMarginsF(216, 8, 216, 4));
        QCOMPARE(ResponsiveLayout::resolveCenteredScrollPadding(padding, 600, 600), padding);
        // The spare width would be negative here, 400 - 600; it must not eat into the padding.
        QCOMPARE(ResponsiveLayout::resolveCenteredScrollPadding(padding, 600, 400), padding);
    }
};

QTEST_GUILESS_MAIN(ResponsiveLayoutTest)
#include "responsive_layout_test.moc"
