/*
 * Turns presses and drags on a strip of letters into letterRequested signals, with a bubble
 * showing the picked letter. Press and move handlers both feed startOrUpdateInteraction, which
 * maps y to a slot, starts the tint, places and fades in the bubble, then emits. A release or an
 * emptied list goes to endInteraction, which runs both animations back from wherever they stand.
 * No geometry is stored: slotHeight derives it from the current height, and barRect, slotAt,
 * bubbleRectFor and paintEvent build on that, so hit testing and drawing agree.
 */
#include "widgets/alphabet_index_bar.h"

#include "widgets/alphabet_index_popup.h"
#include "widgets/app_colors.h"
#include "widgets/overlay_host.h"
#include "widgets/record_list_colors.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

AlphabetIndexBar::AlphabetIndexBar(QWidget* parent)
    : QWidget(parent), _popupAnimation(new QVariantAnimation(this)), _tintAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("alphabet_index_bar"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(barWidth);

    _popupAnimation->setStartValue(0.0);
    _popupAnimation->setEndValue(1.0);
    connect(_popupAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // A QPointer: null before the first press, and null again once the host that owns the
        // bubble has deleted it.
        if (_popup)
            _popup->setProgress(value.toDouble());
    });
    connect(_popupAnimation, &QVariantAnimation::finished, this, [this] {
        // Back at rest at 0 with nobody dragging: the bubble goes.
        if (_popupAnimation->direction() == QAbstractAnimation::Backward && !_dragging && _popup)
            _popup->hide();
    });

    // Start and end values are set at each start from the current _tint, so turning round halfway
    // does not make the tint jump.
    _tintAnimation->setDuration(150);
    connect(_tintAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _tint = value.toDouble();
        update();
    });
}

AlphabetIndexBar::~AlphabetIndexBar()
{
    // The bubble lives in another widget; it goes with the bar.
    delete _popup;
}

// May be called in the middle of a drag. An empty list ends the interaction; a shorter one moves
// the bubble to the last slot, so index 20 with 10 new letters becomes 9.
void AlphabetIndexBar::setLetters(const QStringList& letters, const QSet<QString>& present)
{
    _letters = letters;
    _present = present;
    if (_letters.isEmpty()) {
        // Only emptying the list clears these two. After a plain release bubbleLetter() still
        // returns the last picked letter.
        _bubbleLetter.reset();
        _bubbleIndex.reset();
        endInteraction();
    } else if (_bubbleIndex && *_bubbleIndex >= _letters.size()) {
        _bubbleIndex = int(_letters.size()) - 1;
        _bubbleLetter = _letters.at(*_bubbleIndex);
        if (_popup)
            _popup->setLetter(*_bubbleLetter, _present.contains(*_bubbleLetter));
    }
    update();
}

void AlphabetIndexBar::setActiveLetter(const std::optional<QString>& letter)
{
    if (_active == letter)
        return;
    _active = letter;
    update();
}

// 27 letters in 540 px would get 20 each and are capped at 18; in 270 px they get 10. A result of
// 0 tells the other layout methods that there is nothing to lay out.
double AlphabetIndexBar::slotHeight() const
{
    if (_letters.isEmpty() || height() <= 0)
        return 0;
    return std::clamp(double(height()) / double(_letters.size()), 0.0, maxSlotHeight);
}

// With 27 slots of 18 in a height of 540 the bar is 486 tall and starts at y = 27.
QRectF AlphabetIndexBar::barRect() const
{
    const double slot = slotHeight();
    if (slot <= 0)
        return {};
    const double barHeight = slot * double(_letters.size());
    return QRectF(0, (height() - barHeight) / 2.0, barWidth, barHeight);
}

// Slots of 10 give ceil(14 / 10) = 2, so labels stand 20 px apart. The empty case returns 1
// because callers use the stride as a divisor.
int AlphabetIndexBar::labelStride() const
{
    const double slot = slotHeight();
    if (slot <= 0)
        return 1;
    return slot >= minLabelSpacing ? 1 : int(std::ceil(minLabelSpacing / slot));
}

// With the bar at y = 27, 486 tall and 27 letters, y = 100 gives 73 / 486 * 27 = 4.06, slot 4. The
// clamp lets a drag past either end hold the first or last letter.
int AlphabetIndexBar::slotAt(double y) const
{
    const QRectF bar = barRect();
    if (bar.isEmpty())
        return -1;
    const int n = int(_letters.size());
    const int index = int(std::floor((y - bar.top()) / bar.height() * n));
    return std::clamp(index, 0, n - 1);
}

QWidget* AlphabetIndexBar::popup() const
{
    return _popup;
}

// When the bar is itself a top-level window this returns the bar, which both callers reject.
// Letters are then still reported, just without a bubble.
QWidget* AlphabetIndexBar::bubbleHost() const
{
    if (OverlayHost* host = OverlayHost::of(this))
        return host;
    return window();
}

void AlphabetIndexBar::ensurePopup()
{
    QWidget* host = bubbleHost();
    if (!host || host == this)
        return;
    // The bar can have moved to another host since the last press. A new bubble starts again at
    // progress 0.
    if (_popup && _popup->parentWidget() != host) {
        delete _popup;
        _popup = nullptr;
    }
    if (!_popup) {
        _popup = new AlphabetIndexPopup(host);
        _popup->hide();
    }
}

std::optional<QRect> AlphabetIndexBar::bubbleRectFor(int slot) const
{
    const QWidget* host = bubbleHost();
    const QRectF bar = barRect();
    if (!host || host == this || bar.isEmpty() || !isVisible())
        return std::nullopt;
    // For a bar at (300, 27) in the host and slot 4 of height 18, x is 300 - 24 - 56 = 220 and y
    // is 27 + 81 - 26 - 56 = 26, before clamping to the 8 px edge.
    const QPointF origin = mapTo(host, bar.topLeft().toPoint());
    const double w = host->width();
    const double h = host->height();
    const double edge = 8;
    // In a host smaller than 72 px the upper bound would fall below edge, and std::clamp is
    // undefined when its bounds are reversed.
    const double xMax = std::max(edge, w - bubbleSize - edge);
    const double yMax = std::max(edge, h - bubbleSize - edge);
    const double x = std::clamp(origin.x() - 24 - bubbleSize, edge, xMax);
    const double y = std::clamp(origin.y() + (slot + 0.5) * slotHeight() - 26 - bubbleSize, edge, yMax);
    return QRect(int(std::lround(x)), int(std::lround(y)), bubbleSize, bubbleSize);
}

void AlphabetIndexBar::startOrUpdateInteraction(double y)
{
    const int index = slotAt(y);
    if (index < 0)
        return;
    const QString letter = _letters.at(index);
    // Only the first call of a press starts the tint; later moves find _dragging set.
    if (!_dragging) {
        _dragging = true;
        _tintAnimation->stop();
        _tintAnimation->setStartValue(_tint);
        _tintAnimation->setEndValue(1.0);
        _tintAnimation->start();
    }
    _bubbleLetter = letter;
    _bubbleIndex = index;
    ensurePopup();
    if (_popup) {
        // Letter and place are set before show(), so the bubble does not appear with its previous
        // ones.
        _popup->setLetter(letter, _present.contains(letter));
        if (const std::optional<QRect> box = bubbleRectFor(index))
            _popup->placeBox(*box);
        if (!_popup->isVisible()) {
            _popup->show();
            _popup->raise();
        }
        const bool forward = _popupAnimation->direction() == QAbstractAnimation::Forward;
        const bool running = _popupAnimation->state() == QAbstractAnimation::Running;
        // Direction alone cannot tell that the bubble is fully shown, since a new animation is
        // also Forward and stopped. The progress decides.
        const bool complete = forward && !running && _popup->progress() >= 1.0;
        if (!(forward && running) && !complete) {
            // Resumes from where a fade-out left it.
            const double from = _popup->progress();
            // The progress was read beforehand because start() rewinds to 0 and can push that into
            // the bubble. The time is set afterwards for the same reason: from 0.5 it resumes at
            // 40 of 80 ms.
            _popupAnimation->stop();
            _popupAnimation->setDirection(QAbstractAnimation::Forward);
            _popupAnimation->setDuration(bubbleForwardMs);
            _popupAnimation->start();
            _popupAnimation->setCurrentTime(int(from * bubbleForwardMs));
        }
    }
    update();
    // Only the latest reported letter is remembered: moving within A emits once, while dragging A,
    // B, A emits three times if both have records.
    if (_present.contains(letter) && _lastReported != letter) {
        _lastReported = letter;
        emit letterRequested(letter);
    }
}

void AlphabetIndexBar::endInteraction()
{
    _lastReported.reset();
    if (_dragging) {
        _dragging = false;
        _tintAnimation->stop();
        _tintAnimation->setStartValue(_tint);
        _tintAnimation->setEndValue(0.0);
        _tintAnimation->start();
    }
    if (!_popup)
        return;
    const double at = _popup->progress();
    if (at <= 0) {
        _popup->hide();
        return;
    }
    // A fade-out already running is left alone, for instance when the list is emptied just after a
    // release.
    if (_popupAnimation->direction() == QAbstractAnimation::Backward
        && _popupAnimation->state() == QAbstractAnimation::Running)
        return;
    _popupAnimation->stop();
    _popupAnimation->setDuration(bubbleReverseMs);
    _popupAnimation->setDirection(QAbstractAnimation::Backward);
    _popupAnimation->start();
    // Backward time counts down to 0, so a bubble at 0.5 starts at 55 of 110 ms. It must follow
    // start(), which rewinds a backward run to its end.
    _popupAnimation->setCurrentTime(int(at * bubbleReverseMs));
    update();
}

void AlphabetIndexBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    event->accept();
    startOrUpdateInteraction(event->position().y());
}

void AlphabetIndexBar::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // Qt keeps sending moves to the pressed widget when the pointer leaves it, so a drag goes on
    // outside the bar.
    if (event->buttons() & Qt::LeftButton)
        startOrUpdateInteraction(event->position().y());
}

void AlphabetIndexBar::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    endInteraction();
}

void AlphabetIndexBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void AlphabetIndexBar::paintEvent(QPaintEvent*)
{
    const QRectF bar = barRect();
    if (bar.isEmpty())
        return;
    const bool dark = AppColors::isDark(palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_tint > 0) {
        QColor tint = RecordListColors::indexDragTint(dark);
        tint.setAlphaF(tint.alphaF() * _tint);
        QPainterPath path;
        path.addRoundedRect(bar, 11, 11);
        p.fillPath(path, tint);
    }
    QFont font = this->font();
    font.setPixelSize(11); // 10.5 rounded: pixel sizes are whole
    const double slot = slotHeight();
    const int stride = labelStride();
    for (int i = 0; i < _letters.size(); ++i) {
        if (i % stride != 0)
            continue;
        const QString& letter = _letters.at(i);
        const bool present = _present.contains(letter);
        const bool active = present && _active == letter;
        font.setWeight(active ? QFont::ExtraBold : QFont::DemiBold);
        p.setFont(font);
        p.setPen(active ? AppColors::accent()
                        : present ? RecordListColors::indexLabel(dark) : RecordListColors::indexLabelAbsent(dark));
        // Slots under 12 px get a taller cell, shifted up to stay centred on the slot: a slot of
        // 10 gives a cell of 12 moved by -1.
        const QRectF cell(bar.left(), bar.top() + i * slot, bar.width(), std::max(slot, 12.0));
        p.drawText(cell.translated(0, (slot - cell.height()) / 2), Qt::AlignCenter, letter);
    }
}
