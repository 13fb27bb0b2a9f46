#pragma once

#include <QLabel>

// A label that always shows its text as written. A plain QLabel guesses: a text that looks
// like markup ("<b>PIN</b>") is drawn bold, a link becomes clickable. When to use: every
// label that carries record data, imported names, file names, search queries or anything
// else a user or another app typed; for one line that may be long use ElidedLabel, for
// paragraphs ParagraphLabel (both plain as well).
class PlainLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PlainLabel(QWidget* parent = nullptr);
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr);
};
