#include "widgets/option_tile.h"

#include "widgets/focus_ring.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"

#include <QButtonGroup>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int markSide = 18;
constexpr int padding = 12;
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
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
    }
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        refreshColors();
        if (on)
            takeGroupStop();
    });
    refreshColors();
}

QList<QAbstractButton*> OptionTile::groupTiles() const
{
    QList<QAbstractButton*> tiles;
    if (group()) {
        for (QAbstractButton* tile : group()->buttons()) {
            if (tile->isCheckable())
                tiles << tile;
        }
    }
    return tiles;
}

void OptionTile::takeGroupStop()
{
    // The chosen tile is the group's one Tab stop from the start, wherever the focus was last
    // (Qt keeps only the focused button of a group in the Tab chain).
    for (QAbstractButton* tile : groupTiles())
        tile->setFocusPolicy(tile == this ? Qt::StrongFocus : Qt::ClickFocus);
}

void OptionTile::keyPressEvent(QKeyEvent* event)
{
    // As in a desktop radio group: Down and Right choose the next tile, Up and Left the one
    // before, round the ends, in reading order whichever way the tiles are laid out. Qt's own
    // arrows reach only the tiles in the Tab chain and only in the direction they lie.
    const int key = event->key();
    const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
    const bool backward = key == Qt::Key_Up || key == Qt::Key_Left;
    QList<QAbstractButton*> tiles;
    for (QAbstractButton* tile : groupTiles()) {
        if (tile->isEnabled() && tile->isVisible())
            tiles << tile;
    }
    if (!(forward || backward) || (event->modifiers() & ~Qt::KeypadModifier) || tiles.size() < 2
        || !tiles.contains(this)) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    const QWidget* frame = window();
    std::stable_sort(tiles.begin(), tiles.end(), [frame](const QWidget* a, const QWidget* b) {
        const QPoint pa = a->mapTo(frame, QPoint(0, 0));
        const QPoint pb = b->mapTo(frame, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    const qsizetype count = tiles.size();
    QAbstractButton* next = tiles.at((tiles.indexOf(this) + (forward ? 1 : count - 1)) % count);
    next->click();
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void OptionTile::setTexts(const QString& title, const QString& note)
{
    _title->setText(title);
    _note->setText(note);
    _note->setVisible(!note.isEmpty());
    setAccessibleName(note.isEmpty() ? title : title + QStringLiteral(", ") + note);
    updateGeometry();
}

QSize OptionTile::sizeHint() const
{
    return QSize(220, heightForWidth(220));
}

QSize OptionTile::minimumSizeHint() const
{
    return QSize(textLeft + 60, heightForWidth(textLeft + 60));
}

int OptionTile::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

void OptionTile::refreshColors()
{
    QPalette titlePalette = _title->palette();
    const QColor titleColor = isChecked() && _danger ? AppColors::of(this, AppColorRole::Error)
                                                     : palette().color(QPalette::WindowText);
    titlePalette.setColor(QPalette::WindowText, titleColor);
    _title->setPalette(titlePalette);
    QPalette notePalette = _note->palette();
    notePalette.setColor(QPalette::WindowText, AppColors::of(this, AppColorRole::MutedText));
    _note->setPalette(notePalette);
    update();
}

void OptionTile::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshColors();
}

void OptionTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor mark = AppColors::of(this, _danger ? AppColorRole::Error : AppColorRole::Accent);
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (isChecked()) {
        painter.setBrush(AppColors::of(this, _danger ? AppColorRole::ErrorSoft : AppColorRole::AccentSoft));
        painter.setPen(QPen(mark, 1.5));
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppColors::of(this, AppColorRole::Outline), 1));
    }
    painter.drawRoundedRect(box, 12, 12);
    // The focus ring in the text colour stands out from the chosen tile's accent outline too.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
        painter.drawRoundedRect(box.adjusted(2.25, 2.25, -2.25, -2.25), 10, 10);
    }
    const QRectF ring(padding, padding, markSide, markSide);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(isChecked() ? mark : AppColors::of(this, AppColorRole::MutedText), 1.8));
    painter.drawEllipse(ring.adjusted(1, 1, -1, -1));
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark);
        painter.drawEllipse(ring.adjusted(5, 5, -5, -5));
    }
}
