/*
 * Paints the palette's rows and turns left-button releases on them into signals. Painting and hit
 * testing both take the pill boxes from pillRects(), so a click matches what was drawn as long as
 * both pass the same rectangle, row and font. Rows are read straight from QuickFillListModel
 * instead of through data() roles, so with any other model paint() draws nothing and mouse events
 * go to the base class.
 */
#include "features/quickfill/quick_fill_row_delegate.h"

#include "widgets/app_colors.h"
#include "widgets/painted_text_probe.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int sidePadding = 14;
constexpr int pillHeight = 26;
constexpr int pillGap = 6;
constexpr int pillPadding = 10;

QFont pillFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}
} // namespace

QList<QRect> QuickFillRowDelegate::pillRects(const QRect& rowRect, const QuickFillRow& row, const QFont& font)
{
    const QFontMetrics metrics(pillFont(font));
    QList<QRect> rects;
    // QRect::right() is the last pixel inside the box. In a row 400 px wide at x 0 it is 399, so
    // the last pill ends at 385; a 40 px label makes it 60 wide, from 326 to 385, and the next
    // pill ends at 319, which leaves 6 free pixels between them.
    int right = rowRect.right() - sidePadding;
    const int top = rowRect.top() + (rowRect.height() - pillHeight) / 2;
    // Laid out from the right, then handed back in the pills' own order.
    for (auto it = row.pills.crbegin(); it != row.pills.crend(); ++it) {
        const int width = metrics.horizontalAdvance(it->label) + 2 * pillPadding;
        rects.prepend(QRect(right - width + 1, top, width, pillHeight));
        right -= width + pillGap;
    }
    return rects;
}

std::optional<QuickFillAction> QuickFillRowDelegate::pillAt(const QRect& rowRect, const QuickFillRow& row,
                                                            const QFont& font, const QPoint& point)
{
    const QList<QRect> rects = pillRects(rowRect, row, font);
    // The boxes come back in the order of row.pills, so the same index fits both lists. A point in
    // a gap between pills matches none and counts as a click on the row.
    for (qsizetype i = 0; i < rects.size(); ++i) {
        if (rects.at(i).contains(point))
            return row.pills.at(i).action;
    }
    return std::nullopt;
}

void QuickFillRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // index.model() is the model the view shows, so a proxy placed in front of the list model
    // would fail this cast and leave the rows blank.
    const auto* model = qobject_cast<const QuickFillListModel*>(index.model());
    if (!model)
        return;
    const QuickFillRow& row = model->rowAt(index.row());
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.row() == model->highlighted()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect).adjusted(6, 2, -6, -2), 10, 10);
        painter->fillPath(path, AppColors::color(AppColorRole::PaletteHighlight, _dark));
    }

    const QList<QRect> pills = pillRects(rect, row, option.font);
    // The first pill is the leftmost one, so the text may run up to 10 px before it.
    const int textRight = pills.isEmpty() ? rect.right() - sidePadding : pills.first().left() - 10;
    const int textLeft = rect.left() + sidePadding + 4;
    // Wide pills in a narrow row can push textRight left of textLeft; the width then becomes 0,
    // not negative.
    const int textWidth = qMax(0, textRight - textLeft);

    QFont titleFont = option.font;
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    QFont subFont = option.font;
    subFont.setPixelSize(12);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subMetrics(subFont);
    const QString title = titleMetrics.elidedText(row.title, Qt::ElideRight, textWidth);
    const bool twoLines = !row.username.isEmpty();
    // Title and user name are centred as one block. With font heights of 17 and 15 the block is 17
    // + 2 + 15 = 34 px, so in a 60 px row it starts 13 px below the top.
    const int blockHeight = titleMetrics.height() + (twoLines ? subMetrics.height() + 2 : 0);
    const int top = rect.top() + (rect.height() - blockHeight) / 2;
    const QRect titleBox(textLeft, top, textWidth, titleMetrics.height());
    painter->setFont(titleFont);
    painter->setPen(option.palette.color(QPalette::WindowText));
    painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, title);
    PaintedTextProbe::report(option.widget, title, titleBox, titleFont);
    if (twoLines) {
        const QString user = subMetrics.elidedText(row.username, Qt::ElideRight, textWidth);
        // bottom() is the title's last pixel, so adding 3 leaves the 2 px gap that blockHeight
        // counts.
        const QRect userBox(textLeft, titleBox.bottom() + 3, textWidth, subMetrics.height());
        painter->setFont(subFont);
        painter->setPen(AppColors::color(AppColorRole::MutedText, _dark));
        painter->drawText(userBox, Qt::AlignLeft | Qt::AlignVCenter, user);
        PaintedTextProbe::report(option.widget, user, userBox, subFont);
    }

    const QFont font = pillFont(option.font);
    painter->setFont(font);
    for (qsizetype i = 0; i < pills.size(); ++i) {
        const QuickFillPill& pill = row.pills.at(i);
        const QColor colour = AppColors::color(pill.primary ? AppColorRole::Accent : AppColorRole::MutedText, _dark);
        QColor fill = colour;
        // The fill is the label's own colour made mostly transparent (40 or 28 of 255), so the
        // text stays readable on it.
        fill.setAlpha(pill.primary ? 40 : 28);
        QPainterPath path;
        // A radius of half the height gives fully round ends.
        path.addRoundedRect(QRectF(pills.at(i)), pillHeight / 2.0, pillHeight / 2.0);
        painter->fillPath(path, fill);
        painter->setPen(colour);
        painter->drawText(pills.at(i), Qt::AlignCenter, pill.label);
        PaintedTextProbe::report(option.widget, pill.label, pills.at(i), font);
    }
    painter->restore();
}

QSize QuickFillRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // No width of its own: a row is as wide as the list. The list keeps one size for all rows,
    // and a width taken from the window it first had would outgrow a window made narrower.
    return QSize(0, rowHeight);
}

bool QuickFillRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    const auto* rows = qobject_cast<const QuickFillListModel*>(model);
    // The cast to QMouseEvent below relies on this type check.
    if (!rows || event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
        return false;
    const int row = index.row();
    // Pills are tried first, so one click emits either pillClicked or rowClicked, not both.
    if (const auto action = pillAt(option.rect, rows->rowAt(row), option.font, mouse->position().toPoint()))
        emit pillClicked(row, *action);
    else
        emit rowClicked(row);
    return true;
}
