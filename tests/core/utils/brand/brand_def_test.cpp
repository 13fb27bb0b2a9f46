/*
 * Checks the brand catalogue as data and then as pixels. Rows come from BrandHelper::definitions()
 * or a key lookup, and their order, categories and keys are compared with fixed expectations. Dark
 * mode colours are asked of both BrandDef and the BrandInfo built from it, so the two have to
 * agree. The last two tests paint icons and tiles into images and count or sample pixels, which
 * needs the icon font to be loaded.
 */
#include "core/utils/brand/brand_catalog.h"
#include "core/utils/brand/brand_helper.h"
#include "core/utils/brand/brand_icon_painter.h"

#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTest>

namespace {

// Dereferences the lookup result, so an unknown key ends the run through qFatal instead of
// returning a reference to nothing.
const BrandDef& row(const char* key)
{
    const BrandDef* def = BrandHelper::findByKey(QString::fromLatin1(key));
    if (!def)
        qFatal("no row %s", key);
    return *def;
}

// Counts pixels with alpha above 64, about a quarter of full opacity, so faint antialiased edges
// do not pass for a drawn shape.
int inkedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 64)
                ++count;
        }
    }
    return count;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the slot
// of the same name.
class BrandDefTest : public QObject
{
    Q_OBJECT

private slots:
    void catalogueOrderAndCategories()
    {
        const QList<BrandDef> global = globalAndDevBrandCatalog();
        // The positions are part of the contract: indices 0 to 39 are the popular block and 40 to
        // 64 the developer block. Adding a row to either one shifts the numbers here and in the
        // loop below.
        QCOMPARE(global.size(), 65);
        QCOMPARE(global.first().key, QStringLiteral("google"));
        QCOMPARE(global[39].key, QStringLiteral("battlenet"));
        QCOMPARE(global[39].category, QStringLiteral("常用品牌"));
        QCOMPARE(global[40].key, QStringLiteral("docker"));
        QCOMPARE(global[40].category, QStringLiteral("技术开发"));
        QCOMPARE(global.last().key, QStringLiteral("obsidian"));

        const QList<BrandDef>& all = BrandHelper::definitions();
        QStringList chinaStart;
        // The full list continues straight after the 65 global rows, so index 65 is the first row
        // of the China block.
        for (int i = 65; i < 72; ++i)
            chinaStart << all[i].key;
        QCOMPARE(chinaStart, QStringList({"aliyun", "tencent", "huawei", "wechat", "alipay", "deepseek", "feishu"}));

        // Categories run in blocks: popular, developer, China, generic; keys are unique and lower case.
        QStringList order;
        QSet<QString> keys;
        for (const BrandDef& def : all) {
            // A category is noted only when it differs from the previous row's. One that came back
            // later would be listed twice and fail the comparison with the four names.
            if (order.isEmpty() || order.last() != def.category)
                order << def.category;
            QVERIFY2(!keys.contains(def.key), qPrintable(def.key));
            keys.insert(def.key);
            QCOMPARE(def.key, def.key.toLower());
            for (const QString& keyword : def.keywords)
                QCOMPARE(keyword, keyword.toLower());
        }
        QCOMPARE(order, QStringList({"常用品牌", "技术开发", "国内平台", "通用分类"}));
        for (const char* key : {"server", "education", "work"})
            QCOMPARE(row(key).category, QStringLiteral("通用分类"));
        QCOMPARE(*row("vault").nameEn, QStringLiteral("Password Vault"));
        QVERIFY(!row("google").nameEn);
    }

    void darkColours_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<quint32>("icon");
        QTest::addColumn<quint32>("background");
        // A row with its own dark pair returns exactly that pair, without the luminance rule.
        QTest::newRow("github: own dark pair") << "github" << 0xFFFFFFFFu << 0xFF2D333Bu;
        QTest::newRow("steam: own dark pair") << "steam" << 0xFF66C0F4u << 0xFF1B2838u;
        // Below the threshold the brand colour would vanish on a dark tile, so the icon turns
        // white on white at alpha 0x1F, about 12 %.
        QTest::newRow("zoom: just under the threshold") << "zoom" << 0xFFFFFFFFu << 0x1FFFFFFFu;
        QTest::newRow("linkedin: dark blue") << "linkedin" << 0xFFFFFFFFu << 0x1FFFFFFFu;
        // From the threshold up the colour is kept: 0xF2 is 95 % alpha for the icon and 0x33 is 20
        // % for the tile.
        QTest::newRow("dropbox: just over the threshold") << "dropbox" << 0xF20061FFu << 0x330061FFu;
    }

    void darkColours()
    {
        QFETCH(QString, key);
        QFETCH(quint32, icon);
        QFETCH(quint32, background);
        const BrandDef& def = row(key.toLatin1().constData());
        QCOMPARE(def.getIconColor(true).rgba(), icon);
        QCOMPARE(def.getBackgroundColor(true).rgba(), background);
        // Light mode returns the stored colours untouched.
        QCOMPARE(def.getIconColor(false), def.color);
        QCOMPARE(def.getBackgroundColor(false), def.bgColor);
        const BrandInfo info = BrandInfo::fromDef(def);
        QCOMPARE(info.getIconColor(true).rgba(), icon);
        QCOMPARE(info.getBackgroundColor(true).rgba(), background);
    }

    void luminanceThreshold()
    {
        // By the usual sRGB formula these two blues come to about 0.1495 and 0.158, so they pin
        // the 0.15 limit closely from both sides.
        QVERIFY(BrandDef::relativeLuminance(QColor(0xFF0B5CFF)) < 0.15);
        QVERIFY(BrandDef::relativeLuminance(QColor(0xFF0061FF)) >= 0.15);
        QCOMPARE(BrandDef::relativeLuminance(Qt::white), 1.0);
        QCOMPARE(BrandDef::relativeLuminance(Qt::black), 0.0);
        // A dark colour alone (no dark background) tints the tile with itself at 15 %.
        const QColor tint = BrandDef::backgroundColorFor(QColor(0xFF000000), QColor(0xFFFFFFFF), QColor(0xFF336699),
                                                         std::nullopt, true);
        // 15 % of 255 is 38.25, which gives alpha 0x26 over the unchanged 336699.
        QCOMPARE(tint.rgba(), 0x26336699u);
    }

    void everyGlyphPaints()
    {
        QVERIFY2(BrandIconPainter::ensureFontLoaded(), "the icon font is not installed");
        QList<BrandIcon> icons;
        for (const BrandDef& def : BrandHelper::definitions())
            icons << def.icon;
        // The monogram icon belongs to no search by key, so it is added by hand.
        icons << BrandHelper::monogram(QStringLiteral("Acme"), QString()).icon;
        for (const BrandIcon& icon : icons) {
            const QString glyph = QString::number(icon.glyph, 16);
            QVERIFY2(BrandIconPainter::hasGlyph(icon.glyph), qPrintable(glyph));
            QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            BrandIconPainter::paintIcon(painter, QRectF(0, 0, 48, 48), icon, Qt::black);
            // Painting must be finished before the image is read.
            painter.end();
            // Having a glyph in the font does not prove that it draws, so more than 30 of the 2304
            // pixels must be inked.
            QVERIFY2(inkedPixels(image) > 30, qPrintable(glyph));
        }
    }

    void tilesPaintGlyphOrInitials()
    {
        const QImage brand = BrandIconPainter::renderTile(BrandInfo::fromDef(row("github")), 40, true);
        // Samples near the left edge at half height, where the tile background is expected rather
        // than the glyph.
        QCOMPARE(brand.pixel(2, 20), QColor(0xFF2D333B).rgba() | 0xFF000000u);
        const QImage monogram = BrandIconPainter::renderTile(BrandHelper::monogram(QStringLiteral("Acme"), QString()), 40, false);
        // 800 is half of a 40 by 40 tile, more than thin initials would cover, so the background
        // must be filled too.
        QVERIFY(inkedPixels(monogram) > 800);
    }
};

// Fonts and painting need a GUI application object, which QTEST_MAIN creates.
QTEST_MAIN(BrandDefTest)
#include "brand_def_test.moc"
