/*
 * Places a title label in a row and paints a small accent bar beside it. The bar is drawn from the
 * label's current geometry, so it follows the label wherever the layout puts it.
 */
#include "widgets/section_header.h"

#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

SectionHeader::SectionHeader(QWidget* parent) : QWidget(parent), _label(new QLabel)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 4, 8);
    _label->setTextFormat(Qt::PlainText);
    _label->setFont(AppFonts::ui(13, QFont::Bold));
    row->addWidget(_label, 1);
}

void SectionHeader::setText(const QString& text)
{
    _label->setText(text);
}

QString SectionHeader::text() const
{
    return _label->text();
}

void SectionHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::of(this, AppColorRole::Accent));
    const QRect text = _label->geometry();
    const double height = 14;
    // The bar covers x 4 to 8, within the row's left margin of 14. QRect::center() rounds down,
    // hence the extra 0.5: a label at y 0 and 17 high has center 8, and the bar runs from 1.5 to
    // 15.5.
    painter.drawRoundedRect(QRectF(4, text.center().y() - height / 2 + 0.5, 4, height), 2, 2);
}
