/*
 * Shows the quick action sheet on a test host and checks what its coroutine gives back, how its
 * cards are named and read out, and when it has a drag handle. The first test runs several ways of
 * closing through one helper, which waits for the layer, acts on it, then waits for the answer.
 * The other two drop the task from show and only inspect the widgets on the top layer.
 */
#include "features/home/home_quick_action_sheet.h"
#include "support/screen_test_fixture.h"
#include "support/task_waiter.h"
#include "widgets/action_card.h"

#include <QLabel>
#include <QToolButton>
#include <QTest>

class HomeQuickActionSheetTest : public QObject
{
    Q_OBJECT

    // Opens the sheet, lets `act` close it, and answers what the sheet gave.
    static std::optional<HomeQuickAction> choose(ScreenTestFixture& screen, const std::function<void()>& act)
    {
        // The outer optional says whether the sheet has answered at all, the inner one what it
        // answered; closing without a choice fills the outer with an empty inner.
        std::optional<std::optional<HomeQuickAction>> result;
        auto run = [&]() -> QCoro::Task<void> {
            auto shown = HomeQuickActionSheet::show(screen.host());
            result = co_await std::move(shown);
        };
        auto task = run();
        // QTRY_VERIFY returns with no value when it fails, which does not compile in a function
        // that returns one, hence the void lambda around it.
        [&] { QTRY_VERIFY(screen.host()->hasLayers()); }();
        act();
        [&] { QTRY_VERIFY(result.has_value()); }();
        return result.value_or(std::nullopt);
    }

private slots:
    void choiceOrNothing()
    {
        ScreenTestFixture screen(QSize(440, 760));
        // The layer is looked up when the click runs, not here, because each call of choose puts
        // up a new one.
        auto pick = [&screen](const char* name) {
            return [&screen, name] { screen.host()->topLayer()->findChild<QAbstractButton*>(name)->click(); };
        };
        QCOMPARE(choose(screen, pick("action_scan_qr")), std::optional(HomeQuickAction::scanQr));
        QCOMPARE(choose(screen, pick("action_random_password")), std::optional(HomeQuickAction::randomPassword));
        QCOMPARE(choose(screen, pick("quick_action_close")), std::nullopt);
        QCOMPARE(choose(screen, [&screen] { QTest::keyClick(screen.host()->topLayer(), Qt::Key_Escape); }),
                 std::nullopt);
        QCOMPARE(toString(HomeQuickAction::importClipboard), QStringLiteral("HomeQuickAction.importClipboard"));
    }

    void cardsAreNamedAndLabelled()
    {
        ScreenTestFixture screen(QSize(440, 760), QStringLiteral("zh"));
        HomeQuickActionSheet::show(screen.host());
        QTRY_VERIFY(screen.host()->hasLayers());
        QStringList names;
        for (auto* card : screen.host()->topLayer()->findChildren<ActionCard*>())
            names << card->objectName();
        QCOMPARE(names, (QStringList{"action_add_credential", "action_scan_qr", "action_import_clipboard",
                                     "action_random_password"}));
        QCOMPARE(screen.host()->topLayer()->findChild<ActionCard*>("action_add_credential")->accessibleName(),
                 QStringLiteral("新增凭证, ") + screen.host()->topLayer()->findChild<ActionCard*>("action_add_credential")
                                                    ->descriptionLabel()->text());
    }

    void landscapeHasNoHandle()
    {
        // The first size is taller than wide and must show the handle, the second wider than tall
        // and must not.
        for (const QSize& size : {QSize(440, 760), QSize(960, 680)}) {
            ScreenTestFixture screen(size);
            HomeQuickActionSheet::show(screen.host());
            QTRY_VERIFY(screen.host()->hasLayers());
            auto* sheet = screen.host()->topLayer()->findChild<HomeQuickActionSheet*>();
            QCOMPARE(sheet->isLandscape(), size.width() > size.height());
            QCOMPARE(bool(sheet->findChild<QWidget*>(QStringLiteral("quick_action_drag_handle"))), !sheet->isLandscape());
        }
    }
};

QTEST_MAIN(HomeQuickActionSheetTest)
#include "home_quick_action_sheet_test.moc"
