/*
 * Draws avatar tiles that hold either a glyph from the icon font or a monogram's initials. The
 * font is loaded on first use into a static that the font methods read, so a failed load is not
 * tried again. renderTile() prepares an image and hands it to paintTile(), which fills the
 * background and calls paintIcon() when there are no initials.
 */
#include "core/utils/brand/brand_icon_painter.h"

#include "config/app_config.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QStringList>

namespace {

// The family serves drawing through QFont, the raw font answers which glyphs exist. After a failed
// load the family is empty and the raw font invalid, and callers test for that.
struct LoadedFont
{
    QString family;
    QRawFont raw;
};

const LoadedFont& loadedFont()
{
    static const LoadedFont font = [] {
        LoadedFont loaded;
        const QString path = AppConfig::iconFontPath();
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) {
            qWarning("Brand icon font could not be loaded");
            return loaded;
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            loaded.family = families.first();
        // The size of 32 does not affect drawing: this font is used just to check for glyphs, and
        // iconFont() sets the drawn size.
        loaded.raw = QRawFont(path, 32);
        return loaded;
    }();
    return font;
}

} // namespace

bool BrandIconPainter::ensureFontLoaded()
{
    return !loadedFont().family.isEmpty();
}

QString BrandIconPainter::fontFamily()
{
    return loadedFont().family;
}

QFont BrandIconPainter::iconFont(double pixelSize)
{
    QFont font(fontFamily());
    // QFont needs a pixel size above zero, so a tiny box still gets 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    // Keeps Qt from taking a missing glyph from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

bool BrandIconPainter::hasGlyph(char32_t glyph)
{
    const QRawFont& raw = loadedFont().raw;
    return raw.isValid() && raw.supportsCharacter(static_cast<uint>(glyph));
}

void BrandIconPainter::paintIcon(QPainter& painter, const QRectF& box, const BrandIcon& icon, const QColor& color)
{
    if (!ensureFontLoaded() || icon.glyph == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(iconFont(qMin(box.width(), box.height()) * 0.6));
    painter.setPen(color);
    const char32_t glyph[] = {icon.glyph};
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(glyph, 1));
    painter.restore();
}

void BrandIconPainter::paintTile(QPainter& painter, const QRectF& box, const BrandInfo& info, bool isDark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = qMin(box.width(), box.height());
    QPainterPath tile;
    tile.addRoundedRect(box, side * 0.25, side * 0.25);
    painter.fillPath(tile, info.getBackgroundColor(isDark));
    const QColor foreground = info.getIconColor(isDark);
    if (info.initials) {
        QFont font;
        // Longer initials get a smaller font to fit: on a side of 40, "A" is drawn at 18 pixels
        // and "AB" at 14. size() counts UTF-16 units, so a single emoji may count as two.
        font.setPixelSize(qMax(1, qRound(side * (info.initials->size() > 1 ? 0.36 : 0.44))));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(foreground);
        painter.drawText(box, Qt::AlignCenter, *info.initials);
    } else {
        paintIcon(painter, box, info.icon, foreground);
    }
    painter.restore();
}

QImage BrandIconPainter::renderTile(const BrandInfo& info, int size, bool isDark, double devicePixelRatio)
{
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in logical units, which is why paintTile() gets size
    // and not pixels. A size of 40 at ratio 1.5 has 60 pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintTile(painter, QRectF(0, 0, size, size), info, isDark);
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}
