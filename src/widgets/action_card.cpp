/*
 * Draws a clickable card whose two texts are real labels in a layout, while background, border,
 * icon tile and chevron are painted by hand. The layout reserves empty room for the painted parts,
 * and paintEvent() works out their places from the same margins and size constants. The size hints
 * add a minimum height for the tile, which the layout knows nothing about. Colours are looked up
 * at each paint, so they follow a switch between light and dark palettes.
 */
#include "widgets/action_card.h"

#include "widgets/app_fonts.h"
#include "widgets/focus_ring.h"
#include "widgets/text_color_binding.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
// Used for both the reserved room and the painting, so a change here moves the texts and the
// glyphs together.
constexpr int tileSize = 44;
constexpr int chevronSize = 20;
} // namespace

// The labels are created without a parent and become children of the card when their layout is
// added to it.
ActionCard::ActionCard(AppIcon icon, AppColorRole color, Look look, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _color(color), _look(look), _title(new QLabel), _description(new QLabel)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Its focus mark follows its own rounded edge.
    FocusRing::markOwnFocus(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    _title->setFont(AppFonts::ui(15, QFont::Bold));
    _title->setWordWrap(true);
    _title->setTextFormat(Qt::PlainText);
    _description->setFont(AppFonts::ui(_look.descriptionPixelSize));
    _description->setWordWrap(true);
    _description->setTextFormat(Qt::PlainText);
    // Clicks and hovering over the texts must reach the card, which is the button.
    for (QLabel* label : {_title, _description})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(14);
    // The tile and the chevron are painted into fixed spaces. A layout puts no spacing next
    // to a spacer, so each space carries its own gap to the texts.
    row->addSpacing(tileSize + row->spacing());
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->addWidget(_title);
    lines->addWidget(_description);
    row->addLayout(lines, 1);
    // The texts start at 14 + 44 + 14 = 72 pixels from the left and end 20 + 14 + 12 = 46 pixels
    // before the right edge.
    row->addSpacing(chevronSize + row->spacing());
    TextColorBinding::bind(_description, AppColorRole::ActionCardSubtext);
}

void ActionCard::setTexts(const QString& title, const QString& description)
{
    _title->setText(title);
    _description->setText(description);
    // The button's own text stays unset, so a screen reader needs this name.
    setAccessibleName(title + QStringLiteral(", ") + description);
}

QSize ActionCard::sizeHint() const
{
    QSize size = layout()->sizeHint();
    // A one-line card could be lower than its painted tile. The floor of 44 + 24 = 68 leaves 12
    // pixels above and below it.
    size.setHeight(qMax(size.height(), tileSize + 24));
    return size;
}

QSize ActionCard::minimumSizeHint() const
{
    QSize size = layout()->minimumSize();
    // The same floor as in sizeHint(), or a tight parent layout could squeeze the card into the
    // tile.
    size.setHeight(qMax(size.height(), tileSize + 24));
    return size;
}

void ActionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(palette());
    const QColor accent = AppColors::color(_color, dark);
    // Half a pixel inwards, so the 1-pixel border falls on whole pixels and is not cut at the
    // widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, _look.radius, _look.radius);
    painter.fillPath(shape, AppColors::color(_look.fill, dark));
    if (isDown())
        painter.fillPath(shape, AppColors::color(AppColorRole::PressedOverlay, dark));
    QColor border = AppColors::color(_look.border, dark);
    if (_look.accentBorder) {
        border = accent;
        border.setAlphaF(dark ? 0.45 : 0.35);
    }
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
    // The keyboard focus: an accent ring on the card's edge (a thicker grey border was too
    // faint to find), only when the focus came from the keyboard, as the buttons do.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        constexpr double ringWidth = 2.5;
        // The pen is centred on its path, so half its width, 1.25, keeps the ring inside the card.
        // A radius of 14 becomes 14 - 1.25 + 0.5 = 13.25.
        const double inset = ringWidth / 2;
        painter.setPen(QPen(AppColors::color(AppColorRole::Accent, dark), ringWidth));
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), _look.radius - inset + 0.5,
                                _look.radius - inset + 0.5);
    }

    const QRectF tile(layout()->contentsMargins().left(), (height() - tileSize) / 2.0, tileSize, tileSize);
    QColor tileFill = accent;
    tileFill.setAlphaF(_look.tileOpacity);
    // A role replaces the accent tint, and its own alpha is multiplied, not overwritten: 0.5 at an
    // opacity of 0.5 gives 0.25.
    if (_look.tileFill) {
        tileFill = AppColors::color(*_look.tileFill, dark);
        tileFill.setAlphaF(tileFill.alphaF() * _look.tileFillOpacity);
    }
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile, _look.tileRadius, _look.tileRadius);
    painter.fillPath(tileShape, tileFill);
    // Ten pixels off each side of the 44-pixel tile leave a 24-pixel icon.
    AppIcons::paint(painter, _icon, tile.adjusted(10, 10, -10, -10), accent);

    // In a card 300 wide the chevron starts at 300 - 12 - 20 = 268, 14 pixels after the texts end
    // at 254.
    const QRectF chevron(width() - layout()->contentsMargins().right() - chevronSize, (height() - chevronSize) / 2.0,
                         chevronSize, chevronSize);
    AppIcons::paint(painter, AppIcon::ChevronRight, chevron, AppColors::color(AppColorRole::FaintGlyph, dark));
}
