// Quick fill and the home's keyboard in the whole app on a real X server (the private Xvfb
// named in QD_TEST_X11_DISPLAY; without it every test skips): the library's root view over
// a real session and a stored profile, with the host's X11 hotkey, typing and device channel
// wired as main() wires them. xdotool is the user's keyboard, a separate target program the
// window typed into, raw xcb connections "another program" that wants Ctrl+Alt+L and xclip
// another program reading the clipboard. Every run is its own process of this program with
// the profile it is given, so each start reads what an earlier run stored.
#include "app/quendrel_totp_app.h"
#include "core/services/bridges/desktop_autofill_service.h"
#include "core/utils/codes/totp_generator.h"
#include "features/home/totp_home_screen.h"
#include "features/quickfill/desktop_quick_fill_dialog.h"
#include "features/session/session_controller.h"
#include "support/auto_type_target.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"
#include "support/x11_app_run.h"
#include "support/x11_host_wiring.h"
#include "support/x11_other_client.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>

#include <cstdio>

namespace {
constexpr const char* phaseVariable = "QD_QUICK_FILL_APP_PHASE";
constexpr int waitMs = 20000;

// The stored records; the first one's user name and password are what a shell or a keymap
// would get wrong.
const QString typedUsername = QString::fromUtf8("zoë.$(whoami)@example.com");
const QString typedPassword = QString::fromUtf8("p'a\"s s;|`密码` Ω&>*~");
struct StoredRecord
{
    QString issuer;
    QString name;
    QString password;
    QString secret;
};
const QList<StoredRecord> storedRecords{
    {QStringLiteral("GitLab"), typedUsername, typedPassword, QStringLiteral("JBSWY3DPEHPK3PXP")},
    {QStringLiteral("Forum"), QStringLiteral("carol"), QStringLiteral("forum-pass"), QStringLiteral("GEZDGNBVGY3TQOJQ")},
    {QStringLiteral("Bank"), QStringLiteral("dave"), QStringLiteral("bank-pass"), QStringLiteral("MFRGGZDFMZTWQ2LK")},
};

bool xdotool(const QStringList& arguments)
{
    return AutoTypeTarget::xdotool(arguments);
}
bool press(const QString& keys)
{
    return xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}
bool typeText(const QString& text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

} // namespace

// The runs; each test function is started alone in its own process.
class QuickFillAppRuns : public QObject
{
    Q_OBJECT

    FakeServer server;
    std::unique_ptr<X11HostWiring> host;
    QPointer<QuendrelTotpApp> app;

    // The app as main() starts it: the host holds the hotkey before the library's view exists.
    void launch()
    {
        host = std::make_unique<X11HostWiring>();
        QVERIFY(host->quickFill().setHotkeyEnabled(true));
        QVERIFY(server.start());
        app = X11AppRun::createApp(server);
        QVERIFY(app);
        host->setWindow(app);
        app->resize(960, 680);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app, waitMs));
        app->activateWindow();
    }

    // The home of a stored profile, its records shown and its hotkey hand-off done.
    TotpHomeScreen* openHome()
    {
        launch();
        if (QTest::currentTestFailed())
            return nullptr;
        TotpHomeScreen* home = nullptr;
        const bool ready = QTest::qWaitFor(
            [&] {
                home = app->findChild<TotpHomeScreen*>();
                return app->currentPage() == QuendrelTotpApp::Page::home && home
                    && home->visibleRecords().size() == storedRecords.size()
                    && DesktopAutofillService::instance().hasHotkeyListener() && app->isActiveWindow();
            },
            waitMs);
        return ready ? home : nullptr;
    }

    DesktopQuickFillDialog* palette() const { return app->findChild<DesktopQuickFillDialog*>(); }
    QLineEdit* paletteSearch() const
    {
        DesktopQuickFillDialog* shown = palette();
        return shown ? shown->findChild<QLineEdit*>(QStringLiteral("desktop_quick_fill_search")) : nullptr;
    }

    static bool hotkeyHeldByUs()
    {
        X11OtherClient other;
        return !other.grabHotkey();
    }

private slots:
    void cleanup()
    {
        delete app;
        host.reset();
    }

    // Consent, offline use and the records, stored by the session; typing opted in.
    void prepareProfile()
    {
        launch();
        SessionController* session = X11AppRun::agreeAndUseOffline(app, waitMs);
        QVERIFY(session);
        for (const StoredRecord& record : storedRecords) {
            QCoro::waitFor(session->saveRecord(
                TestRecordBuilder(0, record.name).issuer(record.issuer).password(record.password).secret(record.secret)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(app->findChild<TotpHomeScreen*>()->visibleRecords().size(), storedRecords.size(), waitMs);
        QCoro::waitFor(DesktopAutofillService::instance().setAutoTypeEnabled(true));
    }

    // Ctrl+Alt+L over the target: the palette comes forward, letters narrow it, Ctrl+T types.
    // The press is used up; a focus moved away before the typing starts gets nothing; the
    // in-app palette never types.
    void hotkeyPaletteTypesIntoTheTarget()
    {
        TotpHomeScreen* home = openHome();
        QVERIFY(home);
        AutoTypeTarget target;
        QVERIFY(target.start());
        QTRY_VERIFY_WITH_TIMEOUT(!app->isActiveWindow(), waitMs);

        QVERIFY(press(QStringLiteral("ctrl+alt+l")));
        QTRY_VERIFY_WITH_TIMEOUT(DesktopQuickFillDialog::isShowing() && paletteSearch(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(paletteSearch()->hasFocus() && app->isActiveWindow(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(palette()->autoTypeAvailable(), waitMs);
        QCOMPARE(palette()->visibleRecords().size(), storedRecords.size());
        QVERIFY(typeText(QStringLiteral("gitl")));
        QTRY_COMPARE_WITH_TIMEOUT(paletteSearch()->text(), QStringLiteral("gitl"), waitMs);
        QCOMPARE(palette()->visibleRecords().size(), 1);
        QCOMPARE(palette()->visibleRecords().first().name(), typedUsername);
        QVERIFY(press(QStringLiteral("ctrl+t")));
        QTRY_VERIFY_WITH_TIMEOUT(!DesktopQuickFillDialog::isShowing(), waitMs);
        const QString typed = typedUsername + QLatin1Char('\t') + typedPassword;
        QTRY_COMPARE_WITH_TIMEOUT(target.text, typed, waitMs);

        // No new press, no typing.
        QVERIFY(!TaskWaiter::wait(DesktopAutofillService::instance().performAutoType(QStringLiteral("again"), QString())));

        // The focus goes to another program right after the host was asked: nothing is typed,
        // neither there nor in the target.
        AutoTypeTarget elsewhere;
        QVERIFY(elsewhere.start(false));
        QVERIFY(target.focus());
        QVERIFY(press(QStringLiteral("ctrl+alt+l")));
        QTRY_VERIFY_WITH_TIMEOUT(DesktopQuickFillDialog::isShowing() && paletteSearch(), waitMs);
        const auto state = [&] {
            QWidget* focus = QApplication::focusWidget();
            return QStringLiteral("focus %1, active %2, minimised %3, visible %4, typing %5")
                .arg(focus ? focus->objectName() : QStringLiteral("none"))
                .arg(app->isActiveWindow())
                .arg(app->isMinimized())
                .arg(app->isVisible())
                .arg(palette()->autoTypeAvailable());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(paletteSearch()->hasFocus() && palette()->autoTypeAvailable(), qPrintable(state()), waitMs);
        QVERIFY(typeText(QStringLiteral("forum")));
        QTRY_COMPARE_WITH_TIMEOUT(palette()->visibleRecords().size(), 1, waitMs);
        int typingRequests = 0;
        host->afterCall = [&](const ChannelCall& call) {
            if (call.method != QLatin1String("performAutoType"))
                return;
            ++typingRequests;
            Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
            XSetInputFocus(display, elsewhere.window, RevertToParent, CurrentTime);
            XFlush(display);
        };
        QVERIFY(press(QStringLiteral("ctrl+t")));
        QTRY_COMPARE_WITH_TIMEOUT(typingRequests, 1, waitMs);
        host->afterCall = nullptr;
        // Nothing may arrive; typing would start 140 ms after the request, once the keys of
        // Ctrl+T are up (waited for up to a second).
        QTest::qWait(1500);
        QCOMPARE(target.text, typed);
        QVERIFY(elsewhere.text.isEmpty());
        QCOMPARE(elsewhere.changes, 0);

        // The in-app palette has no typing: no Type pill, Ctrl+T does nothing.
        app->showNormal();
        // As the user would click it: Qt's own request carries a time older than the focus
        // changes of the other programs, which the server refuses.
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(app->winId())}));
        QTRY_VERIFY_WITH_TIMEOUT(app->isActiveWindow(), waitMs);
        QVERIFY(press(QStringLiteral("ctrl+shift+l")));
        QTRY_VERIFY_WITH_TIMEOUT(DesktopQuickFillDialog::isShowing() && paletteSearch(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(paletteSearch()->hasFocus(), waitMs);
        QVERIFY(!palette()->autoTypeAvailable());
        QVERIFY(palette()->pillRect(0, QuickFillAction::AutoType).isEmpty());
        QVERIFY(!palette()->pillRect(0, QuickFillAction::CopyPassword).isEmpty());
        QVERIFY(press(QStringLiteral("ctrl+t")));
        QTest::qWait(500);
        QVERIFY(DesktopQuickFillDialog::isShowing());
        QVERIFY(press(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!DesktopQuickFillDialog::isShowing(), waitMs);
        QCOMPARE(target.text, typed);
        QCOMPARE(elsewhere.changes, 0);
    }

    // A running app turns the hotkey off: another program may take Ctrl+Alt+L.
    void turningTheHotkeyOffReleasesIt()
    {
        QVERIFY(openHome());
        QVERIFY(host->quickFill().isHotkeyRegistered());
        QVERIFY(hotkeyHeldByUs());
        QVERIFY(TaskWaiter::wait(DesktopAutofillService::instance().setGlobalHotkeyEnabled(false)));
        QVERIFY(!host->quickFill().isHotkeyRegistered());
        QVERIFY(!hotkeyHeldByUs());
    }

    // The stored "off" reaches the host at start: the grab main() took is released. With
    // another program holding the keys, turning it on fails, the capabilities say so, and the
    // app goes on.
    void hotkeyStoredOffAtStart()
    {
        TotpHomeScreen* home = openHome();
        QVERIFY(home);
        QVERIFY(!TaskWaiter::wait(DesktopAutofillService::instance().isGlobalHotkeyEnabled()));
        QTRY_VERIFY_WITH_TIMEOUT(!host->quickFill().isHotkeyRegistered(), waitMs);
        X11OtherClient other;
        QVERIFY(other.grabHotkey());

        QVERIFY(!TaskWaiter::wait(DesktopAutofillService::instance().setGlobalHotkeyEnabled(true)));
        const DesktopAutofillCapabilities capabilities = TaskWaiter::wait(DesktopAutofillService::instance().getCapabilities());
        QVERIFY(capabilities.globalHotkeySupported);
        QVERIFY(!capabilities.globalHotkeyRegistered);
        QVERIFY(capabilities.autoTypeSupported);
        // The preference stays as the user set it.
        QVERIFY(TaskWaiter::wait(DesktopAutofillService::instance().isGlobalHotkeyEnabled()));

        // The app runs on: its own keys still work.
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(app->isActiveWindow(), waitMs);
        QVERIFY(press(QStringLiteral("ctrl+shift+l")));
        QTRY_VERIFY_WITH_TIMEOUT(DesktopQuickFillDialog::isShowing(), waitMs);
        QVERIFY(press(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!DesktopQuickFillDialog::isShowing(), waitMs);
        QCOMPARE(home->visibleRecords().size(), storedRecords.size());
    }

    // The home by keyboard alone: search, Escape twice, arrows with wrap-around, copying the
    // selected record's code and password to the X clipboard.
    void keyboardOnlyHome()
    {
        TotpHomeScreen* home = openHome();
        QVERIFY(home);
        auto* search = app->findChild<QLineEdit*>(QStringLiteral("home_search_field"));
        QVERIFY(search);
        const auto selectedIssuer = [home]() -> QString {
            for (const TotpRecord& record : home->visibleRecords()) {
                if (record.id() == home->selectedRecordId())
                    return record.issuer().value_or(QString());
            }
            return {};
        };

        QVERIFY(press(QStringLiteral("ctrl+f")));
        QTRY_VERIFY_WITH_TIMEOUT(search->hasFocus(), waitMs);
        QVERIFY(typeText(QStringLiteral("foru")));
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), 1, waitMs);
        // Again: the query is selected, so typing replaces it.
        QVERIFY(press(QStringLiteral("ctrl+f")));
        QTRY_COMPARE_WITH_TIMEOUT(search->selectedText(), QStringLiteral("foru"), waitMs);
        QVERIFY(typeText(QStringLiteral("bank")));
        QTRY_COMPARE_WITH_TIMEOUT(search->text(), QStringLiteral("bank"), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), 1, waitMs);
        QVERIFY(press(QStringLiteral("Down")));
        QTRY_COMPARE_WITH_TIMEOUT(selectedIssuer(), QStringLiteral("Bank"), waitMs);

        // Escape leaves the search (its filter goes), a second one clears the selection.
        QVERIFY(press(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!search->hasFocus() && search->text().isEmpty(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), storedRecords.size(), waitMs);
        QCOMPARE(selectedIssuer(), QStringLiteral("Bank"));
        QVERIFY(press(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!home->selectedRecordId(), waitMs);

        // Down from nothing takes the first, past the last wraps to the first; Up wraps back.
        const QList<TotpRecord> order = home->visibleRecords();
        for (int step = 0; step <= order.size(); ++step) {
            QVERIFY(press(QStringLiteral("Down")));
            QTRY_COMPARE_WITH_TIMEOUT(home->selectedRecordId(), std::optional(order.at(step % order.size()).id()), waitMs);
        }
        QVERIFY(press(QStringLiteral("Up")));
        QTRY_COMPARE_WITH_TIMEOUT(home->selectedRecordId(), std::optional(order.last().id()), waitMs);
        QVERIFY(press(QStringLiteral("Up")));
        QTRY_COMPARE_WITH_TIMEOUT(home->selectedRecordId(), std::optional(order.at(order.size() - 2).id()), waitMs);

        const TotpRecord selected = order.at(order.size() - 2);
        const QString secret = selected.secret().value_or(QString());
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(press(QStringLiteral("ctrl+c")));
        QString pasted;
        QTRY_VERIFY_WITH_TIMEOUT((pasted = QString::fromUtf8(X11AppRun::clipboardText())).size() == 6, waitMs);
        const auto codeAt = [&](qint64 ms) {
            return TotpGenerator::generate(secret, ms, TotpAlgorithm::sha1, 30, 6).value_or(QString());
        };
        QVERIFY2(pasted == codeAt(before) || pasted == codeAt(QDateTime::currentMSecsSinceEpoch()), qPrintable(pasted));
        QVERIFY(press(QStringLiteral("ctrl+shift+c")));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(X11AppRun::clipboardText()), selected.password().value_or(QString()),
                                  waitMs);
    }
};

// Starts the runs above as processes on the X server, each with the profile it is given.
class QuickFillAppX11Test : public QObject
{
    Q_OBJECT

    QString display;

    void runAll(const QStringList& phases)
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        for (const QString& phase : phases) {
            const auto [code, output] = X11AppRun::run(phaseVariable, phase, profile.path(), display);
            // QtTest cuts long messages: the run's whole output goes to the log first.
            if (code != 0)
                std::fprintf(stderr, "%s:\n%s\n", qPrintable(phase), qPrintable(output));
            QVERIFY2(code == 0, qPrintable(phase));
        }
    }

private slots:
    void initTestCase()
    {
        display = qEnvironmentVariable("QD_TEST_X11_DISPLAY");
        if (display.isEmpty())
            QSKIP("QD_TEST_X11_DISPLAY names no X server");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("xdotool or xclip is not installed (scripts/setup.sh installs them)");
    }

    void hotkeyPaletteTypesIntoTheTarget()
    {
        runAll({QStringLiteral("prepareProfile"), QStringLiteral("hotkeyPaletteTypesIntoTheTarget")});
    }

    void hotkeyOffInARunningAppAndAtTheNextStart()
    {
        runAll({QStringLiteral("prepareProfile"), QStringLiteral("turningTheHotkeyOffReleasesIt"),
                QStringLiteral("hotkeyStoredOffAtStart")});
    }

    void keyboardOnlyHome() { runAll({QStringLiteral("prepareProfile"), QStringLiteral("keyboardOnlyHome")}); }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<QuickFillAppRuns, QuickFillAppX11Test>(phaseVariable, argc, argv);
}

#include "quick_fill_app_x11_test.moc"
