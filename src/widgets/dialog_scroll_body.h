#pragma once

#include <QScrollArea>

// The scrolling body of a dialog card: as tall as its content asks (a plain scroll area
// caps its wish at a few hundred pixels), so the dialog is only as high as it needs, and it
// scrolls when the window is lower than that. When to use: the body of a dialog whose
// content may not fit a short window.
//
//   auto* scroll = new DialogScrollBody(content);
//   card->body()->addWidget(scroll, 1);
class DialogScrollBody : public QScrollArea
{
    Q_OBJECT
public:
    explicit DialogScrollBody(QWidget* content, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    // The content's new wish reaches the dialog, so it grows or shrinks with it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitScrollBar();
};
