#pragma once

#include <QLabel>

// Wrapped body text with a line height (a share of the font's size), set from plain text:
// the text is escaped, line breaks kept, so a message can never turn into markup. When to
// use: paragraphs of notices, documents and explanations; short single texts stay QLabel.
class ParagraphLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ParagraphLabel(double lineHeight = 1.45, QWidget* parent = nullptr);
    ParagraphLabel(const QString& text, double lineHeight, QWidget* parent = nullptr);

    void setParagraph(const QString& text);
    const QString& paragraph() const { return _text; }

    // The markup ParagraphLabel shows for `text`.
    static QString html(const QString& text, double lineHeight);

private:
    QString _text;
    double _lineHeight;
};
