/*
 * Drives an OverlayHost in a real, exposed window with simulated keys and clicks, and checks how
 * layers open, close, hold the focus and hand a result to the task that opened them. init builds a
 * fresh window whose host carries a small page; the two counters show whether input got through to
 * that page. A test opens a layer, usually with show, closes it by button, key, click or direct
 * call, and reads the returned task through runUntilDone. The window owns the widgets, so
 * destroying it ends a test and, in some tests, is itself the event being checked.
 */
#include "support/event_loop_drain.h"
#include "widgets/overlay_host.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QTest>

namespace {

// A small dialog body: two fields and a button that closes the layer with the first field's text.
QWidget* makeForm(const QString& prefix)
{
    auto* form = new QWidget;
    form->setObjectName(prefix + QStringLiteral("_form"));
    auto* layout = new QVBoxLayout(form);
    auto* first = new QLineEdit(form);
    first->setObjectName(prefix + QStringLiteral("_first"));
    auto* second = new QLineEdit(form);
    second->setObjectName(prefix + QStringLiteral("_second"));
    auto* ok = new QPushButton(QStringLiteral("OK"), form);
    ok->setObjectName(prefix + QStringLiteral("_ok"));
    // pop is given the form, not a layer, so the form needs no knowledge of the layer that holds
    // it. The text is read at click time, and using form as the context object drops the
    // connection when the form is destroyed.
    QObject::connect(ok, &QPushButton::clicked, form, [form, first] { OverlayLayer::pop(form, first->text()); });
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(ok);
    return form;
}

// Placement callback that ignores the content widget and returns a fixed 200x150 rectangle. For an
// 800x600 area at the origin, center() is (399, 299), so the form starts at (299, 224). That
// leaves points such as (5, 5) on the scrim, which the click tests rely on.
QRect centred(const QRect& area, QWidget*)
{
    return QRect(area.center() - QPoint(100, 75), QSize(200, 150));
}

// Spins the event loop until the task is ready, then takes its result. The two optionals mean
// different things: an empty outer one is a timeout, while an empty inner one is a layer that
// finished without a value. Check the outer one before dereferencing it.
template <typename T>
std::optional<std::optional<T>> runUntilDone(QCoro::Task<std::optional<T>>& task, int timeoutMs = 2000)
{
    if (!QTest::qWaitFor([&] { return task.isReady(); }, timeoutMs))
        return std::nullopt;
    return QCoro::waitFor(task);
}

} // namespace

class OverlayHostTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window;
    // QPointers, because the window owns these widgets: they turn null when it is destroyed, which
    // the tests that reset the window check through host.
    QPointer<OverlayHost> host;
    QPointer<QLineEdit> pageField;
    QPointer<QPushButton> pageButton;
    // Both counters are reset in init and rise only when a click or Ctrl+K really reaches the
    // page.
    int pageClicks = 0;
    int pageShortcuts = 0;

private slots:
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost(window.get());
        layout->addWidget(host);
        auto* page = new QWidget;
        auto* pageLayout = new QVBoxLayout(page);
        pageField = new QLineEdit(page);
        pageField->setObjectName(QStringLiteral("page_field"));
        pageButton = new QPushButton(QStringLiteral("Page"), page);
        pageButton->setObjectName(QStringLiteral("page_button"));
        pageLayout->addWidget(pageField);
        pageLayout->addWidget(pageButton);
        pageClicks = 0;
        pageShortcuts = 0;
        connect(pageButton, &QPushButton::clicked, this, [this] { ++pageClicks; });
        // The shortcut belongs to the page, so an open layer has to silence it even though it
        // lives in the same window.
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), page);
        connect(shortcut, &QShortcut::activated, this, [this] { ++pageShortcuts; });
        host->setContent(page);
        window->show();
        // Window-level clicks and focus need an exposed window, so the wait comes before the focus
        // is set.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        // Gives the page a known focus owner, the one a closing layer has to restore.
        pageField->setFocus();
    }

    // Also runs after a test that has already reset the window; resetting an empty pointer does
    // nothing.
    void cleanup() { window.reset(); }

    void showCompletesWithThePoppedValue()
    {
        auto task = host->show<QString>(makeForm(QStringLiteral("a")), {.placement = centred});
        auto* first = window->findChild<QLineEdit*>(QStringLiteral("a_first"));
        QVERIFY(first);
        // Polled, since the focus may arrive only after the event loop has run. Typing comes after
        // it.
        QTRY_VERIFY(first->hasFocus());
        QTest::keyClicks(first, QStringLiteral("hello"));
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("a_ok")), Qt::LeftButton);
        auto result = runUntilDone(task);
        QVERIFY(result.has_value());
        QCOMPARE(*result, std::optional<QString>(QStringLiteral("hello")));
        QVERIFY(!host->hasLayers());
        // Focus goes back to where it was before the layer opened.
        QTRY_VERIFY(pageField->hasFocus());
    }

    void escapeClosesOnlyTheTopLayer()
    {
        auto lower = host->show<QString>(makeForm(QStringLiteral("low")), {.placement = centred});
        auto upper = host->show<QString>(makeForm(QStringLiteral("up")), {.placement = centred});
        auto* upperFirst = window->findChild<QLineEdit*>(QStringLiteral("up_first"));
        QTRY_VERIFY(upperFirst->hasFocus());

        // Sent to whichever widget has the focus, as a real key press would be, so the test also
        // depends on the upper layer holding the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        auto upperResult = runUntilDone(upper);
        QVERIFY(upperResult.has_value());
        // The outer optional is set because the task finished; the inner one is empty because
        // Escape supplies no value.
        QVERIFY(!upperResult->has_value());
        QCOMPARE(host->layers().size(), 1);
        QVERIFY(!lower.isReady());
        // The remaining layer gets the focus back.
        QTRY_VERIFY(window->findChild<QLineEdit*>(QStringLiteral("low_first"))->hasFocus());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        auto lowerResult = runUntilDone(lower);
        QVERIFY(lowerResult.has_value() && !lowerResult->has_value());
        QVERIFY(!host->hasLayers());
    }

    void escapeAndScrimFollowTheLayerRules()
    {
        auto task = host->show<int>(makeForm(QStringLiteral("a")),
                                    {.barrierDismissible = false, .escapeDismissible = false, .placement = centred});
        QTRY_VERIFY(window->findChild<QLineEdit*>(QStringLiteral("a_first"))->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Clicks through the window at a point inside the page button's left edge, which lies
        // outside the centred form. The scrim has to absorb it without closing the layer.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, pageButton->mapTo(window.get(), QPoint(5, 5)));
        // Lets queued work run before the negative checks; otherwise the task could look
        // unfinished merely because its completion had not been processed yet.
        EventLoopDrain::run();
        QVERIFY(!task.isReady());
        QCOMPARE(pageClicks, 0);

        // A close guard decides for itself.
        QList<OverlayDismissReason> asked;
        // With a handler set, Escape and scrim clicks are reported to it even though both dismiss
        // options are false, and the layer stays open until finish is called. The handler captures
        // asked by reference, so the layer must not call it after this test returns.
        host->topLayer()->setDismissHandler([&](OverlayDismissReason reason) { asked << reason; });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::mouseClick(host->topLayer(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(asked, (QList<OverlayDismissReason>{OverlayDismissReason::Escape, OverlayDismissReason::Barrier}));
        QVERIFY(!task.isReady());
        host->topLayer()->finish(42);
        auto result = runUntilDone(task);
        QVERIFY(result.has_value());
        QCOMPARE(*result, std::optional<int>(42));
    }

    void scrimClickDismissesAndNeverReachesThePage()
    {
        auto task = host->show<int>(makeForm(QStringLiteral("a")), {.placement = centred});
        // Through the window, so the click lands on whatever is drawn on top there.
        const QPoint onPageButton = pageButton->mapTo(window.get(), pageButton->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onPageButton);
        auto result = runUntilDone(task);
        QVERIFY(result.has_value() && !result->has_value());
        QCOMPARE(pageClicks, 0);
    }

    void focusStaysInTheTopLayer()
    {
        auto task = host->show<QString>(makeForm(QStringLiteral("a")), {.placement = centred});
        auto* first = window->findChild<QLineEdit*>(QStringLiteral("a_first"));
        auto* second = window->findChild<QLineEdit*>(QStringLiteral("a_second"));
        auto* ok = window->findChild<QPushButton*>(QStringLiteral("a_ok"));
        // Push buttons are not Tab stops by default on some platforms, such as macOS; the strong
        // policy makes the cycle three controls long everywhere.
        ok->setFocusPolicy(Qt::StrongFocus);
        QTRY_VERIFY(first->hasFocus());

        // Tab cycles through the three controls and wraps inside the layer.
        const QList<QWidget*> forward{second, ok, first, second};
        for (QWidget* expected : forward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        // The forward run ended on second, so one step back gives first and another wraps round to
        // ok.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), first);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), ok);

        // Focus forced onto the page comes back to the layer; the page's shortcuts are silent.
        pageField->setFocus();
        // Compared without polling: the focus must be back as soon as setFocus returns, and on ok,
        // the control that had it last, not on the layer's first field.
        QCOMPARE(QApplication::focusWidget(), ok);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(pageShortcuts, 0);

        host->closeAll();
        QVERIFY(runUntilDone(task).has_value());
        // The same key now counts once, which shows that the open layer was what kept it silent
        // before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(pageShortcuts, 1);
    }

    void aboveAllLayerStaysOnTop()
    {
        // The lock is opened first on purpose: plain stacking order would put the later layer
        // above it, so only the level can keep it on top.
        auto lock = host->show<bool>(makeForm(QStringLiteral("lock")),
                                     {.escapeDismissible = false, .level = OverlayLevel::AboveAll});
        auto later = host->show<QString>(makeForm(QStringLiteral("later")), {.placement = centred});
        auto* lockLayer = OverlayLayer::of(window->findChild<QWidget*>(QStringLiteral("lock_form")));
        auto* laterLayer = OverlayLayer::of(window->findChild<QWidget*>(QStringLiteral("later_form")));
        QCOMPARE(host->topLayer(), lockLayer);
        // The lock is drawn above the layer opened after it and keeps the keys.
        QCOMPARE(OverlayLayer::of(host->childAt(host->rect().center())), lockLayer);
        QTRY_VERIFY(lockLayer->containsFocus());
        // The lock has the focus and ignores Escape. The key must not fall through to the
        // dismissible layer below.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!laterLayer->isFinished());

        lockLayer->finish(true);
        // value_or(false) makes an empty result fail in the same way as a false one.
        QVERIFY(QCoro::waitFor(lock).value_or(false));
        QTRY_VERIFY(laterLayer->containsFocus());
        host->closeAll();
        QVERIFY(runUntilDone(later).has_value());
    }

    void destroyedHostCompletesPendingShowsWithNoValue()
    {
        auto first = host->show<QString>(makeForm(QStringLiteral("a")));
        // The static show starts from a widget and finds the host around it, so both ways of
        // opening a layer are pending when the window goes.
        auto second = OverlayHost::show<int>(pageButton, makeForm(QStringLiteral("b")));
        QPointer<QWidget> content = window->findChild<QWidget*>(QStringLiteral("b_form"));
        QVERIFY(content);
        // Destroys the host and its layers while the tasks, held by this function, live on. They
        // must still complete, or a coroutine awaiting them would hang.
        window.reset();
        QVERIFY(!host);
        QVERIFY(!content);
        auto a = runUntilDone(first);
        auto b = runUntilDone(second);
        QVERIFY(a.has_value() && !a->has_value());
        QVERIFY(b.has_value() && !b->has_value());
    }

    // A closed layer waits for its deferred delete; a host destroyed before that runs must
    // not hear of it (its member list is gone by then).
    void hostDestroyedWhileAClosedLayerAwaitsDeletion()
    {
        host->push(makeForm(QStringLiteral("a")));
        // The stack is empty as soon as closeAll returns. No event loop runs between here and the
        // reset, so the layer's deferred delete is still outstanding when the host is destroyed.
        host->closeAll();
        QVERIFY(!host->hasLayers());
        window.reset();
        QVERIFY(!host);
    }

    void showWithoutHostOrWithWrongTypeGivesNoValue()
    {
        QWidget lonely;
        // The form has no parent, so nothing else would free it. show must dispose of it when it
        // finds no host, and the pointer is already null when show returns.
        QPointer<QWidget> form = makeForm(QStringLiteral("x"));
        auto orphan = OverlayHost::show<int>(&lonely, form);
        QVERIFY(!form);
        auto result = runUntilDone(orphan);
        QVERIFY(result.has_value() && !result->has_value());

        auto typed = host->show<int>(makeForm(QStringLiteral("t")));
        // A value of the wrong type still closes the layer, but it arrives as an empty result
        // rather than as a converted number.
        host->topLayer()->finish(QStringLiteral("not an int"));
        auto typedResult = runUntilDone(typed);
        QVERIFY(typedResult.has_value() && !typedResult->has_value());
    }

    void layerWithoutControlsStillTakesEscape()
    {
        // A QLabel takes no keyboard focus by default, so the content offers nothing to focus. The
        // layer must contain the focus all the same, or Escape would never get to it.
        auto task = host->show<int>(new QLabel(QStringLiteral("Just a notice")), {.placement = centred});
        QTRY_VERIFY(host->topLayer()->containsFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        auto result = runUntilDone(task);
        QVERIFY(result.has_value() && !result->has_value());
    }

    void layerDeletedByItsOwnerLeavesTheStack()
    {
        auto lower = host->show<int>(makeForm(QStringLiteral("low")), {.placement = centred});
        auto upper = host->show<int>(makeForm(QStringLiteral("up")), {.placement = centred});
        // Bypasses finish and closeAll. The layer's destruction alone has to complete its task,
        // take it off the stack and pass the focus to the layer below.
        delete host->topLayer();
        auto result = runUntilDone(upper);
        QVERIFY(result.has_value() && !result->has_value());
        QCOMPARE(host->layers().size(), 1);
        QTRY_VERIFY(host->topLayer()->containsFocus());
        host->closeAll();
        QVERIFY(runUntilDone(lower).has_value());
    }

    void hostLookupFindsNearestAndRoot()
    {
        auto* inner = new OverlayHost;
        auto* leaf = new QWidget;
        inner->setContent(leaf);
        // Nests a whole host inside a layer of the outer one. From leaf, of stops at inner, rootOf
        // goes on to the outer host, and OverlayLayer::of passes through inner to the layer
        // holding it. The window lies above the outer host, so its own lookup finds none.
        auto pushed = host->push(inner);
        QCOMPARE(OverlayHost::of(leaf), inner);
        QCOMPARE(OverlayHost::rootOf(leaf), host.data());
        QCOMPARE(OverlayLayer::of(leaf), pushed);
        QCOMPARE(OverlayHost::of(window.get()), nullptr);
    }
};

QTEST_MAIN(OverlayHostTest)
#include "overlay_host_test.moc"
