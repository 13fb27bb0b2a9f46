#include "support/event_loop_drain.h"
#include "widgets/app_navigator.h"

#include <QPointer>
#include <QTest>

// The page stack: pages closed are deleted, unless kept to be shown again.
class AppNavigatorTest : public QObject
{
    Q_OBJECT

private slots:
    // A kept page leaves the stack hidden and alive (closed by pop or by popToRoot), comes
    // back as it was, and goes with the first page it belonged to.
    void aKeptPageComesBackUntilANewFirstPage()
    {
        AppNavigator navigator;
        navigator.resize(400, 300);
        navigator.setRoot(new QWidget);
        navigator.show();
        QPointer<QWidget> kept(new QWidget);
        AppNavigator::keepWhenClosed(kept);
        navigator.push(kept);
        QVERIFY(navigator.isOpen(kept));

        for (const bool toRoot : {false, true}) {
            if (toRoot)
                navigator.popToRoot();
            else
                QVERIFY(navigator.pop());
            EventLoopDrain::run();
            QVERIFY(kept);
            QVERIFY(!kept->isVisible());
            QVERIFY(!navigator.isOpen(kept));
            QCOMPARE(navigator.depth(), 1);
            QCOMPARE(AppNavigator::of(kept), &navigator);

            navigator.push(kept);
            QCOMPARE(navigator.top(), kept.data());
            QVERIFY(kept->isVisible());
            QCOMPARE(kept->size(), navigator.size());
        }

        QVERIFY(navigator.pop());
        navigator.setRoot(new QWidget);
        EventLoopDrain::run();
        QVERIFY(!kept);
    }

    // Unmarked again, a page is deleted when closed, as every other page.
    void aPageNoLongerKeptIsDeleted()
    {
        AppNavigator navigator;
        navigator.setRoot(new QWidget);
        QPointer<QWidget> page(new QWidget);
        QPointer<QWidget> plain(new QWidget);
        AppNavigator::keepWhenClosed(page);
        AppNavigator::keepWhenClosed(page, false);
        navigator.push(page);
        navigator.push(plain);
        navigator.popToRoot();
        EventLoopDrain::run();
        QVERIFY(!page);
        QVERIFY(!plain);
    }
};

QTEST_MAIN(AppNavigatorTest)
#include "app_navigator_test.moc"
