/*
 * Turns plain text into one rich-text paragraph, because the line height is given as a CSS style.
 * setParagraph keeps the source text beside the markup, so paragraph() returns what was passed in.
 */
#include "widgets/paragraph_label.h"

ParagraphLabel::ParagraphLabel(double lineHeight, QWidget* parent) : QLabel(parent), _lineHeight(lineHeight)
{
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    // Links in the escaped text are only text.
    setOpenExternalLinks(false);
}

ParagraphLabel::ParagraphLabel(const QString& text, double lineHeight, QWidget* parent)
    : ParagraphLabel(lineHeight, parent)
{
    setParagraph(text);
}

void ParagraphLabel::setParagraph(const QString& text)
{
    _text = text;
    setText(html(text, _lineHeight));
}

QString ParagraphLabel::html(const QString& text, double lineHeight)
{
    QString escaped = text.toHtmlEscaped();
    // Breaks go in after escaping, or the tags themselves would be escaped and shown as text.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // A line height of 1.45 becomes 145%. The number is filled in before the text is appended, so
    // a "%1" in the text stays as written.
    return QStringLiteral("<p style=\"line-height:%1%;margin:0\">").arg(qRound(lineHeight * 100)) + escaped
        + QStringLiteral("</p>");
}
