/*
 * Paints a code as two groups of boxed signs and fades their colours when the copied state
 * changes. setCode is the way in: it stores the code, starts the fade and asks for a new layout or
 * a repaint as needed. naturalSize and paintEvent both split the code with
 * TotpCodeFormat::fullscreenHalves and take their measures from boxSizeFor, so their arithmetic
 * must stay in step or the row is no longer centred and scaled correctly.
 */
#include "features/records/totp_digit_boxes.h"

#include "features/records/totp_code_format.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/painted_text_probe.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int boxGap = 6;
constexpr int dividerWidth = 10;
constexpr int dividerMargin = 8;
} // namespace

namespace {
// Blends linearly channel by channel, alpha included: t = 0 gives `from`, t = 1 gives `to`, and a
// channel going from 0.2 to 0.8 is 0.5 halfway.
QColor mix(const QColor& from, const QColor& to, double t)
{
    auto channel = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(channel(from.redF(), to.redF())), float(channel(from.greenF(), to.greenF())),
                            float(channel(from.blueF(), to.blueF())), float(channel(from.alphaF(), to.alphaF())));
}
} // namespace

TotpDigitBoxes::TotpDigitBoxes(QWidget* parent) : QWidget(parent), _fade(new QVariantAnimation(this))
{
    _fade->setDuration(200);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _greenness = value.toDouble();
        update();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

TotpDigitBoxes::BoxSize TotpDigitBoxes::boxSizeFor(qsizetype length)
{
    if (length <= 6)
        return {42, 62, 32};
    if (length <= 8)
        return {34, 52, 26};
    return {28, 44, 20};
}

void TotpDigitBoxes::setCode(const QString& code, bool copied)
{
    // A caller may pass the same code on every clock tick; unchanged input costs no repaint and
    // doesn't restart the fade.
    if (code == _code && copied == _copied)
        return;
    const bool resized = code.size() != _code.size();
    _code = code;
    if (copied != _copied) {
        _fade->stop();
        // Starts from the colour now on screen, so a change of state in the middle of a fade turns
        // back without a jump.
        _fade->setStartValue(_greenness);
        _fade->setEndValue(copied ? 1.0 : 0.0);
        _fade->start();
    }
    _copied = copied;
    // Box measures depend on the number of signs and not on which signs they are, so a new code of
    // equal length keeps its geometry.
    if (resized)
        updateGeometry();
    update();
}

qsizetype TotpDigitBoxes::firstHalfLength() const
{
    return TotpCodeFormat::fullscreenHalves(_code).first.size();
}

QSize TotpDigitBoxes::naturalSize() const
{
    const auto [first, second] = TotpCodeFormat::fullscreenHalves(_code);
    const qsizetype count = first.size() + second.size();
    const BoxSize box = boxSizeFor(count);
    // Two filled groups have two gaps fewer than signs. Six signs split in two groups give 6 * 42
    // + 4 * 6 + 10 + 2 * 8 = 302. An empty code still gives 26, so paintEvent never divides by
    // zero. The 4 added to the height leaves 2 above and below the boxes.
    const int width = int(count) * box.width + int(qMax<qsizetype>(0, count - 2)) * boxGap + dividerWidth
                      + 2 * dividerMargin;
    return QSize(width, box.height + 4);
}

QSize TotpDigitBoxes::sizeHint() const
{
    return naturalSize();
}

QSize TotpDigitBoxes::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the row below its natural size; paintEvent then scales it
    // down.
    return QSize(0, naturalSize().height());
}

void TotpDigitBoxes::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(palette());
    const QSize natural = naturalSize();
    // Scaled down to fit, never up.
    const double scale = qMin(1.0, double(width()) / double(natural.width()));
    // Translating before scaling keeps the centring offset in widget pixels. At 151 wide a natural
    // width of 302 gives scale 0.5 and no side offset; at 602 the scale stays 1 and the offset is
    // 150.
    painter.translate((width() - natural.width() * scale) / 2, (height() - natural.height() * scale) / 2);
    painter.scale(scale, scale);

    const auto [first, second] = TotpCodeFormat::fullscreenHalves(_code);
    const BoxSize box = boxSizeFor(first.size() + second.size());
    QFont font = AppFonts::mono(box.glyph, QFont::Black);
    painter.setFont(font);
    const QColor border = mix(AppColors::color(AppColorRole::DigitBoxBorder, dark),
                              AppColors::color(AppColorRole::DigitBoxCopiedBorder, dark), _greenness);
    const QColor fill = mix(AppColors::color(AppColorRole::DigitBoxFill, dark),
                            AppColors::color(AppColorRole::DigitBoxCopiedFill, dark), _greenness);
    const QColor glyph = mix(AppColors::color(AppColorRole::DigitText, dark), AppColors::color(AppColorRole::Success, dark),
                             _greenness);
    double x = 0;
    auto drawGroup = [&](const QString& signs) {
        for (qsizetype i = 0; i < signs.size(); ++i) {
            const QRectF cell(x, 2, box.width, box.height);
            QPainterPath path;
            // Insetting by half the 1.4 pen width keeps the whole outline inside the cell.
            path.addRoundedRect(cell.adjusted(0.7, 0.7, -0.7, -0.7), 12, 12);
            painter.fillPath(path, fill);
            painter.setPen(QPen(border, 1.4));
            painter.drawPath(path);
            painter.setPen(glyph);
            painter.drawText(cell, Qt::AlignCenter, QString(signs[i]));
            // The last sign of a group adds no gap, since the divider's margin follows it. For 3 +
            // 3 signs x runs 138, 146, 164 and ends at 302, the width from naturalSize.
            x += box.width + (i + 1 < signs.size() ? boxGap : 0);
        }
    };
    drawGroup(first);
    x += dividerMargin;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(x, 2 + (box.height - 3.5) / 2, dividerWidth, 3.5), 2, 2);
    painter.fillPath(bar, mix(AppColors::color(AppColorRole::FaintGlyph, dark),
                              AppColors::color(AppColorRole::DigitDividerCopied, dark), _greenness));
    x += dividerWidth + dividerMargin;
    drawGroup(second);
    PaintedTextProbe::report(this, first + second, QRectF(rect()), font);
}
