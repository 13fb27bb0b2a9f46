/*
 * Opens the log-out and switch-account questions on a test screen, acts on them as a user would
 * and checks the answer their coroutine returns. The answers have three states: true, false, and
 * no value when the question was left without a choice. All tests go through answer, which starts
 * the question, runs the test's action while the dialog is open and then waits for the result.
 */
#include "features/account/logout_confirm_dialog.h"
#include "features/account/switch_account_prompt_dialog.h"
#include "support/screen_test_fixture.h"
#include "support/task_waiter.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

// The log-out and switch-account questions: what each answer is, and what closes them.
class AccountDialogsTest : public QObject
{
    Q_OBJECT

    // Starts the question, lets the test act on the open dialog, then answers what it closed with.
    template <typename Start, typename Act>
    static std::optional<bool> answer(ScreenTestFixture& screen, Start start, Act act)
    {
        // The outer optional tells whether the question has ended, the inner one is its answer. A
        // single level could not tell a dialog still open from one closed without a choice.
        std::optional<std::optional<bool>> result;
        auto run = [&]() -> QCoro::Task<void> {
            auto task = start();
            result = co_await std::move(task);
        };
        // A QCoro task starts running at once, so the dialog is requested here; the task is kept
        // while the test acts on it.
        auto task = run();
        // Gives events posted while opening a turn, so the action finds the dialog in place.
        QCoreApplication::processEvents();
        act(screen);
        // The result may arrive only after further turns of the event loop, so it is polled for up
        // to three seconds.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 3000))
            return std::optional<bool>(std::nullopt);
        return *result;
    }

    static void click(ScreenTestFixture& screen, const char* name)
    {
        auto* button = screen.findByName<QAbstractButton>(QString::fromLatin1(name));
        // A failed check marks the test as failed but leaves only this helper; the caller carries
        // on.
        QVERIFY2(button, name);
        button->click();
    }

    static void clickScrim(ScreenTestFixture& screen)
    {
        OverlayLayer* layer = screen.host()->topLayer();
        QVERIFY(layer);
        // A point in the layer's corner, away from the dialog, so that the click lands on the area
        // around it.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
    }

private slots:
    void logoutAnswers_data()
    {
        // Either the object name of a button or one of the words scrim and escape, which
        // logoutAnswers handles itself.
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("log out") << "btn_account_logout_confirm" << std::optional<bool>(true);
        QTest::newRow("cancel") << "btn_account_logout_cancel" << std::optional<bool>(false);
        // Dismissing the question gives no value, which is different from the false of the cancel
        // button.
        QTest::newRow("outside") << "scrim" << std::optional<bool>();
        QTest::newRow("escape") << "escape" << std::optional<bool>();
    }
    void logoutAnswers()
    {
        QFETCH(QString, action);
        QFETCH(std::optional<bool>, expected);
        ScreenTestFixture screen;
        auto* page = new QWidget;
        screen.host()->setContent(page);
        const std::optional<bool> result = answer(
            screen, [&] { return LogoutConfirmDialog::show(page, QStringLiteral("13800000000")); },
            [&](ScreenTestFixture& s) {
                QVERIFY(s.findByName<QLabel>(QStringLiteral("account_logout_question"))
                            ->text()
                            .contains(QLatin1String("13800000000")));
                // The two words are sorted out first, as whatever remains is looked up as a button
                // name.
                if (action == QLatin1String("scrim"))
                    clickScrim(s);
                else if (action == QLatin1String("escape"))
                    QTest::keyClick(s.host()->topLayer(), Qt::Key_Escape);
                else
                    click(s, qPrintable(action));
            });
        QCOMPARE(result, expected);
    }

    void logoutWithoutLabelAsksPlainly()
    {
        // The language is fixed because the wording is compared in Chinese below.
        ScreenTestFixture screen(QSize(440, 760), QStringLiteral("zh"));
        auto* page = new QWidget;
        screen.host()->setContent(page);
        answer(screen, [&] { return LogoutConfirmDialog::show(page, QString()); },
               [&](ScreenTestFixture& s) {
                   QVERIFY(s.findByName<QLabel>(QStringLiteral("account_logout_question"))
                               ->text()
                               .contains(QStringLiteral("确定要退出当前登录账号吗？")));
                   // The answer does not matter here, but the dialog has to close or the wait in
                   // answer would run its full time.
                   click(s, "btn_account_logout_cancel");
               });
    }

    void switchPromptOnlyClosesByAChoice_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("merge") << "btn_switch_account_merge" << std::optional<bool>(true);
        QTest::newRow("only new") << "btn_switch_account_only_new" << std::optional<bool>(false);
        // Here cancel gives no value, unlike in the log-out question, because false already means
        // going on with only the new account's side. Code that reads the answer must keep the two
        // apart.
        QTest::newRow("cancel") << "btn_switch_account_cancel" << std::optional<bool>();
    }
    void switchPromptOnlyClosesByAChoice()
    {
        QFETCH(QString, action);
        QFETCH(std::optional<bool>, expected);
        ScreenTestFixture screen;
        auto* page = new QWidget;
        screen.host()->setContent(page);
        const std::optional<bool> result = answer(
            screen, [&] { return SwitchAccountPromptDialog::show(page, 1); },
            [&](ScreenTestFixture& s) {
                // A count of 1 is passed in, and the text has to carry it.
                QVERIFY(s.findByName<QLabel>(QStringLiteral("switch_account_description"))
                            ->text()
                            .contains(QLatin1String("holds 1 2FA")));
                // Both ways of dismissing are tried first and given a turn of the event loop. The
                // dialog must still be found afterwards, and only then is the real choice clicked.
                clickScrim(s);
                QTest::keyClick(s.host()->topLayer(), Qt::Key_Escape);
                QCoreApplication::processEvents();
                QVERIFY(s.findByName<QWidget>(QStringLiteral("switch_account_prompt_dialog")));
                click(s, qPrintable(action));
            });
        QCOMPARE(result, expected);
    }

    void looks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Two languages by two window sizes give four rows, named like en_960x680.
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            for (const QSize size : {QSize(960, 680), QSize(440, 760)})
                QTest::newRow(qPrintable(language + QStringLiteral("_%1x%2").arg(size.width()).arg(size.height())))
                    << language << size;
        }
    }
    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        // Built like the row name, so each language and size has its own name for the looks check,
        // such as logout_dialog_en_960x680.
        const QString suffix = language + QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
        ScreenTestFixture screen(size, language);
        auto* page = new QWidget;
        screen.host()->setContent(page);
        answer(screen, [&] { return LogoutConfirmDialog::show(page, QStringLiteral("13800000000")); },
               [&](ScreenTestFixture& s) {
                   s.checkLooks(QStringLiteral("logout_dialog_") + suffix, 4);
                   // Closing the first question clears the way for the second, which opens on the
                   // same page.
                   click(s, "btn_account_logout_cancel");
               });
        answer(screen, [&] { return SwitchAccountPromptDialog::show(page, 12); },
               [&](ScreenTestFixture& s) {
                   s.checkLooks(QStringLiteral("switch_account_prompt_") + suffix, 6);
                   click(s, "btn_switch_account_cancel");
               });
    }
};

QTEST_MAIN(AccountDialogsTest)
#include "account_dialogs_test.moc"
