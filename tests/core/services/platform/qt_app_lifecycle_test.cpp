/*
 * Checks how the state of a real QWindow is turned into app lifecycle states. Each test binds a
 * window to the lifecycle object, changes or destroys the window, and compares the current state
 * and the emitted changes. Window changes arrive as events, so most checks poll until the state is
 * reached.
 */
#include "core/services/platform/qt_app_lifecycle.h"
#include "support/event_loop_drain.h"

#include <QSignalSpy>
#include <QWindow>
#include <QSignalSpy>
#include <QTest>

class QtAppLifecycleTest : public QObject
{
    Q_OBJECT
private slots:
    void minimisedOrHiddenWindowIsHidden()
    {
        QtAppLifecycle lifecycle;
        QWindow window;
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        lifecycle.setWindow(&window);
        QVERIFY(!AppLifecycle::isBackground(*lifecycle.currentState()));

        // Created after the binding, so only changes caused by the steps below are counted: one
        // each for minimising, restoring and hiding.
        QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
        window.showMinimized();
        QTRY_COMPARE(lifecycle.currentState(), std::optional(AppLifecycle::State::hidden));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.last().at(0).value<AppLifecycle::State>(), AppLifecycle::State::hidden);

        window.showNormal();
        QTRY_VERIFY(!AppLifecycle::isBackground(*lifecycle.currentState()));
        QCOMPARE(spy.size(), 2);

        window.hide();
        QTRY_COMPARE(lifecycle.currentState(), std::optional(AppLifecycle::State::hidden));
        QCOMPARE(spy.size(), 3);
    }

    void firstShowOfABoundWindowIsNoTripToTheBackground()
    {
        QtAppLifecycle lifecycle;
        QWindow window;
        window.resize(200, 200);
        QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
        lifecycle.setWindow(&window); // bound before its first show, as the app's window is
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Lets events still queued after the exposure run, so that a late trip to the background
        // would be in the spy before the loop looks.
        EventLoopDrain::run();
        for (const QList<QVariant>& change : spy)
            QVERIFY(!AppLifecycle::isBackground(change.at(0).value<AppLifecycle::State>()));
        // Shows that the binding works after the quiet start: a real minimise is still reported.
        window.showMinimized();
        QTRY_COMPARE(lifecycle.currentState(), std::optional(AppLifecycle::State::hidden));
    }

    void destroyedWindowIsDetached()
    {
        QtAppLifecycle lifecycle;
        auto* window = new QWindow;
        window->show();
        lifecycle.setWindow(window);
        QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
        delete window;
        // Compared without polling: the state must be detached as soon as delete returns.
        QCOMPARE(lifecycle.currentState(), std::optional(AppLifecycle::State::detached));
        // Closing hides the window first; the last word is detached.
        QVERIFY(!spy.isEmpty());
        QCOMPARE(spy.last().at(0).value<AppLifecycle::State>(), AppLifecycle::State::detached);
    }
};

// QWindow needs a GUI application, which the guiless variant of this macro does not create.
QTEST_MAIN(QtAppLifecycleTest)
#include "qt_app_lifecycle_test.moc"
