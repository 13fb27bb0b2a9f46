#pragma once

#include "app/quendrel_totp_app.h"
#include "app/root_session.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "features/session/session_controller.h"
#include "features/settings/settings_screen.h"
#include "support/auto_type_target.h"
#include "support/x11_app_run.h"
#include "support/x11_host_wiring.h"
#include "support/x11_walk_marks.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <memory>
#include <optional>

// One profile's run of a walk over several profiles on one fake server: the real app in its
// window with the host's device channel wired as main() wires it, and the steps the walks share
// (start and restart on the same profile, sign-in, the vault's unlock prompt, the settings page,
// what the home lists). A walk derives from it and adds its own steps as private slots.
// Clicks and typing go to the widgets directly, or, with `xPointer` set, through the X server's
// own pointer and keys (xdotool), as a user's do.
class X11ProfileWalk : public QObject
{
protected:
    static constexpr int waitMs = 20000;

    std::optional<ApiClientOptions> api;
    std::unique_ptr<X11HostWiring> host;
    QPointer<QuendrelTotpApp> app;
    bool xPointer = false;

    static bool xdotool(const QStringList& arguments)
    {
        const bool done = AutoTypeTarget::xdotool(arguments);
        QTest::qWait(120);
        return done;
    }
    // A click of the X server's pointer in the middle of the widget.
    static bool clickAt(QWidget* target)
    {
        if (!target)
            return false;
        const QPoint at = target->mapToGlobal(target->rect().center());
        return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
    }

    SessionController* session() const { return app->session() ? app->session()->sessionController() : nullptr; }
    template <typename T = QWidget>
    T* shown(const QString& name, int timeoutMs = waitMs) const
    {
        return X11AppRun::shownWidget<T>(app, name, timeoutMs);
    }
    bool click(const QString& name) const
    {
        return xPointer ? clickAt(shown(name)) : X11AppRun::click(app, name, waitMs);
    }
    // Types into the field of that name (clicked first with the X server's pointer), replacing
    // its text.
    void typeInto(const QString& field, const QString& text)
    {
        auto* edit = shown<QLineEdit>(field);
        QVERIFY2(edit, qPrintable(field));
        if (xPointer) {
            X11_WALK_STEP(activate());
            QVERIFY(clickAt(edit));
            QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), waitMs);
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
            QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text}));
        } else {
            edit->clear();
            QVERIFY(X11AppRun::typeInto(app, field, text, waitMs));
        }
        QTRY_COMPARE_WITH_TIMEOUT(edit->text(), text, waitMs);
    }
    bool gone(const QString& name) const { return X11AppRun::noneShown(app, name, waitMs); }
    bool isShowing(const QString& name) const
    {
        for (QWidget* widget : app->findChildren<QWidget*>(name))
            if (widget->isVisible())
                return true;
        return false;
    }
    void activate()
    {
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, waitMs);
    }

    SettingsScreen* settings() const { return app->findChild<SettingsScreen*>(QStringLiteral("settings_screen")); }
    SettingsScreen* openSettings()
    {
        if (!click(QStringLiteral("btn_home_settings")))
            return nullptr;
        if (!QTest::qWaitFor(
                [this] { return settings() && settings()->isVisible() && !settings()->isDetectingBiometric(); },
                waitMs))
            return nullptr;
        return settings();
    }
    bool clickTile(const QString& name) { return X11AppRun::scrollToTile(settings(), name, 150) && click(name); }

    // Every text of the window with real glyphs and unclipped at the narrow and the wide size
    // (the walk goes on at the wide one), and pictures of both.
    void checkTexts(const QString& name, bool keepToasts = false)
    {
        X11AppRun::checkTextsAtBothSizes(app, name, keepToasts);
    }
    // The titles of the record cards the home shows, sorted.
    QStringList homeCardTitles() const { return X11AppRun::shownCardTitles(app); }
    // The home shows exactly these records.
    void homeShows(QStringList titles)
    {
        titles.sort();
        QTRY_VERIFY_WITH_TIMEOUT(!settings() || !settings()->isVisible(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(homeCardTitles(), titles, waitMs);
    }
    bool settled() const
    {
        return session() && !session()->isBusy() && !session()->isSyncing() && session()->pendingSyncCount() == 0;
    }

    // The root view as main() makes it, on the run's server, shown at 960x680.
    void startApp()
    {
        app = X11AppRun::createApp(*api);
        QVERIFY(app);
        host->setWindow(app);
        app->resize(960, 680);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app, waitMs));
        app->activateWindow();
    }
    // The app ends and starts again on the same profile: the root view goes with its session,
    // and what a new process would not hold (the vault key, the cached device key) goes too.
    // The credential store is the installation's and stays.
    void restartApp()
    {
        QPointer<SessionController> old = session();
        delete app;
        QTRY_VERIFY_WITH_TIMEOUT(!old, waitMs);
        VaultKeyManager::instance().lock();
        LocalDeviceKeyService::instance().resetCache();
        X11_WALK_STEP(startApp());
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), QuendrelTotpApp::Page::home, waitMs);
        X11_WALK_STEP(activate());
    }

    // A first start on the starter's server, consent given: the sign-in page.
    void firstStartOnSharedServer()
    {
        host = std::make_unique<X11HostWiring>();
        api = X11AppRun::sharedServerOptions();
        QVERIFY(api);
        X11_WALK_STEP(startApp());
        QVERIFY(click(QStringLiteral("btn_agree_privacy")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), QuendrelTotpApp::Page::signIn, waitMs);
    }
    // Out of the other windows' way, and back.
    void hideWindow() { app->hide(); }
    void showWindow()
    {
        app->show();
        app->raise();
        QVERIFY(QTest::qWaitForWindowExposed(app, waitMs));
        app->activateWindow();
    }
    // The end of a profile's run: a failure is marked in the walk's shared folder, so the
    // other profiles stop waiting for this one.
    void endProfileRun(const char* folderVariable)
    {
        if (QTest::currentTestFailed())
            X11WalkMarks::mark(folderVariable, QStringLiteral("failed"));
        delete app;
        host.reset();
    }
    void logOutInSettings()
    {
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_logout_tile")));
        QVERIFY(click(QStringLiteral("btn_account_logout_confirm")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!settings() || !settings()->isVisible(), waitMs);
    }

    // The sign-in page filled in and sent (the page is open).
    void submitSignIn(const QString& account, const QString& password)
    {
        QVERIFY(click(QStringLiteral("tab_password_login")));
        X11_WALK_STEP(typeInto(QStringLiteral("input_login_account"), account));
        X11_WALK_STEP(typeInto(QStringLiteral("input_login_password"), password));
        QVERIFY(click(QStringLiteral("btn_login_submit")));
    }
    // The vault's unlock prompt: the master password opens the vault.
    void unlockInPrompt(const QString& vaultPassword)
    {
        QVERIFY(shown(QStringLiteral("vault_recovery_dialog")));
        X11_WALK_STEP(typeInto(QStringLiteral("vault_password_field"), vaultPassword));
        QVERIFY(click(QStringLiteral("vault_primary_button")));
        QVERIFY(gone(QStringLiteral("vault_recovery_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->isVaultLocked(), waitMs);
    }
};
