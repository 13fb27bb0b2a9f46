#pragma once

#include <QAbstractButton>

class QHBoxLayout;

// A flat clickable area that holds other widgets (an icon, a caption and a value): the
// pointing-hand cursor, a faint overlay while hovered or pressed, and signals for a click, a
// long press and a secondary (right) click. When to use: rows, headers and action cards whose
// whole surface is one tap target; a labelled push button is an AppButton.
class TapArea : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TapArea(QWidget* parent = nullptr);

    // The row the content goes in.
    QHBoxLayout* row() const { return _row; }
    // Rounded corners of the overlay: all four, or the top two only.
    void setCornerRadius(double radius, bool topOnly = false);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int longPressMs = 500;

signals:
    void longPressed();
    void secondaryClicked(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QHBoxLayout* _row;
    double _radius = 0;
    bool _topOnly = false;
    bool _hovered = false;
    bool _longPressFired = false;
    int _longPressTimer = 0;
    void timerEvent(QTimerEvent* event) override;
};
