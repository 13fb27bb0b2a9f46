/*
 * Sets the plain format in both constructors, before any text, so no text is ever examined for
 * markup.
 */
#include "widgets/plain_label.h"

PlainLabel::PlainLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}
