#include "widgets/elided_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QtMath>
#include <QTextDocument>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == _fullText && !QLabel::text().isEmpty())
        return;
    _fullText = text;
    refresh();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height());
}

QSize ElidedLabel::sizeHint() const
{
    // Rounded up: a width rounded down elides the last character of the text it asked for.
    const int width = qCeil(QFontMetricsF(font()).horizontalAdvance(_fullText));
    return QSize(width + contentsMargins().left() + contentsMargins().right(), fontMetrics().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refresh(true);
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The width it asks for follows the font.
        refresh();
        updateGeometry();
    }
}

void ElidedLabel::refresh(bool resized)
{
    // A label not yet told the width it shows at (its resize event comes before it paints)
    // keeps the whole text: cutting it for a width about to change would lay it out for nothing.
    if (!resized && testAttribute(Qt::WA_PendingResizeEvent)) {
        QLabel::setText(_fullText);
        setToolTip(QString());
        return;
    }
    const QString shown = fontMetrics().elidedText(_fullText, Qt::ElideRight, qMax(0, contentsRect().width()));
    QLabel::setText(shown);
    // A tooltip guesses rich text as a label does: one that looks like markup is escaped.
    if (shown == _fullText)
        setToolTip(QString());
    else
        setToolTip(Qt::mightBeRichText(_fullText) ? Qt::convertFromPlainText(_fullText) : _fullText);
}
