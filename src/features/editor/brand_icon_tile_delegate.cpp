/*
 * Draws an icon picker cell in layers, back to front: highlight or hover background, shadow,
 * coloured square, glyph, then the name. The entry and the label come from the model's roles,
 * while the current key and the dark flag are set on the delegate beforehand. Positions all derive
 * from the option's rectangle, so the offsets in paint and the size in sizeHint have to be changed
 * together.
 */
#include "features/editor/brand_icon_tile_delegate.h"

#include "core/utils/brand/brand_def.h"
#include "core/utils/brand/brand_icon_painter.h"
#include "features/editor/brand_icon_list_model.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/painted_text_probe.h"

#include <QAbstractItemView>
#include <QPainter>

namespace {
constexpr double tileSide = 44;
constexpr double glyphSide = 24;
} // namespace

BrandIconTileDelegate::BrandIconTileDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize BrandIconTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Worked through paint for a cell at 0,0: the inset leaves 72 x 88 centred on 40,47, the
    // square covers y 13 to 57 and the name y 63 to 81, inside the inset's lower edge at 91.
    return QSize(80, 94);
}

void BrandIconTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* def = static_cast<const BrandDef*>(index.data(BrandIconListModel::DefRole).value<const void*>());
    // Leaves before save(), so the painter's save and restore stay paired.
    if (!def)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF cell = QRectF(option.rect).adjusted(4, 3, -4, -3);
    const bool current = !_currentKey.isEmpty() && def->key == _currentKey;
    const QColor accent = AppColors::color(AppColorRole::Accent, _dark);
    if (current) {
        painter->setBrush(AppColors::color(AppColorRole::AccentSoft, _dark));
        painter->setPen(QPen(accent, 1.5));
        // A 1.5-pixel pen is centred on its path; moving the path in by 0.75 keeps the outline's
        // outer edge on the cell's edge.
        painter->drawRoundedRect(cell.adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    } else if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
        painter->setBrush(AppColors::color(AppColorRole::PressedOverlay, _dark));
        painter->setPen(Qt::NoPen);
        painter->drawRoundedRect(cell, 12, 12);
    }

    // The tile and its name sit in the middle of the cell.
    const QRectF tile(cell.center().x() - tileSide / 2, cell.center().y() - 34, tileSide, tileSide);
    if (!_dark) {
        // A soft shadow in the brand's colour at 12 %.
        QColor shadow = def->color;
        shadow.setAlphaF(0.12);
        painter->setPen(Qt::NoPen);
        painter->setBrush(shadow);
        // Moved down by 2 and grown by 1, the shadow spans y 14 to 60 against the square's 13 to
        // 57, so it shows mostly below. It has to be drawn before the square that covers its
        // middle.
        painter->drawRoundedRect(tile.translated(0, 2).adjusted(-1, -1, 1, 1), 13, 13);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(def->getBackgroundColor(_dark));
    painter->drawRoundedRect(tile, 12, 12);
    // paintIcon fills 60 % of its box: a 40-pixel box gives the 24-pixel glyph.
    const QRectF glyphBox(tile.center().x() - glyphSide / 1.2, tile.center().y() - glyphSide / 1.2,
                          glyphSide / 0.6, glyphSide / 0.6);
    BrandIconPainter::paintIcon(*painter, glyphBox, def->icon, def->getIconColor(_dark));

    const QString label = index.data(Qt::DisplayRole).toString();
    QFont font = AppFonts::ui(11, current ? QFont::Bold : QFont::Normal);
    painter->setFont(font);
    painter->setPen(current ? accent : option.palette.color(QPalette::Text));
    const QRectF textBox(cell.left() + 2, tile.bottom() + 6, cell.width() - 4, 18);
    // Measured with the painter's metrics, so the font must be set before this line; bold text is
    // wider and elides sooner.
    const QString shown = painter->fontMetrics().elidedText(label, Qt::ElideRight, int(textBox.width()));
    painter->drawText(textBox, Qt::AlignHCenter | Qt::AlignTop, shown);
    // The cell rectangles are in the viewport's coordinates.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        PaintedTextProbe::report(view->viewport(), shown, textBox, font);
    painter->restore();
}
