#include "widgets/idle_page_warmer.h"

#include "support/event_loop_drain.h"
#include "support/fake_timer_queue.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
// A page shaped like the app's: a bar, then a resizable scroll area of wrapped texts in
// nested layouts, whose heights depend on the width the page is given.
QWidget* buildPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("page"));
    auto* column = new QVBoxLayout(page);
    auto* bar = new QLabel(QStringLiteral("Settings"));
    bar->setObjectName(QStringLiteral("bar"));
    column->addWidget(bar);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scroll"));
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("content"));
    auto* rows = new QVBoxLayout(content);
    for (int i = 0; i < 12; ++i) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("row%1").arg(i));
        auto* line = new QHBoxLayout(row);
        auto* text = new QLabel(QStringLiteral("A setting whose explanation wraps onto more lines when the window "
                                               "is narrow, number %1")
                                    .arg(i));
        text->setObjectName(QStringLiteral("text%1").arg(i));
        text->setWordWrap(true);
        line->addWidget(text, 1);
        line->addWidget(new QLabel(QStringLiteral("On")));
        rows->addWidget(row);
    }
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    return page;
}

QList<QPair<QString, QRect>> geometries(QWidget* page)
{
    QList<QPair<QString, QRect>> all{{page->objectName(), page->geometry()}};
    for (QWidget* part : page->findChildren<QWidget*>()) {
        if (!part->objectName().isEmpty())
            all.append({part->objectName(), part->geometry()});
    }
    return all;
}

// A navigator-like stack whose first page is the home, and the warmer's builds counted. Its
// timers run on a fake clock and its busy probe says what `busy` says.
struct Window
{
    QStackedWidget stack;
    QWidget* home = new QWidget;
    int builds = 0;
    QPointer<QWidget> page;
    FakeTimerQueue timers;
    bool busy = false;

    explicit Window(QSize size)
    {
        stack.addWidget(home);
        stack.resize(size);
    }

    IdlePageWarmerOptions options(std::chrono::milliseconds quiet)
    {
        return {.quiet = quiet, .timers = timers.factory(), .isLoopBusy = [this] { return busy; }};
    }

    IdlePageWarmer* warm(std::chrono::milliseconds quiet)
    {
        return IdlePageWarmer::install(
            home,
            [this] {
                ++builds;
                page = buildPage(&stack);
                return page.data();
            },
            options(quiet));
    }

    // Shows the window and waits for the home's first frame; the warmer then waits for quiet.
    bool showAndPaint()
    {
        stack.show();
        if (!QTest::qWaitForWindowExposed(&stack))
            return false;
        // The first-paint hook asks for the turn after the frame in place of its fallback.
        if (!QTest::qWaitFor([this] { return timers.untilNext() == 0ms; }))
            return false;
        timers.advance(0ms);
        return true;
    }

    // Opens the page as the navigator does; its geometries once shown (none if it did not show).
    QList<QPair<QString, QRect>> open(QWidget* shown)
    {
        stack.addWidget(shown);
        stack.setCurrentWidget(shown);
        if (!QTest::qWaitFor([shown] { return shown->isVisible(); }))
            return {};
        EventLoopDrain::run();
        return geometries(shown);
    }
};
} // namespace

class IdlePageWarmerTest : public QObject
{
    Q_OBJECT

private slots:
    // Once the home has painted and is left alone, the page is built once, hidden, and laid out
    // exactly as showing it lays it out, at both a wide and a narrow window.
    void readiesThePageAsShowingItWould()
    {
        for (const QSize size : {QSize(960, 680), QSize(300, 760)}) {
            Window window(size);
            auto* warmer = window.warm(20ms);
            QSignalSpy warmed(warmer, &IdlePageWarmer::warmed);
            EventLoopDrain::run();
            QCOMPARE(window.builds, 0);
            QVERIFY(window.showAndPaint());
            window.timers.advance(19ms);
            QCOMPARE(window.builds, 0);
            // Quiet: each step asks for a turn of its own, and each comes at once.
            window.timers.advance(1ms);
            QCOMPARE(warmed.count(), 1);
            QCOMPARE(window.builds, 1);
            QPointer<QWidget> page = window.page;
            QVERIFY(page && !page->isVisible());
            QVERIFY(page->testAttribute(Qt::WA_WState_Polished));
            QCOMPARE(page->size(), window.home->size());
            const auto laidOut = geometries(page);
            QVERIFY(page->findChild<QWidget*>(QStringLiteral("content"))->width() > size.width() / 2);

            QCOMPARE(window.open(page), laidOut);
        }
    }

    // Laid out hidden, in one step of its own, a page has the geometry showing gives it.
    void layingOutHiddenPlacesAsShowingWould()
    {
        Window window(QSize(420, 600));
        window.stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.stack));
        QWidget* page = buildPage(&window.stack);
        page->resize(window.home->size());
        IdlePageWarmer::layOutHidden(page);
        const auto laidOut = geometries(page);
        QCOMPARE(window.open(page), laidOut);
    }

    // Keys and clicks put every step off; nothing is built while the user is at work.
    void inputPutsItOff()
    {
        Window window(QSize(600, 400));
        window.warm(500ms);
        QVERIFY(window.showAndPaint());
        for (int i = 0; i < 8; ++i) {
            window.timers.advance(450ms);
            if (i % 2)
                QTest::keyClick(window.home, Qt::Key_A);
            else
                QTest::mouseClick(window.home, Qt::LeftButton);
        }
        QCOMPARE(window.builds, 0);
        window.timers.advance(499ms);
        QCOMPARE(window.builds, 0);
        window.timers.advance(1ms);
        QCOMPARE(window.builds, 1);
    }

    // A loop busy with work in slices (as an import runs) puts each step off, input or none.
    void aBusyLoopPutsItOff()
    {
        Window window(QSize(600, 400));
        window.warm(20ms);
        window.busy = true;
        QVERIFY(window.showAndPaint());
        window.timers.advance(400ms);
        QCOMPARE(window.builds, 0);
        QCOMPARE(window.timers.pendingDelays(), std::vector<std::chrono::milliseconds>{20ms});
        window.busy = false;
        window.timers.advance(20ms);
        QCOMPARE(window.builds, 1);
    }

    // A window put away waits: nothing is built under it and nothing wakes, and the page stays
    // hidden when the window shows again.
    void aHiddenWindowWaits()
    {
        Window window(QSize(600, 400));
        window.warm(20ms);
        QVERIFY(window.showAndPaint());
        window.stack.hide();
        window.timers.advance(150ms);
        QCOMPARE(window.builds, 0);
        QCOMPARE(window.timers.pendingCount(), 0);
        window.stack.show();
        window.timers.advance(20ms);
        QCOMPARE(window.builds, 1);
        window.stack.hide();
        window.stack.show();
        EventLoopDrain::run();
        QVERIFY(window.page && !window.page->isVisible());
        QVERIFY(window.home->isVisible());
    }

    // A page opened before it was ready is left as it is; nothing built ends it; either way the
    // warmer is gone.
    void aPageOpenedMeanwhileOrNoneBuiltEndsIt()
    {
        for (const bool build : {true, false}) {
            Window window(QSize(600, 400));
            QPointer<QWidget> page;
            QPointer<IdlePageWarmer> warmer = IdlePageWarmer::install(
                window.home,
                [&]() -> QWidget* {
                    if (!build)
                        return nullptr;
                    page = buildPage(&window.stack);
                    // The user opens it at once.
                    window.stack.addWidget(page);
                    window.stack.setCurrentWidget(page);
                    return page.data();
                },
                window.options(10ms));
            QSignalSpy warmed(warmer.data(), &IdlePageWarmer::warmed);
            QVERIFY(window.showAndPaint());
            window.timers.advance(10ms);
            EventLoopDrain::run();
            QVERIFY(!warmer);
            QCOMPARE(warmed.count(), 0);
            QCOMPARE(page.isNull(), !build);
            QCOMPARE(window.timers.pendingCount(), 0);
        }
    }
};

QTEST_MAIN(IdlePageWarmerTest)
#include "idle_page_warmer_test.moc"
