/*
 * A selectable row built from child widgets (an icon or a badge, two texts, a check mark) over a
 * background it paints itself. The setters change the children and refreshLook() gives them the
 * fonts and colours of the current state, while paintEvent() picks the outline or the overlay from
 * the current, pressed and hovered states. Colours are copied into the children's palettes, so a
 * palette change has to run refreshLook() again.
 */
#include "widgets/choice_list_row.h"

#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/focus_ring.h"
#include "widgets/icon_square.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The focus ring lies 3 inside the edge and takes 12 - 3 = 9, so its corners run parallel to
// these.
constexpr double rowRadius = 12;
} // namespace

ChoiceListRow::ChoiceListRow(QWidget* parent)
    : QAbstractButton(parent), _icon(new IconSquare(AppIcon::CircleOutline, AppColorRole::MutedText, 32, 17)),
      _badge(new QLabel), _label(new QLabel), _description(new QLabel),
      _check(new AppIconView(AppIcon::CheckCircle, 20, AppColorRole::Accent))
{
    FocusRing::markOwnFocus(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    _badge->setFixedSize(32, 32);
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setTextFormat(Qt::PlainText);
    _badge->setFont(AppFonts::ui(11, QFont::Bold));
    // A label fills its background only with this on; the tint itself is the Window colour set in
    // refreshLook().
    _badge->setAutoFillBackground(true);
    // The icon is the default, so a row given neither an icon nor a badge shows the circle
    // outline.
    _badge->hide();
    row->addWidget(_badge, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    _description->setTextFormat(Qt::PlainText);
    _description->setWordWrap(true);
    _description->setFont(AppFonts::ui(12));
    _description->hide();
    column->addWidget(_label);
    column->addWidget(_description);
    // The two texts get this row as their parent only here, when their column joins its layout.
    row->addLayout(column, 1);
    row->addWidget(_check, 0, Qt::AlignVCenter);
    _check->hide();
    refreshLook();
}

void ChoiceListRow::setLeadingIcon(AppIcon icon)
{
    _icon->setIcon(icon, AppColorRole::MutedText);
    _icon->show();
    _badge->hide();
    // The icon was just set in the muted colour; this gives it the accent again if the row is
    // current, so the setters may be called in either order.
    refreshLook();
}

void ChoiceListRow::setLeadingBadge(const QString& text)
{
    // No refresh is needed, as refreshLook() colours the badge even while it is hidden.
    _badge->setText(text);
    _badge->show();
    _icon->hide();
}

void ChoiceListRow::setTexts(const QString& label, const QString& description)
{
    _label->setText(label);
    _description->setText(description);
    _description->setVisible(!description.isEmpty());
    // Both texts go into one name for a screen reader: "Dark" and "Easy at night" become "Dark,
    // Easy at night".
    setAccessibleName(description.isEmpty() ? label : label + QStringLiteral(", ") + description);
}

void ChoiceListRow::setCurrent(bool current)
{
    // Stored before the refresh, which reads it.
    _current = current;
    _check->setVisible(current);
    refreshLook();
}

void ChoiceListRow::refreshLook()
{
    const AppColorRole role = _current ? AppColorRole::Accent : AppColorRole::MutedText;
    // Setting the same icon again changes only its colour.
    _icon->setIcon(_icon->icon(), role);
    _label->setFont(AppFonts::ui(15, _current ? QFont::Bold : QFont::Medium));
    QPalette label = _label->palette();
    // The normal colour comes from the row's palette, because the label's own may still hold the
    // accent from an earlier call.
    label.setColor(QPalette::WindowText, _current ? AppColors::of(this, AppColorRole::Accent)
                                                  : palette().color(QPalette::WindowText));
    _label->setPalette(label);
    QPalette description = _description->palette();
    description.setColor(QPalette::WindowText, AppColors::of(this, AppColorRole::MutedText));
    _description->setPalette(description);
    QPalette badge = _badge->palette();
    QColor badgeFill = AppColors::of(this, role);
    // The badge's fill is a faint tint of the colour its text has in full.
    badgeFill.setAlphaF(0.14);
    badge.setColor(QPalette::Window, badgeFill);
    badge.setColor(QPalette::WindowText, AppColors::of(this, role));
    _badge->setPalette(badge);
    update();
}

void ChoiceListRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // Only the children's palettes are changed in response, not the row's, so this does not set
    // itself off again.
    if (event->type() == QEvent::PaletteChange)
        refreshLook();
}

void ChoiceListRow::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChoiceListRow::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ChoiceListRow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The click follows after a short pressed look, not before this returns. Inside a
        // ButtonKeys scope a plain Return on the focused row is taken by the application's filter
        // first and clicks at once.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ChoiceListRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    // The current row keeps its accent fill and shows no overlay when hovered or pressed.
    if (_current) {
        painter.setPen(QPen(AppColors::of(this, AppColorRole::Accent), 1.5));
        painter.setBrush(AppColors::of(this, AppColorRole::AccentSoft));
        painter.drawRoundedRect(box, rowRadius, rowRadius);
    } else if (isDown() || _hovered) {
        QColor overlay = AppColors::of(this, AppColorRole::PressedOverlay);
        // Hovering shows the pressed overlay at half strength: an alpha of 0.12 would become 0.06.
        if (!isDown())
            overlay.setAlphaF(overlay.alphaF() / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(box, rowRadius, rowRadius);
    }
    // The keyboard's ring inside the edge, clear of the chosen row's accent outline.
    FocusRing::paintOwn(painter, this, QRectF(rect()).adjusted(3, 3, -3, -3), rowRadius - 3);
}
