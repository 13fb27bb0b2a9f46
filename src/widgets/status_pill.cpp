/*
 * Shows a tinted pill holding a text and either a painted dot or a spinner. setState() stores the
 * colour role and switches the row's children; paintEvent() then draws the fill, the border and
 * the dot from that stored state. The label draws its own text, so its palette has to be refreshed
 * separately, both on a new state and on a theme change.
 */
#include "widgets/status_pill.h"

#include "widgets/app_fonts.h"
#include "widgets/busy_spinner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

StatusPill::StatusPill(QWidget* parent)
    : QWidget(parent), _dot(new QWidget), _spinner(new BusySpinner(10)), _label(new QLabel)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 10, 3);
    row->setSpacing(6);
    // Only reserves room in the row: this plain widget draws nothing, and paintEvent() paints the
    // dot at its geometry.
    _dot->setFixedSize(7, 7);
    _dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_dot, 0, Qt::AlignVCenter);
    row->addWidget(_spinner, 0, Qt::AlignVCenter);
    _spinner->hide();
    _label->setTextFormat(Qt::PlainText);
    _label->setFont(AppFonts::ui(11.5, QFont::DemiBold));
    row->addWidget(_label);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusPill::setState(const QString& text, AppColorRole color, bool busy)
{
    _label->setText(text);
    _color = color;
    _busy = busy;
    _showsDot = !busy && !text.startsWith(QChar(0x25CF));
    // Hiding a widget takes it out of the row, so the text closes up when neither dot nor spinner
    // is shown.
    _dot->setVisible(_showsDot);
    _spinner->setVisible(busy);
    _spinner->setColorRole(color);
    refreshColor();
    update();
}

void StatusPill::setFramed(bool framed)
{
    _framed = framed;
    update();
}

QString StatusPill::text() const
{
    return _label->text();
}

void StatusPill::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // refreshColor() sets the palette of the label, not of the pill, so it does not lead back
    // here.
    if (event->type() == QEvent::PaletteChange)
        refreshColor();
}

void StatusPill::refreshColor()
{
    QPalette pal = _label->palette();
    pal.setColor(QPalette::WindowText, AppColors::of(this, _color));
    _label->setPalette(pal);
}

void StatusPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = AppColors::of(this, _color);
    tint.setAlphaF(!_framed ? 0.12 : AppColors::isDark(palette()) ? 0.18 : 0.10);
    painter.setBrush(tint);
    if (_framed) {
        QColor border = AppColors::of(this, _color);
        border.setAlphaF(0.25);
        painter.setPen(QPen(border, 1));
    } else {
        painter.setPen(Qt::NoPen);
    }
    // The half-pixel inset keeps the 1 px border inside the widget and on whole pixels. A pill 22
    // high gives a box of 21 and a radius of 10.5, so the ends are half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(Qt::NoPen);
    if (_showsDot) {
        painter.setBrush(AppColors::of(this, _color));
        painter.drawEllipse(QRectF(_dot->geometry()));
    }
}
