/*
 * Draws brand tiles into transparent images and compares their pixels with the colours that the
 * BrandInfo itself reports. BrandHelper::resolve() yields either initials or a catalogue glyph,
 * and there is one test for each. Both paint through render(), check one background pixel with
 * near() and search the image for the icon colour with hasPixelOf().
 */
#include "core/utils/brand/brand_helper.h"
#include "widgets/app_colors.h"
#include "widgets/brand_icon_widget.h"
#include "widgets/painted_text_probe.h"

#include <QImage>
#include <QTest>

// The tile as drawn: rounded corners left clear, the brand's background for the theme, the
// initials of a monogram at 0.36 of the size, a catalogue brand's glyph in its icon colour.
class BrandIconWidgetTest : public QObject
{
    Q_OBJECT

    static QImage render(BrandIconWidget& tile, bool dark)
    {
        tile.setPalette(dark ? AppColors::darkPalette() : AppColors::lightPalette());
        QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
        // Pixels the tile leaves alone stay at alpha 0, which the corner check relies on.
        image.fill(Qt::transparent);
        // Empty flags switch off the default window background, which would otherwise fill the
        // rounded corners.
        tile.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    }

    static bool near(const QColor& a, const QColor& b)
    {
        return qAbs(a.red() - b.red()) < 4 && qAbs(a.green() - b.green()) < 4 && qAbs(a.blue() - b.blue()) < 4;
    }

    static bool hasPixelOf(const QImage& image, const QColor& color)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // One close pixel is enough, as thin strokes are mostly blended at their edges.
                // The alpha bound keeps faint pixels from counting.
                if (qAbs(pixel.red() - color.red()) < 8 && qAbs(pixel.green() - color.green()) < 8
                    && qAbs(pixel.blue() - color.blue()) < 8 && pixel.alpha() >= color.alpha() - 5)
                    return true;
            }
        return false;
    }

private slots:
    void monogramShowsInitialsAtTheirSize()
    {
        const BrandInfo brand = BrandHelper::resolve(QStringLiteral("Quixotic Zebra Works"), QStringLiteral("me"),
                                                     std::nullopt, std::nullopt, std::nullopt);
        QVERIFY(brand.initials.has_value());
        BrandIconWidget tile(brand, 54, 12);
        QCOMPARE(tile.size(), QSize(54, 54));
        QList<PaintedTextProbe::Text> texts;
        PaintedTextProbe::setListener([&texts](const PaintedTextProbe::Text& text) { texts.append(text); });
        for (bool dark : {false, true}) {
            // The listener stays set for both themes, so the list is emptied to count one painting
            // at a time.
            texts.clear();
            const QImage image = render(tile, dark);
            QCOMPARE(texts.size(), 1);
            QCOMPARE(texts[0].text, *brand.initials);
            // 0.36 of 54, in points at 96 dpi.
            QCOMPARE(texts[0].font.pointSizeF(), 19.44 * 72.0 / 96.0);
            QCOMPARE(texts[0].font.weight(), QFont::ExtraBold);
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
            // Top middle of the 54 px tile, 2 px down: inside the tile but above the initials.
            QVERIFY(near(image.pixelColor(27, 2), brand.getBackgroundColor(dark)));
            QVERIFY(hasPixelOf(image, brand.getIconColor(dark)));
        }
        // The listener refers to the local list and must not outlast it.
        PaintedTextProbe::setListener({});
    }

    void catalogueBrandDrawsItsGlyph()
    {
        const BrandInfo brand = BrandHelper::resolve(QStringLiteral("GitHub"), QStringLiteral("octo"), std::nullopt,
                                                     std::nullopt, std::nullopt);
        QVERIFY(!brand.initials.has_value());
        QVERIFY(brand.icon.glyph != 0);
        // 0.52 of 54 is 28.08, so the size is not rounded to whole pixels.
        QCOMPARE(BrandIconWidget::iconPixelSize(54), 28.08);
        BrandIconWidget tile(brand, 36, 8);
        const QImage image = render(tile, false);
        QVERIFY(near(image.pixelColor(18, 2), brand.getBackgroundColor(false)));
        // With equal colours the background itself would match, and the search would prove
        // nothing.
        if (brand.getIconColor(false).rgb() != brand.getBackgroundColor(false).rgb())
            QVERIFY(hasPixelOf(image, brand.getIconColor(false)));
    }
};

QTEST_MAIN(BrandIconWidgetTest)
#include "brand_icon_widget_test.moc"
