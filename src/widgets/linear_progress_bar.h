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
    // A segment that runs along the track while the amount of work is not known yet.
    void setIndeterminate(bool indeterminate);
    bool isIndeterminate() const { return _indeterminate; }
    double value() const { return _fraction; }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    double _fraction = 0;
    bool _indeterminate = false;
    double _phase = 0;
    int _timer = 0;
    QColor _color;
};
