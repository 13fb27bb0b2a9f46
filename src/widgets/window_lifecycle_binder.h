#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QtAppLifecycle;

// Hands the native window of a widget's top-level window to the lifecycle adapter, also
// when that window is created only later (at its first show).
class WindowLifecycleBinder : public QObject
{
    Q_OBJECT
public:
    WindowLifecycleBinder(QtAppLifecycle* lifecycle, QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bind();

    QPointer<QtAppLifecycle> _lifecycle;
    QPointer<QWidget> _topLevel;
};
