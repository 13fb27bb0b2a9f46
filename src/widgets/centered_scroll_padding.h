#pragma once

#include <QMargins>
#include <QWidget>

// Holds one scrollable child over the whole width it gets and tells it the insets that keep
// its content in a centred column at most `maxContentWidth` wide, so scrolling and the
// scroll bar work anywhere across the width. The insets are recomputed on every resize.
class CenteredScrollPadding : public QWidget
{
    Q_OBJECT
public:
    CenteredScrollPadding(double maxContentWidth, QMargins baseInsets, QWidget* parent = nullptr);

    // The scrollable child (owned); it fills this widget.
    void setChild(QWidget* child);
    QWidget* child() const { return _child; }

    double maxContentWidth() const { return _maxContentWidth; }
    QMargins baseInsets() const { return _baseInsets; }
    QMargins resolvedInsets() const { return _resolved; }

    // The base insets with half of (available - maximum) added left and right when the
    // available width is larger.
    static QMargins resolve(const QMargins& base, double maxContentWidth, double availableWidth);

signals:
    void insetsChanged(const QMargins& insets);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    double _maxContentWidth;
    QMargins _baseInsets;
    QMargins _resolved;
    QWidget* _child = nullptr;
};
