/*
 * Starts the app against a fake server, then finds and drives its widgets by object name;
 * everything else relies on the app pointer that launch() sets.
 */
#include "support/x11_app_window_runs.h"

#include "features/home/totp_home_screen.h"

#include <QPushButton>

void X11AppWindowRuns::launch()
{
    QVERIFY(server.start());
    app = X11AppRun::startApp(server, qrScanner);
    QVERIFY(app);
    connect(app, &QuendrelTotpApp::pageChanged, this, [this](QuendrelTotpApp::Page page) { pages << page; });
    QVERIFY(QTest::qWaitForWindowExposed(app, pageTimeoutMs));
}

TotpHomeScreen* X11AppWindowRuns::openHome()
{
    launch();
    // A failed QVERIFY only returns from launch(), so the failure has to be checked again here.
    return QTest::currentTestFailed() ? nullptr : X11AppRun::activeHome(app, pageTimeoutMs);
}

QPushButton* X11AppWindowRuns::button(const QString& name) const
{
    QPushButton* found = app->findChild<QPushButton*>(name);
    // Looks once, without waiting; a button under a hidden page gives null.
    return found && found->isVisibleTo(app) ? found : nullptr;
}

bool X11AppWindowRuns::click(const QString& name) const
{
    return X11AppRun::click(app, name, pageTimeoutMs);
}

bool X11AppWindowRuns::typeInto(const QString& name, const QString& text) const
{
    return X11AppRun::typeInto(app, name, text, pageTimeoutMs);
}

bool X11AppWindowRuns::gone(const QString& name) const
{
    // Waits for destruction: a merely hidden widget still counts as present.
    return QTest::qWaitFor([&] { return !app->findChild<QWidget*>(name); }, pageTimeoutMs);
}
