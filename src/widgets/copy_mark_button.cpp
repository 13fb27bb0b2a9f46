/*
 * Paints a fixed-width button that shows one of two states, to copy or already copied, each with
 * its own icon, colour and text. The setters store a value and ask for a repaint, and paintEvent()
 * draws from what is stored. The text of the moment is also the accessible name, so it is set
 * again when the texts or the state change. A click changes nothing here: the owner turns the mark
 * on and off with setCopied().
 */
#include "widgets/copy_mark_button.h"

#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/painted_text_probe.h"

#include <QPainter>
#include <QPainterPath>

CopyMarkButton::CopyMarkButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(buttonWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFont(AppFonts::ui(12, QFont::DemiBold));
}

void CopyMarkButton::setTexts(const QString& copy, const QString& copied)
{
    _copyText = copy;
    _copiedText = copied;
    setAccessibleName(shownText());
    update();
}

void CopyMarkButton::setCopied(bool copied)
{
    if (_copied == copied)
        return;
    _copied = copied;
    setAccessibleName(shownText());
    update();
}

void CopyMarkButton::setTrailingRadius(double radius)
{
    _trailingRadius = radius;
    update();
}

QSize CopyMarkButton::sizeHint() const
{
    return QSize(buttonWidth, 54);
}

void CopyMarkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        // Square on the left, where the separator is; rounded like the row on the right.
        const QRectF box = QRectF(rect()).adjusted(0, 0.55, -0.55, -0.55);
        QPainterPath fill;
        // The shape starts one radius further left and the clip cuts it back: with radius 12 the
        // left corners curve between x = -12 and 0, so none of that rounding is left in view.
        fill.addRoundedRect(box.adjusted(-_trailingRadius, 0, 0, 0), _trailingRadius, _trailingRadius);
        QPainterPath clip;
        clip.addRect(box);
        painter.fillPath(fill.intersected(clip),
                         AppColors::of(this, isDown() ? AppColorRole::PressedOverlay : AppColorRole::Divider));
    }
    const QColor color = _copied ? AppColors::of(this, AppColorRole::Success) : AppColors::of(this, AppColorRole::MutedText);
    const QFontMetrics metrics(font());
    const int iconSize = 18;
    const int gap = 3;
    const int total = iconSize + gap + metrics.height();
    // Icon and text are centred as one block: with a text height of 15 in a row 54 high, total is
    // 36 and top is 9.
    const int top = (height() - total) / 2;
    AppIcons::paint(painter, _copied ? AppIcon::CheckCircle : AppIcon::Copy,
                    QRectF((width() - iconSize) / 2.0, top, iconSize, iconSize), color);
    const QRectF textBox(2, top + iconSize + gap, width() - 4, metrics.height());
    const QString text = shownText();
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, text);
    PaintedTextProbe::report(this, text, textBox, font());
}
