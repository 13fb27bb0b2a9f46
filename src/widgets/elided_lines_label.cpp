#include "widgets/elided_lines_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <QtMath>

ElidedLinesLabel::ElidedLinesLabel(int maxLines, QWidget* parent) : QLabel(parent), _maxLines(qMax(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedLinesLabel::setFullText(const QString& text)
{
    if (text == _fullText && !QLabel::text().isEmpty())
        return;
    _fullText = text;
    refresh();
    updateGeometry();
}

void ElidedLinesLabel::setUpLayout(QTextLayout& layout, QTextOption::WrapMode wrap) const
{
    // Line breaks of the text are kept.
    QString text = _fullText;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(wrap);
    layout.setTextOption(option);
}

QStringList ElidedLinesLabel::shownLines(int width, bool* cut) const
{
    QStringList lines;
    if (cut)
        *cut = false;
    if (_fullText.isEmpty())
        return lines;
    width = qMax(1, width);
    // A word longer than the line breaks anywhere.
    QTextLayout layout;
    setUpLayout(layout, QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QString text = layout.text();
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == _maxLines - 1) {
            // The last line takes the rest of the text up to its next break, cut to fit; text
            // past a break is cut as well.
            QString rest = text.mid(line.textStart());
            const int lineBreak = rest.indexOf(QChar::LineSeparator);
            if (lineBreak >= 0)
                rest = rest.left(lineBreak) + QChar(0x2026);
            lines.append(fontMetrics().elidedText(rest, Qt::ElideRight, width));
            if (cut)
                *cut = lineBreak >= 0 || lines.last() != rest;
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int ElidedLinesLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int lines = qMax(1, int(shownLines(width - margins.left() - margins.right()).size()));
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize ElidedLinesLabel::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height());
}

QSize ElidedLinesLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Measured by the same text layout that wraps it (font metrics alone come out a pixel
    // short for some texts, which then wrap their last word), and rounded up.
    QTextLayout layout;
    setUpLayout(layout, QTextOption::NoWrap);
    layout.beginLayout();
    qreal natural = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(1e6);
        natural = qMax(natural, line.naturalTextWidth());
    }
    layout.endLayout();
    const int width = qCeil(natural) + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

void ElidedLinesLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedLinesLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        refresh();
        updateGeometry();
    }
}

void ElidedLinesLabel::refresh()
{
    bool cut = false;
    const QString shown = shownLines(contentsRect().width(), &cut).join(QLatin1Char('\n'));
    if (shown != QLabel::text())
        QLabel::setText(shown);
    // A tooltip guesses rich text as a label does: one that looks like markup is escaped.
    if (!cut)
        setToolTip(QString());
    else
        setToolTip(Qt::mightBeRichText(_fullText) ? Qt::convertFromPlainText(_fullText) : _fullText);
}
