#pragma once

#include <QLabel>

// A one-line label that cuts its text with an ellipsis at its current width, so a long
// title never runs past its box. When to use: titles, account names and values shown on one
// line in cards and rows. The text is shown as written, never as markup. The full text stays
// available as fullText() and as the tooltip.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return _fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // `resized`: called from the resize event, the width known.
    void refresh(bool resized = false);

    QString _fullText;
};
