/*
 * Draws a label's text over a pill that it paints itself. The fill colour is looked up from its
 * role at each paint, while the text colour is kept in the palette, where QLabel finds it. A
 * palette change therefore has to renew the text colour, and a font change the size.
 */
#include "widgets/count_badge.h"

#include "widgets/app_fonts.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int badgePaddingH = 7;
constexpr int badgePaddingV = 2;
} // namespace

CountBadge::CountBadge(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(AppFonts::ui(11, QFont::Bold));
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refreshColors();
}

void CountBadge::setFillRole(AppColorRole role)
{
    _fill = role;
    refreshColors();
    update();
}

QColor CountBadge::fill() const
{
    return AppColors::of(this, _fill);
}

QSize CountBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int height = metrics.height() + 2 * badgePaddingV;
    // A text height of 14 gives a height of 18: a text 3 wide would need 17 and is widened to 18,
    // a circle, while one 20 wide gets 34.
    return QSize(qMax(height, metrics.horizontalAdvance(text()) + 2 * badgePaddingH), height);
}

QSize CountBadge::minimumSizeHint() const
{
    return sizeHint();
}

void CountBadge::paintEvent(QPaintEvent* event)
{
    {
        // The inner scope ends this painter before QLabel opens its own, since a widget takes one
        // active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill());
        const QRectF box = QRectF(rect());
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
    QLabel::paintEvent(event);
}

void CountBadge::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshColors();
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void CountBadge::refreshColors()
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, AppColors::of(this, AppColorRole::OnAccent));
    // Setting the palette raises a palette change: keep it from looping.
    if (pal != palette())
        setPalette(pal);
}
