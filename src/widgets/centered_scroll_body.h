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

private:
    QWidget* _child;
};
