#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class QWidget;

// Runs work that can wait once a widget has been painted for the first time: just after that
// frame, so the window shows before it. A widget that paints nothing by the fallback delay (a
// window started minimised, a screen never shown) runs it then. The work runs once, never
// after the widget is gone.
//
//   FirstPaintHook::install(this, [this] { checkForUpdates(); });
class FirstPaintHook : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultFallback{2000};

    static FirstPaintHook* install(QWidget* widget, std::function<void()> work,
                                   std::chrono::milliseconds fallback = defaultFallback);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstPaintHook(QWidget* widget, std::function<void()> work, std::chrono::milliseconds fallback);
    void run();

    QWidget* _widget;
    std::function<void()> _work;
    QTimer _fallback;
};
