/*
 * Builds a clickable row from child widgets and paints only the hover, press and focus feedback
 * itself. The children are created without a parent and get one through the layout installed on
 * the tile. Text setters also rebuild the accessible name, and role setters go through
 * refreshColors(), which writes resolved colours into the labels and so has to run again when the
 * palette changes. Clicks come from QAbstractButton; the tappable flag gates mouse presses, the
 * Return and Enter keys and the painting.
 */
#include "widgets/list_tile.h"

#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/elided_lines_label.h"
#include "widgets/focus_ring.h"
#include "widgets/icon_square.h"
#include "widgets/toggle_switch.h"
#include "widgets/wrapped_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ListTile::ListTile(AppIcon icon, AppColorRole color, QWidget* parent)
    : QAbstractButton(parent), _square(new IconSquare(icon, color)), _title(new ElidedLinesLabel(2)),
      _subtitle(new WrappedLabel), _titleRow(new QHBoxLayout), _column(new QVBoxLayout), _trailing(new QHBoxLayout),
      _chevron(new AppIconView(AppIcon::ChevronRight, 18, AppColorRole::FaintGlyph))
{
    FocusRing::markOwnFocus(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 14, 12);
    row->setSpacing(14);
    row->addWidget(_square, 0, Qt::AlignVCenter);
    _column->setSpacing(3);
    _titleRow->setSpacing(8);
    // The eliding label ignores its width hint, which beside the row's stretch would leave it
    // no width at all: here it asks for its whole text and wraps only when the row is short.
    QSizePolicy titlePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets the layout ask how tall the title is at a given width, so the row can grow for a second
    // line.
    titlePolicy.setHeightForWidth(true);
    _title->setSizePolicy(titlePolicy);
    _titleRow->addWidget(_title, 0);
    // Widgets appended to titleRow() later come after this stretch and so sit at the right end of
    // the text column.
    _titleRow->addStretch(1);
    _column->addLayout(_titleRow);
    _subtitle->setTextFormat(Qt::PlainText);
    _column->addWidget(_subtitle);
    row->addLayout(_column, 1);
    _trailing->setSpacing(8);
    row->addLayout(_trailing);
    row->addWidget(_chevron, 0, Qt::AlignVCenter);
    // Called without a weight, so the defaults in the header apply: semi-bold here, normal for the
    // subtitle.
    setTitleFont(15);
    setSubtitleFont(12);
    refreshColors();
}

void ListTile::setIcon(AppIcon icon, AppColorRole color)
{
    _square->setIcon(icon, color);
}

void ListTile::setTexts(const QString& title, const QString& subtitle)
{
    setTitle(title);
    setSubtitle(subtitle);
}

void ListTile::setTitle(const QString& title)
{
    _title->setFullText(title);
    refreshAccessibleName();
}

void ListTile::setSubtitle(const QString& subtitle)
{
    _subtitle->setText(subtitle);
    // A hidden label takes no room in the column, so a tile without a subtitle centres its title
    // alone.
    _subtitle->setVisible(!subtitle.isEmpty());
    refreshAccessibleName();
}

QString ListTile::title() const
{
    // The whole text, even when the label shows it cut.
    return _title->fullText();
}

QString ListTile::subtitle() const
{
    return _subtitle->text();
}

void ListTile::setTitleRole(std::optional<AppColorRole> role)
{
    _titleRole = role;
    refreshColors();
}

void ListTile::setSubtitleRole(std::optional<AppColorRole> role)
{
    _subtitleRole = role;
    refreshColors();
}

void ListTile::setTitleFont(double pixels, QFont::Weight weight)
{
    _title->setFont(AppFonts::ui(pixels, weight));
}

void ListTile::setSubtitleFont(double pixels, QFont::Weight weight)
{
    _subtitle->setFont(AppFonts::ui(pixels, weight));
}

void ListTile::addSwitch(ToggleSwitch* toggle)
{
    // One stop for the row and its switch: a second stop on the switch would flip the same
    // setting, and its ring would lie on the accent of a switch that is on.
    toggle->setFocusPolicy(Qt::NoFocus);
    setChevronVisible(false);
    _trailing->addWidget(toggle);
}

void ListTile::setChevronVisible(bool visible)
{
    _chevron->setVisible(visible);
}

void ListTile::setChevronRole(AppColorRole role, int size)
{
    _chevron->setRole(role);
    _chevron->setFixedSize(size, size);
}

void ListTile::setTappable(bool tappable)
{
    _tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Leaves the tile out of the Tab order as well, so the keyboard does not stop at a row that
    // does nothing.
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

void ListTile::refreshColors()
{
    const auto apply = [this](QLabel* label, std::optional<AppColorRole> role) {
        QPalette pal = label->palette();
        // Without a role the tile's own text colour is written explicitly, to replace a colour
        // left by an earlier role. Once set, a label no longer inherits this entry from the tile,
        // which is why changeEvent() comes back here.
        pal.setColor(QPalette::WindowText, role ? AppColors::of(this, *role) : palette().color(QPalette::WindowText));
        label->setPalette(pal);
    };
    apply(_title, _titleRole);
    apply(_subtitle, _subtitleRole);
}

void ListTile::refreshAccessibleName()
{
    const QString subtitle = _subtitle->text();
    // A title "Backup" with the subtitle "Off" is read out as "Backup, Off"; an empty subtitle
    // leaves no trailing comma.
    setAccessibleName(subtitle.isEmpty() ? _title->fullText() : _title->fullText() + QStringLiteral(", ") + subtitle);
}

void ListTile::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshColors();
}

void ListTile::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ListTile::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ListTile::mousePressEvent(QMouseEvent* event)
{
    if (!_tappable) {
        // Skipping the base class keeps the button from going down, so no click follows; ignoring
        // the event lets it travel on to the parent widget.
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void ListTile::keyPressEvent(QKeyEvent* event)
{
    if (_tappable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Shows the pressed state briefly and emits the click when it ends, not within this call.
        // Returning here keeps the key from reaching a parent, such as a dialog that would press
        // its default button.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ListTile::paintEvent(QPaintEvent*)
{
    if (!_tappable || !isEnabled())
        return;
    if (!isDown() && !_hovered && !hasFocus())
        return;
    QPainter painter(this);
    QColor overlay = AppColors::of(this, AppColorRole::PressedOverlay);
    // Hover and focus get half the strength of a press: an overlay with opacity 0.2 is drawn at
    // 0.1. Children are painted after their parent, so the tint stays beneath the icon and texts.
    if (!isDown())
        overlay.setAlphaF(overlay.alphaF() / 2);
    painter.fillRect(rect(), overlay);
    FocusRing::paintOwn(painter, this, QRectF(rect()).adjusted(3, 3, -3, -3), 8);
}
