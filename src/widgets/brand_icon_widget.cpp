/*
 * Paints a fixed-size rounded tile in the brand's background colour, then either its initials or
 * its icon on top. Colours are looked up at each paint from the current palette, so the tile
 * follows a change between light and dark.
 */
#include "widgets/brand_icon_widget.h"

#include "core/utils/brand/brand_icon_painter.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/painted_text_probe.h"

#include <QPainter>
#include <QPainterPath>

BrandIconWidget::BrandIconWidget(const BrandInfo& brand, int size, double cornerRadius, QWidget* parent)
    : QWidget(parent), _brand(brand), _size(size), _radius(cornerRadius)
{
    setFixedSize(size, size);
    // Clicks on the tile go to the widget beneath it, such as the row that holds it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BrandIconWidget::setBrand(const BrandInfo& brand)
{
    _brand = brand;
    update();
}

void BrandIconWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(palette());
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, _size, _size), _radius, _radius);
    painter.fillPath(tile, _brand.getBackgroundColor(dark));
    const QColor foreground = _brand.getIconColor(dark);
    if (_brand.initials) {
        const QFont font = AppFonts::ui(initialsPixelSize(_size), QFont::ExtraBold);
        painter.setFont(font);
        painter.setPen(foreground);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, *_brand.initials);
        PaintedTextProbe::report(this, *_brand.initials, rect(), font);
        return;
    }
    // paintIcon draws its glyph at 60 % of the box it is given.
    const double box = iconPixelSize(_size) / 0.6;
    // For a size of 40 the glyph is 20.8, so the box is about 34.67 wide and starts about 2.67 in
    // from each edge, which centres it.
    BrandIconPainter::paintIcon(painter, QRectF((_size - box) / 2, (_size - box) / 2, box, box), _brand.icon,
                                foreground);
}
