#pragma once

#include <QMargins>
#include <QScrollArea>

// One child in a vertical scroll area: centred both ways when it is short, scrolling when it
// is long, surrounded by the base insets and at most `maxContentWidth` wide.
class CenteredScrollBody : public QScrollArea
{
    Q_OBJECT
public:
    CenteredScrollBody(double maxContentWidth, QMargins baseInsets, QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // Whether the child takes all the width there is, up to its maximum, instead of the width
    // its content asks: a form whose controls change their texts (a countdown) keeps its width.
    void setFillsWidth(bool fills);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitChildWidth();

    QWidget* _child;
    QMargins _insets;
    bool _fillsWidth = false;
};
