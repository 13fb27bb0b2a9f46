/*
 * Shows toasts through the static AppToast calls in a real window and checks which one is current,
 * how long it stays, where it sits and who gets the clicks. init() builds a new window, overlay
 * host and page before each test; cleanup() takes them down again. Tests about time hand a
 * FakeTimerQueue factory to the toast, so its duration passes only through advance(). Fades and
 * deletions still need the event loop, hence the QTRY macros and EventLoopDrain. Toasts are held
 * in QPointers where a test must see that they were deleted.
 */
#include "core/localization/app_locale_state.h"
#include "support/event_loop_drain.h"
#include "widgets/app_colors.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_host.h"
#include "widgets/toast_widget.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "support/fake_timer_queue.h"
#include "support/ui_screenshot.h"

class AppToastTest : public QObject
{
    Q_OBJECT

private:
    // Owns the widget tree. The host and the page are watched through QPointers, which turn null
    // when the window takes them along.
    std::unique_ptr<QWidget> window;
    QPointer<OverlayHost> host;
    QPointer<QPushButton> page;
    int pageClicks = 0;

    // Searches the host's whole tree. A replaced toast can still exist until the event loop
    // deletes it, so hidden ones are left out.
    QList<ToastWidget*> visibleToasts() const
    {
        QList<ToastWidget*> result;
        for (ToastWidget* toast : host->findChildren<ToastWidget*>()) {
            if (toast->isVisible())
                result << toast;
        }
        return result;
    }

private slots:
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        auto* layout = new QVBoxLayout(window.get());
        // Without margins the host fills the whole window, so the placement test can measure
        // against its edges.
        layout->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost(window.get());
        layout->addWidget(host);
        // The page is one big button, so any click that gets through is counted.
        page = new QPushButton(QStringLiteral("page"));
        pageClicks = 0;
        connect(page, &QPushButton::clicked, this, [this] { ++pageClicks; });
        host->setContent(page);
        window->show();
        // Mouse clicks go to the native window and several tests ask for visibility, so the window
        // has to be on screen first. A failure here skips the test itself.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The current toast is reached through static calls and not through the window, so it is
        // dismissed while its host still exists.
        AppToast::hide();
        window.reset();
        // The override is global and would carry over into the next test.
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void secondToastReplacesTheFirst()
    {
        FakeTimerQueue timers;
        AppToast::show(page, QStringLiteral("first"), {.durationMs = 150, .timers = timers.factory()});
        QPointer<ToastWidget> first = AppToast::current();
        QVERIFY(first);
        // No duration is passed, so the default of 2000 ms applies. The 600 ms advanced below are
        // past the first toast's 150 ms but well short of this.
        AppToast::show(page, QStringLiteral("second"), {.timers = timers.factory()});
        QPointer<ToastWidget> second = AppToast::current();
        QVERIFY(second && second != first);
        // Asked without running the event loop in between, so the first toast must be hidden at
        // once and not only after a fade.
        QCOMPARE(visibleToasts(), QList<ToastWidget*>{second.data()});
        QCOMPARE(second->findChild<QLabel*>(QStringLiteral("app_toast_message"))->text(), QStringLiteral("second"));
        // The first toast's timer would have ended by now; it must not touch the second.
        timers.advance(std::chrono::milliseconds(600));
        QTRY_VERIFY(!first);
        QCOMPARE(AppToast::current(), second.data());
        QVERIFY(second->isVisible());
    }

    void durationsAndIcons_data()
    {
        QTest::addColumn<int>("kind");
        // An empty optional stands for "no duration passed", which is different from any number,
        // and selects the default of the kind.
        QTest::addColumn<std::optional<int>>("passed");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QColor>("iconColor");
        const QColor accent = AppColors::accent();
        QTest::newRow("show") << 0 << std::optional<int>() << 2000 << accent;
        QTest::newRow("show with duration") << 0 << std::optional<int>(4500) << 4500 << accent;
        QTest::newRow("success") << 1 << std::optional<int>() << 2500 << AppColors::success();
        // The 9000 passed must have no effect: success keeps its 2500.
        QTest::newRow("success ignores a duration") << 1 << std::optional<int>(9000) << 2500 << AppColors::success();
        QTest::newRow("info") << 2 << std::optional<int>() << 2000 << accent;
        QTest::newRow("info with duration") << 2 << std::optional<int>(5000) << 5000 << accent;
        QTest::newRow("error") << 3 << std::optional<int>() << 3000 << AppColors::error();
        QTest::newRow("error with duration") << 3 << std::optional<int>(4000) << 4000 << AppColors::error();
        QTest::newRow("warning") << 4 << std::optional<int>() << 3000 << AppColors::warning();
    }

    void durationsAndIcons()
    {
        QFETCH(int, kind);
        QFETCH(std::optional<int>, passed);
        QFETCH(int, expected);
        QFETCH(QColor, iconColor);
        // Only the plain show() is given an icon. The other kinds have to bring their own, as an
        // icon is expected for every row.
        const ToastOptions options{.durationMs = passed, .icon = kind == 0 ? std::optional(AppIcon::Key) : std::nullopt};
        switch (kind) {
        case 0: AppToast::show(page, QStringLiteral("m"), options); break;
        case 1: AppToast::showSuccess(page, QStringLiteral("m"), options); break;
        case 2: AppToast::showInfo(page, QStringLiteral("m"), options); break;
        case 3: AppToast::showError(page, QStringLiteral("m"), options); break;
        // Called without options, so a row of this kind must leave "passed" empty.
        default: AppToast::showWarning(page, QStringLiteral("m")); break;
        }
        QVERIFY(AppToast::current());
        // The duration is read from the toast instead of being waited for, which keeps the rows
        // fast.
        QCOMPARE(AppToast::current()->durationMs(), expected);
        QCOMPARE(AppToast::current()->iconColor(), iconColor);
        QVERIFY(AppToast::current()->findChild<QWidget*>(QStringLiteral("app_toast_icon")));
    }

    void toastLeavesAfterItsDurationPlusExit()
    {
        FakeTimerQueue timers;
        AppToast::show(page, QStringLiteral("short"), {.durationMs = 400, .timers = timers.factory()});
        QPointer<ToastWidget> toast = AppToast::current();
        // Exactly one timer is pending, with the duration alone; the exit is not added to it.
        QCOMPARE(timers.pendingDelays(), std::vector{std::chrono::milliseconds(400)});
        // Tests the boundary: 399 ms leave the toast up, and 1 ms more makes the full 400.
        timers.advance(std::chrono::milliseconds(399));
        QVERIFY(toast && toast->isVisible());
        timers.advance(std::chrono::milliseconds(1));
        // The exit runs in real time and not on the fake queue, so its end is awaited for up to 2
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!toast, 2000);
        QCOMPARE(AppToast::current(), nullptr);
    }

    void actionRemovesTheToastBeforeItRuns()
    {
        int calls = 0;
        bool toastGoneWhenCalled = false;
        AppToast::show(page, QStringLiteral("Record deleted"),
                       {.actionLabel = QStringLiteral("Undo"), .onAction = [&] {
                            ++calls;
                            // Recorded inside the callback, because after the click the toast is
                            // gone whichever came first. An action that shows a toast of its own
                            // depends on this order.
                            toastGoneWhenCalled = AppToast::current() == nullptr && visibleToasts().isEmpty();
                        }});
        auto* action = AppToast::current()->findChild<QPushButton*>(QStringLiteral("app_toast_action"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Undo"));
        // Waits for the entrance to finish, so the click meets a toast that is fully shown.
        QTRY_COMPARE(AppToast::current()->opacity(), 1.0);
        // Sent to the window and not to the button, so Qt itself has to find the widget under the
        // point, as with a real click.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, action->mapTo(window.get(), action->rect().center()));
        QCOMPARE(calls, 1);
        QVERIFY(toastGoneWhenCalled);
        QCOMPARE(pageClicks, 0);
    }

    void toastWithoutActionLetsClicksThrough()
    {
        // A label without an action shows no action at all.
        AppToast::show(page, QStringLiteral("Copied"), {.actionLabel = QStringLiteral("Undo")});
        ToastWidget* toast = AppToast::current();
        QVERIFY(!toast->hasAction());
        QVERIFY(!toast->findChild<QPushButton*>(QStringLiteral("app_toast_action")));
        QTRY_COMPARE(toast->opacity(), 1.0);
        // Aimed at the middle of the pill, where a toast that took mouse events would keep the
        // click from the page.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, toast->mapTo(window.get(), toast->pillRect().center()));
        QCOMPARE(pageClicks, 1);
        // The click reaches the page and leaves the toast as it was.
        QCOMPARE(AppToast::current(), toast);
    }

    void placementAndWrapping()
    {
        AppToast::showSuccess(page, QStringLiteral("Saved"));
        ToastWidget* toast = AppToast::current();
        QTRY_COMPARE(toast->opacity(), 1.0);
        // pillRect() is in the toast's own coordinates, so its corner is mapped to the host before
        // it is compared.
        QRect pill(toast->mapTo(host, toast->pillRect().topLeft()), toast->pillRect().size());
        // QRect::bottom() is the last row inside, one less than top plus height, hence the + 1. In
        // a host 600 px high the pill ends at 536.
        QCOMPARE(pill.bottom() + 1, host->height() - 64);
        // Whole pixel centres can be off by one when a width is odd or even.
        QVERIFY(qAbs(pill.center().x() - host->width() / 2) <= 1);
        QVERIFY(pill.width() < 300);
        saveUiScreenshot(window.get(), QStringLiteral("toast_success"));

        const QString longText = QStringLiteral("A very long message that goes on and on ").repeated(6);
        AppToast::showError(page, longText, {.actionLabel = QStringLiteral("Retry"), .onAction = [] {}});
        toast = AppToast::current();
        QTRY_COMPARE(toast->opacity(), 1.0);
        // The text would need far more than this, so the pill stops at its widest and wraps; the
        // height check below shows the extra lines.
        QCOMPARE(toast->pillRect().width(), 560);
        QVERIFY(toast->pillRect().height() > 60);
        QCOMPARE(toast->pillRect().bottom() + 1 + toast->y(), host->height() - 64);
        saveUiScreenshot(window.get(), QStringLiteral("toast_long"));

        // On a narrow window the pill keeps 20 px from each side.
        window->resize(360, 700);
        // 360 less 20 on each side is 320, now below the 560 limit. The wait lets the resize reach
        // the toast already on screen.
        QTRY_COMPARE(toast->pillRect().width(), 320);

        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        AppToast::showWarning(page, QStringLiteral("已复制验证码"));
        QTRY_COMPARE(AppToast::current()->opacity(), 1.0);
        saveUiScreenshot(window.get(), QStringLiteral("toast_zh"));
    }

    // A notice that must not be missed has no time: it stays until its close button (reached by
    // Tab, or Escape on it) or a click closes it. An ordinary toast shown meanwhile takes its
    // place for its own time, then the notice comes back; once closed it never comes back.
    void aNoticeStaysUntilDismissed_data()
    {
        QTest::addColumn<QString>("close");
        QTest::newRow("close button clicked") << QStringLiteral("click");
        QTest::newRow("Tab to the close button, Space") << QStringLiteral("space");
        QTest::newRow("Tab to the close button, Escape") << QStringLiteral("escape");
    }
    void aNoticeStaysUntilDismissed()
    {
        QFETCH(QString, close);
        FakeTimerQueue timers;
        // Gives Tab a known starting point for the keyboard rows.
        page->setFocus();
        AppToast::show(
            page, QStringLiteral("Not confirmed"),
            {.durationMs = 400, .icon = AppIcon::WarningTriangle, .timers = timers.factory(), .untilDismissed = true});
        QPointer<ToastWidget> notice = AppToast::current();
        QVERIFY(notice && notice->staysUntilDismissed());
        // A duration of 400 was passed as well, yet no timer may be started: untilDismissed wins
        // over it.
        QVERIFY(timers.pendingDelays().empty());
        timers.advance(std::chrono::minutes(10));
        EventLoopDrain::run();
        QCOMPARE(AppToast::current(), notice.data());
        QVERIFY(notice->isVisible());

        AppToast::show(page, QStringLiteral("Copied"), {.durationMs = 400, .timers = timers.factory()});
        QPointer<ToastWidget> copied = AppToast::current();
        // The notice is hidden while the ordinary toast is up; they are never seen together.
        QCOMPARE(visibleToasts(), QList<ToastWidget*>{copied.data()});
        timers.advance(std::chrono::milliseconds(400));
        QTRY_VERIFY_WITH_TIMEOUT(!copied, 2000);
        QVERIFY(AppToast::current());
        // Compared by message and not by pointer, so the notice may return as a new widget. The
        // close button is looked up only afterwards for the same reason.
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Not confirmed"));
        QVERIFY(AppToast::current()->staysUntilDismissed());
        QTRY_COMPARE(AppToast::current()->opacity(), 1.0);

        auto* button = AppToast::current()->findChild<QPushButton*>(QStringLiteral("app_toast_close"));
        QVERIFY(button);
        QVERIFY(!button->accessibleName().isEmpty());
        if (close == QLatin1String("click")) {
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                              button->mapTo(window.get(), button->rect().center()));
            QCOMPARE(pageClicks, 0);
        } else {
            // Sent to the page, which holds the focus: a single Tab must lead to the close button.
            QTest::keyClick(page, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), button);
            QTest::keyClick(button, close == QLatin1String("space") ? Qt::Key_Space : Qt::Key_Escape);
        }
        QTRY_COMPARE(AppToast::current(), nullptr);
        QVERIFY(visibleToasts().isEmpty());
        // A second short toast runs its course, since its end is what brought the notice back
        // before.
        AppToast::show(page, QStringLiteral("Saved"), {.durationMs = 400, .timers = timers.factory()});
        timers.advance(std::chrono::milliseconds(400));
        QTRY_COMPARE(AppToast::current(), nullptr);
        // Gives a late return the chance to happen before the last check.
        EventLoopDrain::run();
        QCOMPARE(AppToast::current(), nullptr);
    }

    void toastLivesInTheRootOverlay()
    {
        auto* dialogBody = new QWidget;
        auto* inner = new OverlayHost;
        auto* innerPage = new QWidget;
        inner->setContent(innerPage);
        auto* dialogLayout = new QVBoxLayout(dialogBody);
        dialogLayout->addWidget(inner);
        // The dialog body holds an overlay host of its own, so the toast shown from its page has
        // two hosts to choose from.
        OverlayLayer* layer = host->push(dialogBody);
        AppToast::showSuccess(innerPage, QStringLiteral("Saved"));
        QPointer<ToastWidget> toast = AppToast::current();
        // The outermost host must be the parent. In the inner one the toast would be deleted along
        // with the dialog when the layer finishes.
        QCOMPARE(toast->parentWidget(), host.data());
        layer->finish();
        EventLoopDrain::run();
        QVERIFY(toast && toast->isVisible());
    }

    void noOverlayShowsNothing()
    {
        // Has no overlay host above it, so there is nowhere to put a toast. A null widget must end
        // the same way, without a crash.
        QWidget lonely;
        AppToast::show(&lonely, QStringLiteral("nowhere"));
        QCOMPARE(AppToast::current(), nullptr);
        AppToast::show(nullptr, QStringLiteral("nowhere"));
        QCOMPARE(AppToast::current(), nullptr);
    }
};

QTEST_MAIN(AppToastTest)
#include "app_toast_test.moc"
