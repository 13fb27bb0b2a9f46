/*
 * Checks the ticker that publishes the current time once a second for the codes on screen. A fake
 * timer queue moves the timers by hand and a clock function supplies the readings, so no test with
 * the queue waits for real time. The timer runs only while the ticker is started, the app is in
 * the foreground and the app lock is open; the tests switch these conditions one by one and watch
 * the signal, the timer and the number of clock readings. The last tests check the delay to the
 * next tick.
 */
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/platform/totp_clock_ticker.h"
#include "core/utils/codes/totp_code.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_timer_queue.h"

#include <QSignalSpy>
#include <QTest>

using State = AppLifecycle::State;
using std::chrono::milliseconds;

namespace {
// The longest a tick waits: a second and the few milliseconds after it.
constexpr milliseconds interval(TotpClockTicker::intervalMs + TotpClockTicker::afterSecondMs);
}

class TotpClockTickerTest : public QObject
{
    Q_OBJECT
private:
    // Counts the clock readings. A ticker that still reads without publishing is caught by this
    // counter, not by the signal spy.
    int _reads = 0;
    std::unique_ptr<FakeTimerQueue> _queue;
    const QDateTime _base = QDateTime(QDate(2026, 3, 1), QTime(9, 0));

    // Every reading is one millisecond later, so every publication is a change.
    TotpClockTicker::Clock clock()
    {
        return [this] { return _base.addMSecs(++_reads); };
    }

private slots:
    void init()
    {
        _reads = 0;
        _queue = std::make_unique<FakeTimerQueue>();
    }

    void startInForegroundPublishesAndTicks()
    {
        FakeAppLifecycle lifecycle(State::resumed);
        TotpClockTicker ticker(clock(), &lifecycle, nullptr, _queue->factory());
        QSignalSpy spy(&ticker, &TotpClockTicker::valueChanged);
        // Building a ticker neither arms a timer nor registers with the lifecycle; both wait for
        // start.
        QVERIFY(!ticker.isTimerActive());
        QCOMPARE(lifecycle.observerCount(), 0);

        ticker.start();
        QCOMPARE(spy.size(), 1);
        QVERIFY(ticker.isTimerActive());
        QCOMPARE(lifecycle.observerCount(), 1);
        // Stops one millisecond short of the tick, so the next step shows that it fires exactly
        // when due.
        _queue->advance(_queue->untilNext() - milliseconds(1));
        QCOMPARE(spy.size(), 1);
        _queue->advance(milliseconds(1));
        QCOMPARE(spy.size(), 2);
        _queue->advance(_queue->untilNext());
        QCOMPARE(spy.size(), 3);
        // Each value is a fresh reading of the clock, not an accumulation of ticks.
        QCOMPARE(ticker.value(), _base.addMSecs(_reads));
    }

    void secondStartChangesNothing()
    {
        FakeAppLifecycle lifecycle(State::resumed);
        TotpClockTicker ticker(clock(), &lifecycle, nullptr, _queue->factory());
        ticker.start();
        QSignalSpy spy(&ticker, &TotpClockTicker::valueChanged);
        ticker.start();
        QCOMPARE(spy.size(), 0);
        QCOMPARE(lifecycle.observerCount(), 1);
        // A second timer would double the ticks, so exactly one may be pending.
        QCOMPARE(_queue->pendingCount(), 1);
    }

    void disposedTickerStaysSilent()
    {
        FakeAppLifecycle lifecycle(State::resumed);
        TotpClockTicker ticker(clock(), &lifecycle, nullptr, _queue->factory());
        ticker.start();
        QSignalSpy spy(&ticker, &TotpClockTicker::valueChanged);
        ticker.dispose();
        QVERIFY(!ticker.isTimerActive());
        QCOMPARE(lifecycle.observerCount(), 0);
        const int readsAtDispose = _reads;

        // Start after dispose must do nothing, unlike start after stop, which runs the ticker
        // again.
        ticker.start();
        lifecycle.setState(State::hidden);
        lifecycle.setState(State::resumed);
        // No wait is longer than 1005 ms, so 3015 ms would give a live timer room for three ticks.
        _queue->advance(3 * interval);
        QCOMPARE(_reads, readsAtDispose);
        QCOMPARE(spy.size(), 0);
        QVERIFY(!ticker.isTimerActive());
    }

    void lifecycleIgnoredWhenNotStarted()
    {
        FakeAppLifecycle lifecycle(State::resumed);
        TotpClockTicker ticker(clock(), &lifecycle, nullptr, _queue->factory());
        QSignalSpy spy(&ticker, &TotpClockTicker::valueChanged);
        lifecycle.setState(State::hidden);
        lifecycle.setState(State::resumed);
        QCOMPARE(spy.size(), 0);
        QVERIFY(!ticker.isTimerActive());

        ticker.start();
        ticker.stop();
        QCOMPARE(lifecycle.observerCount(), 0);
        // Drops the value published by start, so that the spy holds only what comes after stop.
        spy.clear();
        lifecycle.setState(State::hidden);
        // Inactive counts as foreground, so this is a return from the background, which must not
        // revive a stopped ticker.
        lifecycle.setState(State::inactive);
        QCOMPARE(spy.size(), 0);
        QVERIFY(!ticker.isTimerActive());
    }

    void foregroundWhileRunningChangesNothing()
    {
        FakeAppLifecycle lifecycle(State::resumed);
        TotpClockTicker ticker(clock(), &lifecycle, nullptr, _queue->factory());
        ticker.start();
        QSignalSpy spy(&ticker, &TotpClockTicker::valueChanged);
        // Both states count as foreground. Moving between them is no return from the background,
        // so it publishes nothing and adds no timer.
        lifecycle.setState(State::inactive);
        lifecycle.setState(State::resumed);
        QCOMPARE(spy.size(), 0);
        QCOMPARE(_queue->pendingCount(), 1);
    }

    void backgroundPausesAndForegroundResumesAtOnce_data()
    {
        QTest::addColumn<State>("background");
        QTest::addColumn<State>("foreground");
        // The rows cover the three background states and the two foreground states, as either
        // foreground state has to end the pause.
        QTest::newRow("hidden then inactive") << State::hidden << State::inactive;
        QTest::newRow("paused then resumed") << State::paused << State::resumed;
        QTest::newRow("detached then resumed") << State::detached << State::resumed;
    }

    void backgroundPausesAndForegroundResumesAtOnce()
    {
        QFETCH(State, background);
        QFETCH(State, foreground);
        FakeAppLifecycle lifecycle(State::resumed);
        TotpClockTicker ticker(clock(), &lifecycle, nullptr, _queue->factory());
        ticker.start();
        QSignalSpy spy(&ticker, &TotpClockTicker::valueChanged);

        lifecycle.setState(background);
        QVERIFY(!ticker.isTimerActive());
        QVERIFY(ticker.isPausedByLifecycle());
        // Taken after the pause, so a reading made by the change of state itself would not disturb
        // the comparison.
        const int readsWhilePaused = _reads;
        _queue->advance(3 * interval);
        QCOMPARE(_reads, readsWhilePaused);

        lifecycle.setState(foreground);
        // The new value comes with the change of state, before the queue moves: the time shown
        // went stale during the pause and must not wait for the next tick.
        QCOMPARE(spy.size(), 1);
        QVERIFY(ticker.isTimerActive());
        QVERIFY(!ticker.isPausedByLifecycle());
    }

    void startWhilePausedPublishesOnceWithoutTimer()
    {
        FakeAppLifecycle lifecycle(State::paused);
        TotpClockTicker ticker(clock(), &lifecycle, nullptr, _queue->factory());
        QSignalSpy spy(&ticker, &TotpClockTicker::valueChanged);
        ticker.start();
        // Start gives a current value even in the background; only the ticking waits for the
        // foreground.
        QCOMPARE(spy.size(), 1);
        QVERIFY(!ticker.isTimerActive());
        QVERIFY(ticker.isPausedByLifecycle());

        lifecycle.setState(State::resumed);
        QCOMPARE(spy.size(), 2);
        QVERIFY(ticker.isTimerActive());
    }

    void stopThenStartRegistersAgain()
    {
        FakeAppLifecycle lifecycle(State::resumed);
        TotpClockTicker ticker(clock(), &lifecycle, nullptr, _queue->factory());
        ticker.start();
        ticker.stop();
        QVERIFY(!ticker.isTimerActive());
        QCOMPARE(lifecycle.observerCount(), 0);
        ticker.start();
        QVERIFY(ticker.isTimerActive());
        QCOMPARE(lifecycle.observerCount(), 1);
        // An observer count of one does not prove that changes still arrive, so a real change is
        // sent as well.
        lifecycle.setState(State::hidden);
        QVERIFY(!ticker.isTimerActive());
    }

    void unreadableStateCountsAsForeground()
    {
        // With no value for the state the ticker cannot tell background from foreground, and it
        // must run rather than stand still.
        FakeAppLifecycle unreadable(std::nullopt);
        TotpClockTicker ticker(clock(), &unreadable, nullptr, _queue->factory());
        ticker.start();
        QVERIFY(ticker.isTimerActive());

        // No lifecycle at all: nothing to observe, the timer still runs.
        TotpClockTicker bare(clock(), nullptr, nullptr, _queue->factory());
        bare.start();
        QVERIFY(bare.isTimerActive());
    }

    void stopFromInsideATickIsSafe()
    {
        FakeAppLifecycle lifecycle(State::resumed);
        TotpClockTicker ticker(clock(), &lifecycle, nullptr, _queue->factory());
        ticker.start();
        int ticks = 0;
        connect(&ticker, &TotpClockTicker::valueChanged, this, [&] {
            ++ticks;
            // Disposes the ticker while it is still emitting. Once the handler returns, the tick
            // must not arm another timer.
            ticker.dispose();
        });
        _queue->advance(interval);
        QCOMPARE(ticks, 1);
        const int readsAtDispose = _reads;
        _queue->advance(3 * interval);
        QCOMPARE(ticks, 1);
        QCOMPARE(_reads, readsAtDispose);
    }

    void defaultTickerFollowsTheInstalledLifecycle()
    {
        FakeAppLifecycle lifecycle(State::hidden);
        // Built with the defaults and before the lifecycle is installed, so the ticker has to look
        // the instance up at start and not in its constructor.
        TotpClockTicker ticker;
        AppLifecycle::setInstance(&lifecycle);
        ticker.start();
        QVERIFY(!ticker.isTimerActive());
        lifecycle.setState(State::resumed);
        QVERIFY(ticker.isTimerActive());
        // The order matters: the ticker lets go of the lifecycle first, then the global pointer to
        // this local object is cleared.
        ticker.dispose();
        AppLifecycle::setInstance(nullptr);
    }

    void theAppLockRestsTheTickerUntilUnlocked()
    {
        FakeAppLifecycle lifecycle(State::resumed);
        TotpClockTicker ticker(clock(), &lifecycle, nullptr, _queue->factory());
        QSignalSpy spy(&ticker, &TotpClockTicker::valueChanged);
        // The lock state is one object for the whole process; the test ends unlocked so that the
        // tests after it can tick.
        AppLockState::instance().setLocked(true);
        ticker.start(); // started under the lock: one value, no ticks
        QCOMPARE(spy.size(), 1);
        QVERIFY(!ticker.isTimerActive());
        AppLockState::instance().setLocked(false);
        QCOMPARE(spy.size(), 2); // the right code at once
        QVERIFY(ticker.isTimerActive());
        AppLockState::instance().setLocked(true);
        QVERIFY(!ticker.isTimerActive());
        // Back from the background while still locked: still resting.
        lifecycle.setState(State::hidden);
        // Coming to the foreground ends only one of the two reasons to rest. The lock still holds,
        // so the timer stays off.
        lifecycle.setState(State::resumed);
        QVERIFY(!ticker.isTimerActive());
        AppLockState::instance().setLocked(false);
        QVERIFY(ticker.isTimerActive());
    }

    // Codes change only with the second: one tick a second, just after each whole second of
    // the clock, so the reading it publishes already lies in the new second (and a new period
    // shows its code at once), aligned again from each reading.
    void ticksComeJustAfterEachWholeSecond_data()
    {
        QTest::addColumn<int>("intoSecond");
        QTest::addColumn<int>("delay");
        // The delay is 1000 minus the milliseconds already passed, plus 5. Exactly on a second
        // gives 1005 and not 5, as that second's code is already shown; 250 gives 755 and 999
        // gives 6.
        QTest::newRow("on the second") << 0 << 1005;
        QTest::newRow("a quarter in") << 250 << 755;
        QTest::newRow("last millisecond") << 999 << 6;
    }
    void ticksComeJustAfterEachWholeSecond()
    {
        QFETCH(int, intoSecond);
        QFETCH(int, delay);
        // The last second of a 30-second period.
        QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'009'000 + intoSecond, Qt::UTC);
        FakeAppLifecycle lifecycle(State::resumed);
        TotpClockTicker ticker([&now] { return now; }, &lifecycle, nullptr, _queue->factory());
        ticker.start();
        // Comparing the whole list checks the delay and also that a single timer is pending.
        QCOMPARE(_queue->pendingDelays(), std::vector<milliseconds>{milliseconds(delay)});
        QCOMPARE(TotpClockTicker::msUntilNextTick(now), delay);
        // 1,700,000,009 leaves 29 when divided by 30, so one second of the period remains.
        QCOMPARE(remainingSecondsForPeriod(30, now), 1);
        const QDateTime tick = now.addMSecs(delay);
        QCOMPARE(tick.time().msec(), TotpClockTicker::afterSecondMs);
        // The tick falls at 1,700,000,010.005, five milliseconds into the new period, so the full
        // 30 seconds remain. A tick just before the boundary would still show the old code.
        QCOMPARE(remainingSecondsForPeriod(30, tick), 30);
    }

    // A tick that comes late, or a clock set back, does not carry over: the next one is aimed
    // at the next whole second of the new reading.
    void eachTickAimsAtTheNextWholeSecond()
    {
        QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'900, Qt::UTC);
        FakeAppLifecycle lifecycle(State::resumed);
        // The clock returns this local by reference, so the test sets the time by assigning it.
        // The queue moves timers only and does not change it.
        TotpClockTicker ticker([&now] { return now; }, &lifecycle, nullptr, _queue->factory());
        QSignalSpy spy(&ticker, &TotpClockTicker::valueChanged);
        ticker.start();
        // 900 ms into the second leaves 100, plus 5.
        QCOMPARE(_queue->pendingDelays(), std::vector<milliseconds>{milliseconds(105)});
        now = QDateTime::fromMSecsSinceEpoch(1'700'000'001'040, Qt::UTC); // came 35 ms late
        // The new time was set first because the tick reads the clock while the queue advances.
        _queue->advance(milliseconds(105));
        // The start publishes nothing new: the reading is the one the ticker was built with.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(ticker.value(), now);
        // Worked out from the new reading: 1000 minus 40, plus 5. The next tick is thus due at
        // 2.005 seconds, and the 35 ms of lateness are not passed on.
        QCOMPARE(_queue->pendingDelays(), std::vector<milliseconds>{milliseconds(965)});
    }
};

QTEST_GUILESS_MAIN(TotpClockTickerTest)
#include "totp_clock_ticker_test.moc"
