/*
 * Checks how a sheet is presented, sized and closed, and how the centred list and scroll widgets
 * place their content. The sheet tests build a window whose overlay host fills it, show a sample
 * sheet and act on it with window-level mouse events or keys. Showing a sheet returns a task
 * straight away; it becomes ready when the sheet closes, holding the picked number or nothing. The
 * event loop has to run in between, hence the polling before a result is read. The list and scroll
 * tests need no host and create their widgets directly.
 */
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/centered_list_view.h"
#include "widgets/centered_scroll_body.h"
#include "widgets/centered_scroll_padding.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTest>

#include "support/ui_screenshot.h"

namespace {

// A sheet body that paints its own rounded surface, as the app's sheets do.
class SampleSheet : public QWidget
{
public:
    // With expanding set, the sheet asks for all the room it can get, so its final size shows the
    // limits put on it. Otherwise it keeps to the size of its content.
    explicit SampleSheet(bool expanding)
    {
        setObjectName(QStringLiteral("sample_sheet"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        auto* title = new QLabel(QStringLiteral("Record actions"), this);
        QFont font = title->font();
        font.setPointSize(14);
        font.setBold(true);
        title->setFont(font);
        layout->addWidget(title);
        layout->addWidget(new QLabel(QStringLiteral("Choose what to do with this record."), this));
        auto* pick = new QPushButton(QStringLiteral("Edit"), this);
        pick->setObjectName(QStringLiteral("sample_pick"));
        // Closes the layer this sheet lies on with the value 7, which the waiting task then
        // delivers.
        connect(pick, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, 7); });
        layout->addWidget(pick);
        layout->addWidget(new QPushButton(QStringLiteral("Archive"), this));
        if (expanding)
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // The rectangle reaches 20 pixels below the widget, as far as the corner radius, so the
        // lower rounded corners are cut off and only the top ones show.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 20, 20);
    }
};

} // namespace

class AdaptiveModalSheetTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window;
    // The window owns the host and the page through the widget tree; these pointers turn null when
    // cleanup() destroys it.
    QPointer<OverlayHost> host;
    QPointer<QWidget> page;

    // The layout has no margins, so the host is exactly as large as the window. The tests rely on
    // that when they compare sheet positions with the window size.
    void makeWindow(QSize size)
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost(window.get());
        layout->addWidget(host);
        page = new QLabel(QStringLiteral("Home page\n\n123 456"));
        static_cast<QLabel*>(page.data())->setAlignment(Qt::AlignCenter);
        host->setContent(page);
        window->resize(size);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(host->size(), size);
    }

private slots:
    void cleanup() { window.reset(); }

    // The rows sit on both sides of the rule: in portrait, 600 wide gives a dialog and 599 a
    // bottom sheet. The 500x400 window is narrower than 600 but wider than high, and gets the
    // dialog.
    void presentationFollowsTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("layerName");
        QTest::newRow("600 wide portrait") << QSize(600, 800) << QStringLiteral("adaptive_sheet_dialog");
        QTest::newRow("599 wide portrait") << QSize(599, 800) << QStringLiteral("adaptive_sheet_bottom");
        QTest::newRow("420x800 phone") << QSize(420, 800) << QStringLiteral("adaptive_sheet_bottom");
        QTest::newRow("small landscape") << QSize(500, 400) << QStringLiteral("adaptive_sheet_dialog");
        QTest::newRow("desktop") << QSize(1200, 800) << QStringLiteral("adaptive_sheet_dialog");
    }

    void presentationFollowsTheWindow()
    {
        QFETCH(QSize, size);
        QFETCH(QString, layerName);
        makeWindow(size);
        // The layer and the sheet exist as soon as show() returns, so they can be looked up
        // without running the event loop.
        auto task = AdaptiveModalSheet::show<int>(page, [] { return new SampleSheet(false); }, 480);
        auto* layer = window->findChild<OverlayLayer*>(layerName);
        QVERIFY(layer);
        auto* sheet = window->findChild<QWidget*>(QStringLiteral("sample_sheet"));
        const QRect r = sheet->geometry();
        if (layerName == QLatin1String("adaptive_sheet_dialog")) {
            // One pixel of slack absorbs integer rounding: a 480 wide rectangle at x 360 in a 1200
            // wide window has its QRect centre at 599, not 600.
            QVERIFY(qAbs(r.center().x() - size.width() / 2) <= 1);
            QVERIFY(qAbs(r.center().y() - size.height() / 2) <= 1);
            QVERIFY(sheet->graphicsEffect());
        } else {
            // QRect::bottom() is the last row inside the rectangle, so one is added to get the
            // edge that must touch the window's bottom.
            QCOMPARE(r.bottom() + 1, size.height());
            // The limit of 480 applies in the 599 wide window, while the 420 wide phone is filled
            // from side to side.
            QCOMPARE(r.width(), qMin(480, size.width()));
            // At most nine sixteenths of the window's height: 450 for a window 800 high.
            QVERIFY(r.height() <= size.height() * 9 / 16);
        }
        saveUiScreenshot(window.get(), QStringLiteral("sheet_%1x%2").arg(size.width()).arg(size.height()));

        // The click is sent to the native window, so it takes the same path as a user's. The
        // button's geometry is relative to the sheet and has to be mapped to the window first.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          sheet->mapTo(window.get(), sheet->findChild<QPushButton*>(QStringLiteral("sample_pick"))
                                                         ->geometry()
                                                         .center()));
        QTRY_VERIFY(task.isReady());
        QCOMPARE(QCoro::waitFor(task), std::optional<int>(7));
    }

    // The expected width is the smaller of maxWidth and 92% of the window: 460 of 500, 552 of 600,
    // but 640 in the 1200 wide window. The height is the factor times the window's height, such as
    // 0.88 * 1000 = 880.
    void dialogConstraints_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("landscape 500x400, 540") << QSize(500, 400) << 540.0 << 0.9 << QSize(460, 360);
        QTest::newRow("factor 0.88 on 1000 tall") << QSize(1200, 1000) << 640.0 << 0.88 << QSize(640, 880);
        QTest::newRow("600x800, 720 wide") << QSize(600, 800) << 720.0 << 0.9 << QSize(552, 720);
    }

    void dialogConstraints()
    {
        QFETCH(QSize, size);
        QFETCH(double, maxWidth);
        QFETCH(double, factor);
        QFETCH(QSize, expected);
        makeWindow(size);
        // Content that would take all it can get is held to the dialog's limits.
        auto task = AdaptiveModalSheet::show<int>(page, [] { return new SampleSheet(true); }, maxWidth, factor);
        auto* sheet = window->findChild<QWidget*>(QStringLiteral("sample_sheet"));
        QCOMPARE(sheet->size(), expected);
        // Closing every layer from the host must also complete the task, not leave it waiting.
        host->closeAll();
        QTRY_VERIFY(task.isReady());
    }

    void dismissingGivesNoValue()
    {
        makeWindow(QSize(1000, 700));
        auto dialog = AdaptiveModalSheet::show<int>(page, [] { return new SampleSheet(false); }, 480);
        // The sheet is at most 480 wide and centred in 1000, so it starts no further left than x
        // 260 and this point lies outside it.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(dialog.isReady());
        QCOMPARE(QCoro::waitFor(dialog), std::optional<int>());

        window->resize(420, 800);
        // The resize has to reach the host before the next sheet is shown, because the form is
        // chosen by the size at that time.
        QTRY_COMPARE(host->size(), QSize(420, 800));
        auto sheet = AdaptiveModalSheet::show<int>(page, [] { return new SampleSheet(false); }, 480);
        QVERIFY(window->findChild<OverlayLayer*>(QStringLiteral("adaptive_sheet_bottom")));
        // Escape goes to the widget that has the focus, not to the layer directly, so closing
        // depends on the key finding its way from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(sheet.isReady());
        QCOMPARE(QCoro::waitFor(sheet), std::optional<int>());

        // Dragging the sheet down by less than half its height puts it back; more closes it.
        auto dragged = AdaptiveModalSheet::show<int>(page, [] { return new SampleSheet(false); }, 480);
        auto* body = window->findChild<QWidget*>(QStringLiteral("sample_sheet"));
        const QRect placed = body->geometry();
        QWindow* handle = window->windowHandle();
        // The point is 4 pixels below the sheet's top edge, within its 20 pixel top margin, so no
        // label or button is there to take the press. The sheet's position serves as window
        // coordinates because the host starts at the window's origin.
        const QPoint grip = placed.topLeft() + QPoint(placed.width() / 2, 4);
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(0, placed.height() / 4));
        // While the button is held the sheet follows the pointer pixel by pixel.
        QCOMPARE(body->y(), placed.y() + placed.height() / 4);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, placed.height() / 4));
        // Compared without waiting: the sheet must be back in place when the release has been
        // handled.
        QCOMPARE(body->geometry(), placed);
        QVERIFY(!dragged.isReady());
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(0, placed.height() * 3 / 4));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, placed.height() * 3 / 4));
        QTRY_VERIFY(dragged.isReady());
        QCOMPARE(QCoro::waitFor(dragged), std::optional<int>());

        QWidget lonely;
        // This widget has no overlay host around it, so there is nowhere to show a sheet. The task
        // is ready at once and empty, and a caller awaiting it does not hang.
        auto orphan = AdaptiveModalSheet::show<int>(&lonely, [] { return new SampleSheet(false); }, 480);
        QVERIFY(orphan.isReady());
        QCOMPARE(QCoro::waitFor(orphan), std::optional<int>());
    }

    // Width beyond 720 is split between the sides on top of the base inset of 16. 1200 leaves 480,
    // so 240 each; 1001 leaves 281, and the odd pixel goes to the right. 700 leaves nothing to
    // split.
    void centredListInsets_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QMargins>("expected");
        QTest::newRow("1200 wide") << 1200 << QMargins(16 + 240, 8, 16 + 240, 8);
        QTest::newRow("700 wide") << 700 << QMargins(16, 8, 16, 8);
        QTest::newRow("odd extra") << 1001 << QMargins(16 + 140, 8, 16 + 141, 8);
    }

    void centredListInsets()
    {
        QFETCH(int, width);
        QFETCH(QMargins, expected);
        CenteredListView list(720, QMargins(16, 8, 16, 8));
        list.setItems(3, [](int i) { return new QLabel(QString::number(i)); });
        list.resize(width, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.resolvedInsets(), expected);
        QCOMPARE(list.items().size(), 3);
        // The items span the centred column only.
        QCOMPARE(list.items().first()->width(), width - expected.left() - expected.right());

        CenteredScrollPadding padding(720, QMargins(16, 8, 16, 8));
        QList<QMargins> seen;
        connect(&padding, &CenteredScrollPadding::insetsChanged, this, [&](const QMargins& m) { seen << m; });
        padding.setChild(new QWidget);
        padding.resize(width, 300);
        padding.show();
        QVERIFY(QTest::qWaitForWindowExposed(&padding));
        QCOMPARE(padding.resolvedInsets(), expected);
        // Unlike the list, this widget leaves its child at full width and only reports the insets,
        // so the child has to apply them itself.
        QCOMPARE(padding.child()->width(), width);
    }

    // Cards keyed by record id survive a refresh: kept ids keep their widget (updated in
    // place), new ids are built, dropped ids deleted, and the order follows the ids.
    void keyedItemsKeepTheirWidgets()
    {
        CenteredListView list(720, QMargins(16, 8, 16, 8));
        list.addItem(new QLabel(QStringLiteral("header without an id")));
        QList<qint64> built;
        QList<qint64> updated;
        auto build = [&built](qint64 id) {
            built << id;
            return new QLabel(QString::number(id));
        };
        auto update = [&updated](QWidget* item, qint64 id) {
            updated << id;
            // The asterisk tells an updated label from a freshly built one, which has the bare
            // number.
            static_cast<QLabel*>(item)->setText(QString::number(id) + QStringLiteral("*"));
        };
        list.setKeyedItems({1, 2, 3}, build, update);
        QCOMPARE(built, (QList<qint64>{1, 2, 3}));
        // Three and not four: the header added before has no id, so setting keyed items removes
        // it.
        QCOMPARE(list.items().size(), 3);
        // Guarded pointers become null when their widget is deleted, so they show whether the very
        // same widgets survive the next call.
        QPointer<QWidget> one = list.itemForId(1);
        QPointer<QWidget> two = list.itemForId(2);
        QPointer<QWidget> three = list.itemForId(3);

        built.clear();
        // Keeps 3 and 1, adds 4, drops 2 and names 3 twice. The repeated id counts once, at its
        // first place, so 3 is updated a single time and the order is 3, 4, 1.
        list.setKeyedItems({3, 4, 1, 3}, build, update);
        QCOMPARE(built, (QList<qint64>{4}));
        QCOMPARE(updated, (QList<qint64>{3, 1}));
        QVERIFY(one && three);
        // Polled, because a dropped widget may be deleted only once the event loop runs.
        QTRY_VERIFY(!two);
        QCOMPARE(list.itemForId(1), one.data());
        QCOMPARE(list.itemForId(2), nullptr);
        QCOMPARE(list.items(), (QList<QWidget*>{three.data(), list.itemForId(4), one.data()}));
        QCOMPARE(static_cast<QLabel*>(one.data())->text(), QStringLiteral("1*"));

        list.setKeyedItems({}, build, update);
        QVERIFY(list.items().isEmpty());
        QVERIFY(!one && !three);
    }

    void scrollBodyCentresShortContent()
    {
        auto* child = new QLabel(QStringLiteral("Vault locked"));
        child->setObjectName(QStringLiteral("locked_child"));
        CenteredScrollBody body(460, QMargins(24, 32, 24, 32), child);
        body.resize(800, 600);
        body.show();
        QVERIFY(QTest::qWaitForWindowExposed(&body));
        const QPoint centre = child->mapTo(&body, child->rect().center());
        // The body is 800x600, so its middle is (400, 300); two pixels of slack allow for
        // rounding.
        QVERIFY(qAbs(centre.x() - 400) <= 2);
        QVERIFY(qAbs(centre.y() - 300) <= 2);
        QVERIFY(child->width() <= 460);

        // Long content scrolls instead of being squeezed.
        child->setMinimumHeight(1500);
        // The new minimum height takes effect when the layout is next processed, so the scroll
        // range is polled.
        QTRY_VERIFY(body.verticalScrollBar()->maximum() > 0);
    }
};

QTEST_MAIN(AdaptiveModalSheetTest)
#include "adaptive_modal_sheet_test.moc"
