#include "core/services/platform/qt_app_lifecycle.h"
#include "widgets/window_lifecycle_binder.h"

#include <QTest>

class WindowLifecycleBinderTest : public QObject
{
    Q_OBJECT
private slots:
    // The root view sits inside the host's top-level window, which may get its native
    // window only when first shown.
    void bindsTopLevelWindowOnFirstShow()
    {
        QtAppLifecycle lifecycle;
        QWidget top;
        auto* child = new QWidget(&top);
        new WindowLifecycleBinder(&lifecycle, child);
        QVERIFY(!lifecycle.window());
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QCOMPARE(lifecycle.window(), top.windowHandle());
        top.showMinimized();
        QTRY_COMPARE(lifecycle.currentState(), std::optional(AppLifecycle::State::hidden));
    }
};

QTEST_MAIN(WindowLifecycleBinderTest)
#include "window_lifecycle_binder_test.moc"
