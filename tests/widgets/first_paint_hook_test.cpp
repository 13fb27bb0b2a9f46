#include "widgets/first_paint_hook.h"

#include "support/event_loop_drain.h"
#include "support/fake_timer_queue.h"

#include <QPaintEvent>
#include <QPointer>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Notes, at each of its paints, how often the work had run by then.
class PaintedWidget : public QWidget
{
public:
    int* runs = nullptr;
    QList<int> runsAtPaint;

protected:
    void paintEvent(QPaintEvent*) override { runsAtPaint.append(*runs); }
};
} // namespace

class FirstPaintHookTest : public QObject
{
    Q_OBJECT

private slots:
    // The work waits for the first frame (whatever the event loop held before it), then runs
    // once in the turn after it, however often the widget paints again.
    void runsOnceJustAfterTheFirstPaint()
    {
        int runs = 0;
        FakeTimerQueue timers;
        PaintedWidget widget;
        widget.runs = &runs;
        widget.resize(200, 100);
        FirstPaintHook::install(
            &widget, [&runs] { ++runs; }, 60s, timers.factory());
        EventLoopDrain::run();
        QCOMPARE(runs, 0);
        widget.show();
        // The frame, painted: the fallback gives way to the turn after it.
        QVERIFY(QTest::qWaitFor([&timers] { return timers.untilNext() == 0ms; }));
        QCOMPARE(timers.pendingCount(), 1);
        QCOMPARE(widget.runsAtPaint.value(0, -1), 0);
        QCOMPARE(runs, 0);
        timers.advance(0ms);
        QCOMPARE(runs, 1);
        widget.update();
        QTRY_VERIFY(widget.runsAtPaint.size() >= 2);
        EventLoopDrain::run();
        QCOMPARE(runs, 1);
        QCOMPARE(timers.pendingCount(), 0);
    }

    // A widget that never paints runs the work after the fallback delay; a widget gone first
    // runs nothing.
    void fallbackAndAWidgetGone()
    {
        int runs = 0;
        FakeTimerQueue timers;
        QWidget hidden;
        FirstPaintHook::install(
            &hidden, [&runs] { ++runs; }, 10ms, timers.factory());
        timers.advance(9ms);
        QCOMPARE(runs, 0);
        timers.advance(1ms);
        QCOMPARE(runs, 1);

        auto* gone = new QWidget;
        FirstPaintHook::install(
            gone, [&runs] { ++runs; }, 10ms, timers.factory());
        delete gone;
        QCOMPARE(timers.pendingCount(), 0);
        timers.advance(10ms);
        EventLoopDrain::run();
        QCOMPARE(runs, 1);
    }
};

QTEST_MAIN(FirstPaintHookTest)
#include "first_paint_hook_test.moc"
