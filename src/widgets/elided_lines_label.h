#pragma once

#include <QLabel>
#include <QTextOption>

class QTextLayout;

// A wrapped label of at most a few lines (two unless told) whose last line ends in an
// ellipsis when the text needs more, so a long reason never pushes its row apart. When to
// use: free text of a list row (a request's reason, an audit entry). The text is shown as
// written, never as markup; the full text stays available as fullText() and as the tooltip.
class ElidedLinesLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLinesLabel(int maxLines = 2, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return _fullText; }
    int maxLines() const { return _maxLines; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // `layout` holds the text (its line breaks as line separators) in the label's font, wrapped
    // by `wrap`; not laid out yet.
    void setUpLayout(QTextLayout& layout, QTextOption::WrapMode wrap) const;
    // The lines shown at a text width: the wrapped text, its last kept line elided.
    QStringList shownLines(int width, bool* cut = nullptr) const;
    void refresh();

    QString _fullText;
    int _maxLines;
};
