/*
 * Draws a checkable tile whose outline, tint and radio mark are painted by hand, while title and
 * note are labels in a layout that leaves room for the mark on the left. The checked state of
 * QAbstractButton drives the look: each toggle runs refreshColors(), which recolours the labels
 * and requests a repaint. Size hints all go through heightForWidth(), because the height depends
 * on how the texts wrap.
 */
#include "widgets/option_tile.h"

#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/choice_group_keys.h"
#include "widgets/focus_ring.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int markSide = 18;
constexpr int padding = 12;
// 12 + 18 + 10 = 40: the mark with its left padding, then a gap of 10 before the text.
constexpr int textLeft = padding + markSide + 10;
} // namespace

OptionTile::OptionTile(bool danger, QWidget* parent) : QAbstractButton(parent), _danger(danger), _title(new QLabel), _note(new QLabel)
{
    FocusRing::markOwnFocus(this);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(textLeft, padding - 2, padding, padding - 2);
    layout->setSpacing(2);
    _title->setFont(AppFonts::ui(14, QFont::Bold));
    _title->setWordWrap(true);
    _note->setFont(AppFonts::ui(12));
    _note->setWordWrap(true);
    for (QLabel* label : {_title, _note}) {
        label->setTextFormat(Qt::PlainText);
        // Presses on the texts go to the tile beneath, so its whole area acts as the button.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
    }
    connect(this, &QAbstractButton::toggled, this, [this] { refreshColors(); });
    ChoiceGroupKeys::attach(this);
    refreshColors();
}

void OptionTile::setTexts(const QString& title, const QString& note)
{
    _title->setText(title);
    _note->setText(note);
    _note->setVisible(!note.isEmpty());
    setAccessibleName(note.isEmpty() ? title : title + QStringLiteral(", ") + note);
    // New texts may wrap to another number of lines, so the parent layout has to ask for the
    // height again.
    updateGeometry();
}

QSize OptionTile::sizeHint() const
{
    return QSize(220, heightForWidth(220));
}

QSize OptionTile::minimumSizeHint() const
{
    // 40 + 60 = 100 pixels wide at least, with the height the texts need when wrapped that
    // narrowly.
    return QSize(textLeft + 60, heightForWidth(textLeft + 60));
}

int OptionTile::heightForWidth(int width) const
{
    // The total includes the margins: at a width of 220 the texts wrap within 220 - 40 - 12 = 168
    // pixels.
    return layout()->totalHeightForWidth(width);
}

void OptionTile::refreshColors()
{
    QPalette titlePalette = _title->palette();
    // Both conditions are needed: a danger tile that is not chosen keeps the plain title colour,
    // though its mark is red once checked.
    const QColor titleColor = isChecked() && _danger ? AppColors::of(this, AppColorRole::Error)
                                                     : palette().color(QPalette::WindowText);
    titlePalette.setColor(QPalette::WindowText, titleColor);
    _title->setPalette(titlePalette);
    QPalette notePalette = _note->palette();
    notePalette.setColor(QPalette::WindowText, AppColors::of(this, AppColorRole::MutedText));
    _note->setPalette(notePalette);
    // The mark and outline are not labels; paintEvent() reads their state, so they need a repaint
    // of their own.
    update();
}

void OptionTile::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // Only the labels' palettes are set in response, so this does not call itself again.
    if (event->type() == QEvent::PaletteChange)
        refreshColors();
}

void OptionTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor mark = AppColors::of(this, _danger ? AppColorRole::Error : AppColorRole::Accent);
    // Half of the 1.5 pen lies outside the path, so an inset of 0.75 keeps the thicker outline
    // from being clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (isChecked()) {
        painter.setBrush(AppColors::of(this, _danger ? AppColorRole::ErrorSoft : AppColorRole::AccentSoft));
        painter.setPen(QPen(mark, 1.5));
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppColors::of(this, AppColorRole::Outline), 1));
    }
    painter.drawRoundedRect(box, 12, 12);
    // The keyboard's ring inside the outline, clear of the chosen tile's accent line.
    FocusRing::paintOwn(painter, this, QRectF(rect()).adjusted(3, 3, -3, -3), 9);
    const QRectF ring(padding, padding, markSide, markSide);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(isChecked() ? mark : AppColors::of(this, AppColorRole::MutedText), 1.8));
    // A circle 16 across; its 1.8 pen reaches 0.9 outwards and stays within the 18 pixel square.
    painter.drawEllipse(ring.adjusted(1, 1, -1, -1));
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark);
        // The dot is 18 - 2 * 5 = 8 pixels across, which leaves a clear gap to the ring.
        painter.drawEllipse(ring.adjusted(5, 5, -5, -5));
    }
}
