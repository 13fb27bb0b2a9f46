#include "core/utils/time_slice.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

// Long work in stretches: a stretch is due once its budget of wall time has run, and a pause
// hands the event loop a turn and starts the next stretch.
class TimeSliceTest : public QObject
{
    Q_OBJECT

private slots:
    // The budget is wall time, whatever the work did meanwhile; a pause starts a fresh stretch.
    void dueOnceTheBudgetHasRunAndFreshAfterAPause()
    {
        QVERIFY(TimeSlice(0ms).due());

        TimeSlice slice(250ms);
        QVERIFY(!slice.due());
        // The budget is the clock under test: polled, the wait ends as soon as it has run.
        QVERIFY(QTest::qWaitFor([&slice] { return slice.due(); }, 5000));
        QVERIFY(slice.due());
        QCoro::waitFor(slice.pause());
        QVERIFY(!slice.due());
    }

    // What the loop holds when the work pauses runs before the work goes on: posted events and
    // timers already due.
    void aPauseLetsTheEventLoopRun()
    {
        TimeSlice slice(1h);
        QObject context;
        QStringList ran;
        QMetaObject::invokeMethod(
            &context, [&ran] { ran << QStringLiteral("posted"); }, Qt::QueuedConnection);
        QTimer::singleShot(0, &context, [&ran] { ran << QStringLiteral("timer"); });
        auto pause = slice.pause();
        QVERIFY(ran.isEmpty());
        QCoro::waitFor(std::move(pause));
        QCOMPARE(ran, (QStringList{QStringLiteral("posted"), QStringLiteral("timer")}));
        QVERIFY(!slice.due());
    }
};

QTEST_GUILESS_MAIN(TimeSliceTest)
#include "time_slice_test.moc"
