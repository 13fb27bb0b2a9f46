/*
 * Paints a rounded bubble holding one letter, with size and opacity driven by a progress from 0 to
 * 1 that the owner sets. The setters only store state and ask for a repaint; paintEvent does the
 * rest. The widget is larger than the visible box by shadowMargin on each side, and placeBox and
 * boxRect convert between the two, so callers deal only with the box.
 */
#include "widgets/alphabet_index_popup.h"

#include "widgets/app_colors.h"
#include "widgets/record_list_colors.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr double boxSize = 56;

// Corners of 20 except 6 at the bottom right, the corner that points at the slot.
QPainterPath bubblePath(const QRectF& r)
{
    const double big = 20;
    const double small = 6;
    QPainterPath path;
    path.moveTo(r.left() + big, r.top());
    path.lineTo(r.right() - big, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + big);
    path.lineTo(r.right(), r.bottom() - small);
    path.quadTo(r.right(), r.bottom(), r.right() - small, r.bottom());
    path.lineTo(r.left() + big, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - big);
    path.lineTo(r.left(), r.top() + big);
    path.quadTo(r.left(), r.top(), r.left() + big, r.top());
    path.closeSubpath();
    return path;
}
} // namespace

AlphabetIndexPopup::AlphabetIndexPopup(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("alphabet_index_popup"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // 56 + 2 * 16 = 88 px a side.
    const int side = int(boxSize) + 2 * shadowMargin;
    resize(side, side);
}

void AlphabetIndexPopup::setLetter(const QString& letter, bool present)
{
    _letter = letter;
    _present = present;
    update();
}

void AlphabetIndexPopup::placeBox(const QRect& box)
{
    // A box at (220, 26) puts the widget at (204, 10); boxRect adds the margin back.
    move(box.topLeft() - QPoint(shadowMargin, shadowMargin));
}

QRect AlphabetIndexPopup::boxRect() const
{
    return QRect(pos() + QPoint(shadowMargin, shadowMargin), QSize(int(boxSize), int(boxSize)));
}

void AlphabetIndexPopup::setProgress(double progress)
{
    _progress = progress;
    update();
}

void AlphabetIndexPopup::paintEvent(QPaintEvent*)
{
    if (_letter.isEmpty() || _progress <= 0)
        return;
    const bool dark = AppColors::isDark(palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(shadowMargin, shadowMargin, boxSize, boxSize);
    // At progress 0.5 the scale is 0.78 + 0.22 * 0.875 = 0.9725 and the opacity 0.75, so the
    // bubble is nearly full size early in the fade.
    const double scale = 0.78 + 0.22 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(_progress);
    p.setOpacity(QEasingCurve(QEasingCurve::OutQuad).valueForProgress(_progress));
    // Moving the origin to the bottom right corner and back keeps that corner fixed while the box
    // scales.
    p.translate(box.bottomRight());
    p.scale(scale, scale);
    p.translate(-box.bottomRight());

    const QPainterPath path = bubblePath(box);
    // Soft shadows: a few widening, fading outlines below the box.
    const QColor shade = _present ? AppColors::accent() : QColor(0, 0, 0);
    const int shadeAlpha = _present ? (dark ? 107 : 87) : (dark ? 92 : 31);
    for (int i = 1; i <= 5; ++i) {
        QColor c = shade;
        // An alpha of 87 gives 29, 21, 17, 14 and 12 from the inner to the outer outline; they
        // overlap, so the shadow is densest near the box.
        c.setAlpha(shadeAlpha / (i + 2));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The shift of 4 moves the shadow down. The widest outline reaches 9 px below the box,
        // inside the 16 px margin.
        p.drawPath(bubblePath(box.adjusted(-i, -i + 4, i, i + 4)));
    }
    p.setBrush(_present ? AppColors::accent() : RecordListColors::bubbleAbsentFill(dark));
    p.setPen(QPen(_present ? RecordListColors::bubblePresentBorder(dark) : RecordListColors::bubbleAbsentBorder(dark), 1.2));
    p.drawPath(path);

    QFont font = this->font();
    font.setPixelSize(_letter == QStringLiteral("★") ? 25 : 28);
    font.setWeight(QFont::ExtraBold);
    p.setFont(font);
    p.setPen(_present ? QColor(Qt::white) : RecordListColors::bubbleAbsentText(dark));
    p.drawText(box, Qt::AlignCenter, _letter);
}
