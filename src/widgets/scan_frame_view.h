#pragma once

#include <QPainterPath>
#include <QWidget>

// The square a QR code is aimed into: a rounded accent outline with an L-shaped mark in each
// corner. Its side is set by the page (fixed size); it draws nothing else.
class ScanFrameView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cornerBox = 22;
    static constexpr double cornerStroke = 4;

    explicit ScanFrameView(QWidget* parent = nullptr);

    // The open path of one corner mark inside a cornerBox-sized box at the origin.
    static QPainterPath cornerPath(bool top, bool left);

protected:
    void paintEvent(QPaintEvent* event) override;
};
