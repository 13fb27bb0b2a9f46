/*
 * Stacks tiles in a column and paints the card and the dividers behind them. The dividers are not
 * widgets: paintEvent() derives them from the tiles' positions, so the group watches its tiles and
 * repaints when one moves, resizes, appears or disappears. Tiles come in through addTile(), which
 * sets up that watching.
 */
#include "widgets/tile_group.h"

#include "widgets/app_colors.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr double groupRadius = 16;
} // namespace

TileGroup::TileGroup(int dividerIndent, QWidget* parent) : QFrame(parent), _column(new QVBoxLayout(this)), _indent(dividerIndent)
{
    _column->setContentsMargins(0, 2, 0, 2);
    // The one pixel between tiles is where the divider shows; without it the tile would lie over
    // the line.
    _column->setSpacing(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TileGroup::addTile(QWidget* tile)
{
    _column->addWidget(tile);
    tile->installEventFilter(this);
}

bool TileGroup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Move
        || event->type() == QEvent::Resize)
        update();
    return QFrame::eventFilter(watched, event);
}

void TileGroup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(AppColors::of(this, AppColorRole::CardBorder), 1));
    painter.setBrush(AppColors::of(this, AppColorRole::Card));
    painter.drawRoundedRect(box, groupRadius, groupRadius);
    // A divider above every shown entry but the first.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(AppColors::of(this, AppColorRole::Divider), 1));
    bool first = true;
    for (int i = 0; i < _column->count(); ++i) {
        QWidget* tile = _column->itemAt(i)->widget();
        // Spacers and nested layouts in the column have no widget and get no divider.
        if (!tile || tile->isHidden())
            continue;
        if (!first) {
            // The row just above the tile: a first tile at 2 and 40 high ends at 41, the next
            // starts at 43, and the line is drawn at 42.
            const int y = tile->geometry().top() - 1;
            painter.drawLine(QPoint(_indent, y), QPoint(width() - 1, y));
        }
        // Set only for shown tiles, so a hidden leading tile does not leave a divider at the top
        // of the card.
        first = false;
    }
}
