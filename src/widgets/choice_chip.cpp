/*
 * Paints a pill-shaped checkable button by hand, reading the checked state from QAbstractButton at
 * each paint. ChoiceGroupKeys, attached in the constructor, adds the arrow keys and moves the Tab
 * stop when a chip becomes checked. The drawn font and the size hint both depend on whether a font
 * was set on the chip, and they must agree or the text outgrows the fixed size.
 */
#include "widgets/choice_chip.h"

#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/choice_group_keys.h"
#include "widgets/focus_ring.h"
#include "widgets/painted_text_probe.h"

#include <QEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int paddingH = 14;
constexpr int chipHeight = 34;
} // namespace

ChoiceChip::ChoiceChip(const QString& label, QWidget* parent) : QAbstractButton(parent)
{
    FocusRing::markOwnFocus(this);
    setCheckable(true);
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches a chip but a click does not focus it, so the unchosen chips of a group drop to
    // no focus at all. ChoiceGroupKeys remembers this policy the first time the group's stop is
    // taken, so it has to be set before that.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ChoiceGroupKeys::attach(this);
}

QFont ChoiceChip::labelFont() const
{
    // A font the owner set (large code digits) is drawn as given.
    if (testAttribute(Qt::WA_SetFont))
        return font();
    return AppFonts::ui(13, isChecked() ? QFont::Bold : QFont::Normal);
}

QSize ChoiceChip::sizeHint() const
{
    // Sized for the bold label so selecting a chip does not move its neighbours.
    const QFontMetrics metrics(testAttribute(Qt::WA_SetFont) ? font() : AppFonts::ui(13, QFont::Bold));
    // A label 50 wide gives 50 + 28 + 2 = 80; a font 30 high raises the height from 34 to 42.
    return QSize(metrics.horizontalAdvance(text()) + 2 * paddingH + 2, qMax(chipHeight, metrics.height() + 12));
}

void ChoiceChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    const double penWidth = selected ? 1.5 : 1.0;
    // Moved in by half the pen, 0.75 for the chosen chip, so the outline is not cut off at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(penWidth / 2, penWidth / 2, -penWidth / 2, -penWidth / 2);
    painter.setBrush(selected ? AppColors::of(this, AppColorRole::AccentSoft) : QColor(Qt::transparent));
    painter.setPen(
        QPen(selected ? AppColors::of(this, AppColorRole::Accent) : AppColors::of(this, AppColorRole::Outline), penWidth));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    // The keyboard's ring inside the outline, clear of the chosen chip's accent line.
    const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
    FocusRing::paintOwn(painter, this, ring, ring.height() / 2);
    painter.setFont(labelFont());
    painter.setPen(selected ? AppColors::of(this, AppColorRole::Accent) : palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, text());
    PaintedTextProbe::report(this, text(), QRectF(rect()).adjusted(paddingH, 0, -paddingH, 0), labelFont());
}

void ChoiceChip::changeEvent(QEvent* event)
{
    // Colours are looked up while painting, so a repaint is enough.
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}
