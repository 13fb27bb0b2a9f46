#include "widgets/app_icons.h"

#include <QImage>
#include <QTest>

// Icons are kept once made: asking again, in any order, gives each colour and size its own.
class AppIconsTest : public QObject
{
    Q_OBJECT

    // The colour of the icon's most opaque pixel at one device pixel a unit.
    static QColor inkOf(const QIcon& icon, int size)
    {
        const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
        QColor ink;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() > ink.alpha() || !ink.isValid())
                    ink = pixel;
            }
        }
        return ink;
    }

private slots:
    void eachColourAndSizeKeepsItsOwnIcon()
    {
        const QColor red(220, 30, 30);
        const QColor blue(30, 30, 220);
        for (int round = 0; round < 2; ++round) {
            const QIcon redIcon = AppIcons::icon(AppIcon::MoreVertical, red, 22);
            const QIcon blueIcon = AppIcons::icon(AppIcon::MoreVertical, blue, 22);
            const QIcon large = AppIcons::icon(AppIcon::MoreVertical, red, 40);
            const QIcon star = AppIcons::icon(AppIcon::Star, red, 22);
            QCOMPARE(inkOf(redIcon, 22).rgb(), red.rgb());
            QCOMPARE(inkOf(blueIcon, 22).rgb(), blue.rgb());
            QCOMPARE(large.availableSizes().value(0), QSize(40, 40));
            QVERIFY(star.cacheKey() != redIcon.cacheKey());
            // Asked again, the same icon is handed out, not drawn anew.
            QCOMPARE(AppIcons::icon(AppIcon::MoreVertical, red, 22).cacheKey(), redIcon.cacheKey());
        }
    }
};

QTEST_MAIN(AppIconsTest)
#include "app_icons_test.moc"
