/*
 * Paints the live code of a record and turns taps and keys into requests. Each clock tick reaches
 * onTick, which works out the countdown and the code, stores them and asks for a repaint of the
 * whole strip or of the ring alone; paintEvent then draws from those stored values. Reveal and
 * copy marks belong to the RecordViewState, so the strip only emits signals and redraws when that
 * state reports a change. The state is used without a null check and must outlive the strip, while
 * the ticker may be null or go away.
 */
#include "features/records/totp_code_strip.h"

#include "core/localization/app_localizations.h"
#include "core/services/platform/totp_clock_ticker.h"
#include "core/utils/codes/totp_code.h"
#include "features/records/record_view_state.h"
#include "features/records/totp_code_format.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/copy_mark_button.h"
#include "widgets/painted_text_probe.h"
#include "widgets/retranslate_hook.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

namespace {
// The sizes of one style. metricsFor fills it by position, so the order of the fields must match
// its lists: the card is 54 high with corner radius 12, a ring of 28 with stroke 1.4, a separator
// of 26 and text sizes 16 and 18.
struct Metrics
{
    int height;
    double radius;
    int ring;
    double stroke;
    int separatorHeight;
    double maskedSize;
    double codeSize;
};

Metrics metricsFor(TotpCodeStrip::Style style)
{
    if (style == TotpCodeStrip::Style::card)
        return {54, 12, 28, 1.4, 26, 16, 18};
    return {64, 14, 36, 3.2, 32, 18, 22};
}

// Shared by ringRect and paintEvent, so the box that is repainted stays around the ring that is
// drawn.
constexpr int ringLeft = 12;
} // namespace

TotpCodeStrip::TotpCodeStrip(Style style, TotpClockTicker* ticker, RecordViewState* state, QWidget* parent)
    : QWidget(parent), _style(style), _ticker(ticker), _state(state), _copyButton(new CopyMarkButton(this))
{
    setObjectName(QStringLiteral("totp_code_box"));
    setFixedHeight(metricsFor(style).height);
    setCursor(Qt::PointingHandCursor);
    // A stop of its own, so the code can be revealed without a pointer; a click does not take
    // the focus from where it is.
    setFocusPolicy(Qt::TabFocus);
    _copyButton->setObjectName(QStringLiteral("copy_code_button"));
    _copyButton->setTrailingRadius(metricsFor(style).radius);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch pushes the button to the right edge. Everything to its left is painted by hand,
    // so clicks there arrive at the strip itself.
    row->addStretch(1);
    row->addWidget(_copyButton);
    // _code is read at the moment of the click, so the plain code is sent even while the strip
    // shows asterisks.
    connect(_copyButton, &QAbstractButton::clicked, this, [this] { emit copyRequested(_code); });
    // Without a ticker the code is worked out only when setRecord is called, from the system
    // clock.
    if (_ticker)
        connect(_ticker, &TotpClockTicker::valueChanged, this, &TotpCodeStrip::onTick);
    // The signal does not say whether the reveal or a copy mark changed, so both are brought up to
    // date.
    connect(_state, &RecordViewState::changed, this, [this] {
        syncCopyButton();
        update();
    });
    RetranslateHook::install(this);
}

void TotpCodeStrip::setRecord(const TotpRecord& record)
{
    _record = record;
    // Works out the code at once instead of waiting for the next tick. The full repaint after it
    // is still needed, since onTick asks for none when the code and the second are unchanged.
    onTick();
    update();
}

void TotpCodeStrip::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _caption = texts.dynamicCode();
    _tapHint = texts.tapToView();
    _copyButton->setTexts(texts.copy(), texts.copied());
    update();
}

void TotpCodeStrip::onTick()
{
    // One time is used for both countdown and code, so the two belong to the same step.
    const QDateTime now = _ticker ? _ticker->value() : QDateTime::currentDateTimeUtc();
    const TotpCountdown next = TotpCountdown::at(_record.period(), totpMilliseconds(now));
    const QString code = _state->codeCache().resolve(_record, now);
    const bool codeChanged = code != _code;
    // The counter is compared as well because the seconds alone can stay equal across steps: with
    // a period of 1 they are 1 on every tick.
    const bool secondChanged =
        next.remainingSeconds != _countdown.remainingSeconds || next.counter != _countdown.counter;
    // Stored only now, as the comparisons above need the old values.
    _countdown = next;
    _code = code;
    syncCopyButton();
    if (codeChanged) {
        // A new code redraws the whole strip, ring included, so the ring-only update below is
        // skipped.
        _ringProgress = next.fraction;
        update();
        return;
    }
    // The ring steps with the seconds, as the ticker does: the box around it alone is redrawn.
    if (secondChanged) {
        _ringProgress = next.fraction;
        update(ringRect());
    }
}

// For the card, 54 high with a ring of 28, this gives x 11, y 12 and a size of 30 by 30.
QRect TotpCodeStrip::ringRect() const
{
    const int ring = metricsFor(_style).ring;
    // One pixel around for the antialiased edge of the stroke.
    return QRect(ringLeft - 1, (height() - ring) / 2 - 1, ring + 2, ring + 2);
}

void TotpCodeStrip::syncCopyButton()
{
    _copyButton->setCopied(_state->isMarked(RecordViewState::Mark::code));
}

QString TotpCodeStrip::shownCode() const
{
    // The number of asterisks comes from the record's digits, not from the length of the code.
    if (!_state->isRevealed())
        return TotpCodeFormat::masked(_record.digits());
    return _style == Style::card ? TotpCodeFormat::forCard(_code) : TotpCodeFormat::forPanel(_code);
}

QString TotpCodeStrip::codeKey() const
{
    return _state->isRevealed() ? _code : QStringLiteral("masked");
}

QString TotpCodeStrip::ringKey() const
{
    return QStringLiteral("circle_progress_") + QString::number(_record.id()) + QLatin1Char('_')
           + QString::number(_countdown.counter);
}

QColor TotpCodeStrip::ringColor() const
{
    if (_style == Style::panel && _countdown.remainingSeconds <= 5)
        return AppColors::of(this, AppColorRole::PanelUrgent);
    return AppColors::accent();
}

double TotpCodeStrip::numberPixelSize() const
{
    return _style == Style::card ? TotpCountdown::cardNumberPixelSize(_countdown.remainingSeconds) : 12;
}

void TotpCodeStrip::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that was pressed even if the pointer has left it. The
    // position check makes dragging off the strip cancel the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit revealToggleRequested();
}

void TotpCodeStrip::keyPressEvent(QKeyEvent* event)
{
    const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // The number pad's Enter carries the keypad modifier, so that one is ignored. With Ctrl, Alt
    // or Shift held the key goes on to the base class.
    if (press && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        emit revealToggleRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TotpCodeStrip::paintEvent(QPaintEvent* event)
{
    const Metrics m = metricsFor(_style);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(palette());

    // A tick repaints the ring's box alone, which lies inside the flat part of the strip.
    const bool ringOnly = ringRect().contains(event->rect());
    if (ringOnly) {
        // The old ring and number must be covered first, because the track is translucent and
        // would be drawn over them.
        painter.fillRect(event->rect(), AppColors::color(AppColorRole::CodeStrip, dark));
    } else {
        QPainterPath box;
        // The inset is half the 1.1 pen width, so the border's outer edge meets the widget's edge
        // and is not clipped.
        box.addRoundedRect(QRectF(rect()).adjusted(0.55, 0.55, -0.55, -0.55), m.radius, m.radius);
        painter.fillPath(box, AppColors::color(AppColorRole::CodeStrip, dark));
        painter.setPen(QPen(AppColors::color(AppColorRole::CodeStripBorder, dark), 1.1));
        painter.drawPath(box);
    }

    // Ring and the seconds left.
    const QRectF ringBox(ringLeft, (height() - m.ring) / 2.0, m.ring, m.ring);
    // Half a stroke further in than the box: the card's radius is (28 - 1.4) / 2 = 13.3, and the
    // stroke ends at 14.
    const double radius = (m.ring - m.stroke) / 2;
    const QRectF circle(ringBox.center().x() - radius, ringBox.center().y() - radius, 2 * radius, 2 * radius);
    QColor track = AppColors::accent();
    track.setAlphaF(dark ? 0.20 : 0.15);
    painter.setPen(QPen(track, m.stroke));
    painter.drawEllipse(circle);
    const QColor arcColor = ringColor();
    const TotpRingArc arc = TotpRingArc::forProgress(_ringProgress);
    if (arc.kind == TotpRingArc::Kind::fullCircle) {
        painter.setPen(QPen(arcColor, m.stroke));
        painter.drawEllipse(circle);
    } else if (arc.kind == TotpRingArc::Kind::arc) {
        // With a quarter left, start 180 and sweep 90 become -2880 and -1440: from nine o'clock
        // clockwise to twelve.
        painter.setPen(QPen(arcColor, m.stroke, Qt::SolidLine, Qt::RoundCap));
        // Qt's angles run counter-clockwise in 1/16 degree; screen angles run clockwise.
        painter.drawArc(circle, int(-arc.startDegrees * 16), int(-arc.sweepDegrees * 16));
    }
    const QString seconds = QString::number(_countdown.remainingSeconds);
    QFont numberFont = AppFonts::ui(numberPixelSize(), QFont::Bold);
    painter.setFont(numberFont);
    // The panel's number keeps the text colour until the last five seconds, while the card's
    // always matches its arc.
    const QColor numberColor = _style == Style::panel && _countdown.remainingSeconds > 5
                                   ? palette().color(QPalette::WindowText)
                                   : arcColor;
    painter.setPen(numberColor);
    painter.drawText(ringBox, Qt::AlignCenter, seconds);
    PaintedTextProbe::report(this, seconds, ringBox, numberFont);
    if (ringOnly)
        return;

    // Caption over the code.
    const double textLeft = ringBox.right() + 12;
    // Leaves out the copy button, the 1 pixel separator and a gap of 8. The separator's x further
    // down uses the same sum, so change both together.
    const double textRight = width() - CopyMarkButton::buttonWidth - 1 - 8;
    const QFont captionFont = AppFonts::ui(11.5, QFont::DemiBold);
    const QFontMetricsF captionMetrics(captionFont);
    const QString hint = _state->isRevealed() ? QString() : _tapHint;
    const QFont hintFont = AppFonts::ui(10.5);
    const bool revealed = _state->isRevealed();
    QFont codeFont = revealed ? AppFonts::mono(m.codeSize, QFont::ExtraBold) : AppFonts::ui(m.maskedSize, QFont::ExtraBold);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, revealed ? 2 : 3);
    const QFontMetricsF codeMetrics(codeFont);
    // Caption, a gap of 2 and the code are centred as one block, measured anew because the masked
    // and revealed fonts differ.
    const double blockHeight = captionMetrics.height() + 2 + codeMetrics.height();
    const double top = (height() - blockHeight) / 2;
    const QRectF captionBox(textLeft, top, captionMetrics.horizontalAdvance(_caption) + 1, captionMetrics.height());
    painter.setFont(captionFont);
    painter.setPen(AppColors::of(this, AppColorRole::MutedText));
    painter.drawText(captionBox, Qt::AlignLeft | Qt::AlignVCenter, _caption);
    PaintedTextProbe::report(this, _caption, captionBox, captionFont);
    if (!hint.isEmpty()) {
        // On a narrow strip the width would turn negative; it stops at 0.
        const QRectF hintBox(captionBox.right() + 4, top, qMax(0.0, textRight - captionBox.right() - 4),
                             captionMetrics.height());
        painter.setFont(hintFont);
        painter.drawText(hintBox, Qt::AlignLeft | Qt::AlignVCenter, hint);
        PaintedTextProbe::report(this, hint, hintBox, hintFont);
    }
    const QRectF codeBox(textLeft, top + captionMetrics.height() + 2, qMax(0.0, textRight - textLeft),
                         codeMetrics.height());
    const QString shown = shownCode();
    painter.setFont(codeFont);
    painter.setPen(revealed ? AppColors::accent() : palette().color(QPalette::WindowText));
    painter.drawText(codeBox, Qt::AlignLeft | Qt::AlignVCenter, shown);
    PaintedTextProbe::report(this, shown, codeBox, codeFont);

    // The separator before the copy button.
    const double x = width() - CopyMarkButton::buttonWidth - 1;
    painter.fillRect(QRectF(x, (height() - m.separatorHeight) / 2.0, 1, m.separatorHeight),
                     AppColors::of(this, AppColorRole::Divider));
}
