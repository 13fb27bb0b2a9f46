#pragma once

#include <QColor>
#include <QWidget>

// A thin rounded progress bar: the share left in a colour over a faint track of the same
// colour. When to use: countdowns and other bars that change colour with their state.
class LinearProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit LinearProgressBar(int height = 5, QWidget* parent = nullptr);

    void setValue(double fraction, const QColor& color);
    double value() const { return _fraction; }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _fraction = 0;
    QColor _color;
};
