#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

class QWidget;

// How an IdlePageWarmer waits; tests hand in fake timers and a probe of their own.
struct IdlePageWarmerOptions
{
    using TimerFactory = std::function<std::unique_ptr<QObject>(std::chrono::milliseconds, std::function<void()>)>;

    // How long no input must come before a step.
    std::chrono::milliseconds quiet{700};
    // Empty: OneShotTimer::start.
    TimerFactory timers;
    // Asked when a turn the warmer asked the event loop for has come: whether the loop is too
    // busy for a step. Empty: the turn came more than a few milliseconds late.
    std::function<bool()> isLoopBusy;
};

// Readies a page the user is likely to open next while the window is idle, so that its first
// opening costs what a later one does: once the anchor has been painted and no key, click or
// wheel has come for `quiet`, it builds the page (hidden, inside the anchor's navigator), then
// styles it, lays it out at the size pages get there and paints it once off screen, one step
// per quiet turn of the event loop. Input meanwhile puts the next step off by `quiet` again;
// so does a loop too busy to answer a zero timer at once (work in slices, such as an import).
// A page opened, shown or gone meanwhile ends it; a builder that returns null builds nothing.
// While the anchor's window is hidden it waits. Its timers and its busy probe are the options'.
//
//   IdlePageWarmer::install(home, [] { return buildSettingsIfNone(); });
class IdlePageWarmer : public QObject
{
    Q_OBJECT
public:
    static IdlePageWarmer* install(QWidget* anchor, std::function<QWidget*()> build,
                                   IdlePageWarmerOptions options = {});

    // Sends a hidden widget's pending resize events and activates its layouts, parents first,
    // as showing it would, so that it shows at that size without laying out again.
    static void layOutHidden(QWidget* widget);

signals:
    // The page is built, styled, laid out and painted once.
    void warmed(QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IdlePageWarmer(QWidget* anchor, std::function<QWidget*()> build, IdlePageWarmerOptions options);
    void start();
    void waitQuiet();
    void askForTurn();
    void arm(std::chrono::milliseconds delay);
    void step();
    void finish();
    QSize pageSize() const;

    QWidget* _anchor;
    std::function<QWidget*()> _build;
    std::chrono::milliseconds _quiet;
    IdlePageWarmerOptions::TimerFactory _timers;
    std::unique_ptr<QObject> _timer;
    std::function<bool()> _isLoopBusy;
    // How late a zero timer may come for the loop to count as idle.
    static constexpr qint64 busyLoopMs = 6;
    QElapsedTimer _probe;
    bool _probing = false;
    QPointer<QWidget> _page;
    int _done = 0;
};
