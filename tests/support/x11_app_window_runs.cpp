#include "support/x11_app_window_runs.h"

#include "app/app_startup.h"
#include "app/controller_root_session.h"
#include "features/home/totp_home_screen.h"

#include <QLineEdit>
#include <QPushButton>

void X11AppWindowRuns::launch()
{
    QVERIFY(server.start());
    const ApiClientOptions api = server.clientOptions();
    app = qobject_cast<QuendrelTotpApp*>(AppStartup::createRootView({}, [api] {
        SessionBootstrapOptions options;
        options.api = api;
        return ControllerRootSession::bootstrap(std::move(options));
    }));
    QVERIFY(app);
    app->resize(960, 680);
    app->show();
    connect(app, &QuendrelTotpApp::pageChanged, this, [this](QuendrelTotpApp::Page page) { pages << page; });
    QVERIFY(QTest::qWaitForWindowExposed(app, pageTimeoutMs));
}

TotpHomeScreen* X11AppWindowRuns::openHome()
{
    launch();
    if (QTest::currentTestFailed())
        return nullptr;
    // Without a window manager nothing activates the window; fields take the focus only in
    // the active one.
    app->activateWindow();
    if (!QTest::qWaitFor([&] { return app->isActiveWindow() && app->currentPage() == QuendrelTotpApp::Page::home; },
                         pageTimeoutMs))
        return nullptr;
    return app->findChild<TotpHomeScreen*>();
}

QPushButton* X11AppWindowRuns::button(const QString& name) const
{
    QPushButton* found = app->findChild<QPushButton*>(name);
    return found && found->isVisibleTo(app) ? found : nullptr;
}

bool X11AppWindowRuns::click(const QString& name) const
{
    QWidget* found = shown(name);
    if (!found)
        return false;
    QTest::mouseClick(found, Qt::LeftButton, {}, found->rect().center());
    return true;
}

bool X11AppWindowRuns::typeInto(const QString& name, const QString& text) const
{
    auto* field = shown<QLineEdit>(name);
    if (!field)
        return false;
    QTest::keyClicks(field, text);
    return true;
}

bool X11AppWindowRuns::gone(const QString& name) const
{
    return QTest::qWaitFor([&] { return !app->findChild<QWidget*>(name); }, pageTimeoutMs);
}
