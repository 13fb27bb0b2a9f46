// The settings page of the real app on a real X server (the private Xvfb named in
// QD_TEST_X11_DISPLAY; without it every test skips), walked as a new user would with real X
// input (xdotool): the language and theme, the app lock through the test PAM service, an
// encrypted export restored in a fresh profile, the CSV export, the quick-fill hotkey switch
// against another X client, and the about, legal, feedback and update entries. The host's X11
// hotkey and device channel are wired as main() wires them. Every run is its own process of
// this program with the profile it is given.
#include "app/quendrel_totp_app.h"
#include "app/root_session.h"
#include "core/services/app_lock/pam_local_auth.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/auto_update/update_service.h"
#include "features/home/totp_home_screen.h"
#include "features/session/session_controller.h"
#include "features/settings/settings_screen.h"
#include "support/auto_type_target.h"
#include "support/fake_server.h"
#include "support/test_pam_service.h"
#include "support/test_record_builder.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "support/x11_host_wiring.h"
#include "support/x11_other_client.h"
#include "widgets/app_button.h"
#include "widgets/app_toast.h"
#include "widgets/list_tile.h"
#include "widgets/section_header.h"
#include "widgets/toast_widget.h"
#include "widgets/toggle_switch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The outer tests hand this name to runPhases and main hands it to exec, so both sides must keep
// using the same constant.
constexpr const char* phaseVariable = "QD_SETTINGS_WALK_PHASE";
constexpr const char* pamFolderVariable = "QD_TEST_PAM_FOLDER";
constexpr const char* exchangeVariable = "QD_SETTINGS_WALK_FOLDER";
// The ceiling of one single wait, not of a whole phase. The waits poll and go on as soon as their
// condition holds.
constexpr int waitMs = 20000;
const QString pamService = QStringLiteral("qd-settings-test");
const QString backupPassword = QStringLiteral("walk-backup-pass");
// Shared by phases that run in different processes: prepareProfile saves this many records, and
// exportBoth and restoreInFreshProfile count them again.
constexpr int recordCount = 5;


// Turns the event loop for 120 ms after the command, so that the app can take in the X events it
// caused. The result tells only whether the command worked, not whether the app reacted, so
// callers check the widget afterwards.
bool xdotool(const QStringList& arguments)
{
    const bool done = AutoTypeTarget::xdotool(arguments);
    QTest::qWait(120);
    return done;
}

// Builds a path in the folder that runPhases puts in the environment. The folder is how the backup
// written by one process reaches another process with a different profile.
QString exchangeFile(const QString& name)
{
    return qEnvironmentVariable(exchangeVariable) + QLatin1Char('/') + name;
}

// Gives an empty string while no toast is up, so a polled contains() is simply false until the
// toast arrives.
QString toastText()
{
    return AppToast::current() ? AppToast::current()->message() : QString();
}
} // namespace

// The phases, each run in a child process that the outer test class starts by the slot's name.
// Those names are plain strings in runPhases calls, so renaming a slot means changing them too.
// Phases share no memory: what prepareProfile saved reaches the next one through the profile on
// disk. The helpers use QVERIFY, which on failure leaves only the helper; the calling slot goes
// on, though the test is marked as failed.
class SettingsWalkRuns : public QObject
{
    Q_OBJECT

    FakeServer server;
    // Holds the app's window after launch(), so cleanup() deletes the app first and the host
    // second.
    std::unique_ptr<X11HostWiring> host;
    // Becomes null when the app is destroyed, so deleting it in cleanup() is harmless even if
    // launch() stopped before creating it.
    QPointer<QuendrelTotpApp> app;

    void launch()
    {
        // pam_permit.so accepts whatever it is given, which is why appLock can type "any
        // password". The service is set up before the app exists, so that no lock prompt can come
        // earlier.
        writeTestPamService(pamService, "pam_permit.so");
        useTestPamService(pamService);
        host = std::make_unique<X11HostWiring>();
        // Takes the hotkey before the window is created; quickFillHotkey relies on it being held
        // from the start.
        QVERIFY(host->quickFill().setHotkeyEnabled(true));
        // The app is created against this server, so it has to be running first.
        QVERIFY(server.start());
        app = X11AppRun::createApp(server);
        QVERIFY(app);
        host->setWindow(app);
        app->resize(960, 680);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app, waitMs));
        app->activateWindow();
    }

    TotpHomeScreen* openHome()
    {
        launch();
        // A QVERIFY that fails in launch() returns from launch() alone. Without this check the
        // wait for the home would go on with a window that may not exist.
        if (QTest::currentTestFailed())
            return nullptr;
        return X11AppRun::activeHome(app, waitMs);
    }

    template <typename T = QWidget>
    T* shown(const QString& name) const
    {
        // Looks for a visible widget of type T for up to waitMs. Callers that need only its
        // presence leave T as QWidget and test the pointer.
        return X11AppRun::shownWidget<T>(app, name, waitMs);
    }
    bool click(const QString& name) const { return X11AppRun::click(app, name, waitMs); }
    bool gone(const QString& name) const { return X11AppRun::noneShown(app, name, waitMs); }
    // Looks the page up anew on each call, since it comes and goes with navigation. It is null
    // while there is no page, so code that may run at such a time tests it first.
    SettingsScreen* settings() const { return app->findChild<SettingsScreen*>(QStringLiteral("settings_screen")); }

    // Opens the settings page from the home's button.
    SettingsScreen* openSettings()
    {
        if (!click(QStringLiteral("btn_home_settings")))
            return nullptr;
        // Being visible is not enough: the page is handed out only once its biometric detection
        // has ended, so that later clicks on the lock tile don't race with it.
        if (!QTest::qWaitFor([this] { return settings() && settings()->isVisible() && !settings()->isDetectingBiometric(); },
                             waitMs))
            return nullptr;
        return settings();
    }

    // Scrolls the page to the tile and clicks it with the pointer.
    bool clickTile(const QString& name)
    {
        // The click is a real pointer click and needs the tile on screen, so it is tried only when
        // the scrolling succeeded.
        return X11AppRun::scrollToTile(settings(), name, 100) && click(name);
    }

    // Every text of the window with real glyphs and unclipped, and a picture of it.
    void checkTexts(const QString& name)
    {
        // Gives pending layout and painting time to finish, so that the check and the picture see
        // the settled window.
        QTest::qWait(300);
        const QStringList faults = TextChecker::faults(app);
        // On a fault this returns before the picture is taken; the message carries the view's name
        // and one fault per line.
        QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
        X11AppRun::screenImage(app, name);
    }

    // Types into the focused field of the window with the X server's keys, then Return.
    void typeIntoFocus(const QString& field, const QString& text)
    {
        // The X server sends keys to the focused window, not to a chosen widget, so both the
        // window and the field must have the focus before anything is typed.
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, waitMs);
        auto* edit = shown<QLineEdit>(field);
        QVERIFY(edit);
        if (!edit->hasFocus())
            QVERIFY(click(field));
        QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), waitMs);
        // Only the text is typed here. Submitting is left to the caller: appLock sends Return
        // itself, exportBoth clicks a button.
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text}));
        // Compares the whole content, so a lost key is noticed. It also means that the field must
        // be empty beforehand, as nothing here clears it.
        QTRY_COMPARE_WITH_TIMEOUT(edit->text(), text, waitMs);
    }

    // Names the file in the open in-window file dialog.
    void answerFileDialog(const QString& dialogName, const QString& path)
    {
        QFileDialog* dialog = nullptr;
        // The assignment inside the condition is intended: every poll searches again, and the
        // dialog found last stays in the variable for the lines below.
        QTRY_VERIFY_WITH_TIMEOUT((dialog = app->findChild<QFileDialog*>(dialogName)), waitMs);
        // The dialog must be a child inside the app's window and not a top-level window of its
        // own; the keys below are sent with the app's window active.
        QVERIFY(!dialog->isWindow());
        // This is the object name that Qt's own, non-native file dialog gives to its name field.
        auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(fileName);
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), fileName, waitMs);
        // Selects a suggested file name, if there is one, so that the typed path replaces it
        // instead of being added to it.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), path}));
        QTRY_COMPARE_WITH_TIMEOUT(fileName->text(), path, waitMs);
        // Accepts the dialog. Whether the file was really written or read is for the caller to
        // check, by the toast or the next dialog.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    }

    void choose(const QString& tile, const QString& row)
    {
        QVERIFY(clickTile(tile));
        QVERIFY(click(row));
        // Waits until the picker has closed, so that the next click doesn't land on it.
        QVERIFY(gone(row));
    }

private slots:
    // QTest calls this after each slot, also after a failed one, so no window or hotkey grab is
    // left for a later slot.
    void cleanup()
    {
        delete app;
        host.reset();
    }

    // Consent, offline use and a few records.
    void prepareProfile()
    {
        launch();
        SessionController* session = X11AppRun::agreeAndUseOffline(app, waitMs);
        QVERIFY(session);
        // Saves straight through the session, not through the dialogs. waitFor turns the event
        // loop until each save has ended, so the records are stored one after another: user0 with
        // Service 0 up to user4 with Service 4.
        for (int i = 0; i < recordCount; ++i)
            QCoro::waitFor(session->saveRecord(TestRecordBuilder(0, QStringLiteral("user%1@example.com").arg(i))
                                                   .issuer(QStringLiteral("Service %1").arg(i))
                                                   .secret(QStringLiteral("JBFHX9CSUMMI2IFV"))));
        // The phase ends only when the home lists all five, so the next process can count on them.
        QTRY_COMPARE_WITH_TIMEOUT(app->findChild<TotpHomeScreen*>()->visibleRecords().size(), recordCount, waitMs);
    }

    // Started in Chinese: English through the picker changes the page, the home behind it and
    // an open dialog at once; back to Chinese; dark, then light.
    void languageAndTheme()
    {
        TotpHomeScreen* home = openHome();
        QVERIFY(home);
        QVERIFY(openSettings());
        // The pointer is kept across the language changes below, so the page has to change its
        // texts in place; a rebuilt page would leave it dangling.
        auto* title = shown<QLabel>(QStringLiteral("settings_title"));
        QCOMPARE(title->text(), QStringLiteral("设置"));
        checkTexts(QStringLiteral("settings_walk_zh_top"));
        choose(QStringLiteral("settings_language_tile"), QStringLiteral("language_en"));
        // Only the first comparison waits. Those after it look once, so the section title, the
        // tile and the home's button must have changed by the time the title has.
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), QStringLiteral("Settings"), waitMs);
        QCOMPARE(app->findChild<SectionHeader*>(QStringLiteral("settings_security_card_title"))->text(),
                 QStringLiteral("Security & Protection"));
        QCOMPARE(app->findChild<ListTile*>(QStringLiteral("settings_language_tile"))->subtitle(), QStringLiteral("English"));
        QCOMPARE(app->findChild<AppButton*>(QStringLiteral("btn_home_settings"))->label(), QStringLiteral("Settings"));
        checkTexts(QStringLiteral("settings_walk_en_top"));

        // With the about dialog open, the session's language changes under it.
        QVERIFY(clickTile(QStringLiteral("settings_about_tile")));
        auto* description = shown<QLabel>(QStringLiteral("about_app_description"));
        QVERIFY(description);
        QVERIFY(description->text().startsWith(QLatin1String("Secure")));
        // Set through the session because the open dialog covers the language tile.
        QCoro::waitFor(app->session()->sessionController()->setLocale(QStringLiteral("zh")));
        QTRY_VERIFY_WITH_TIMEOUT(description->text().startsWith(QStringLiteral("安全")), waitMs);
        QCOMPARE(title->text(), QStringLiteral("设置"));
        checkTexts(QStringLiteral("settings_walk_zh_about"));
        QVERIFY(click(QStringLiteral("about_app_got_it")));
        QVERIFY(gone(QStringLiteral("about_app_dialog")));
        QCOMPARE(app->findChild<ListTile*>(QStringLiteral("settings_language_tile"))->subtitle(), QStringLiteral("简体中文"));

        choose(QStringLiteral("settings_theme_tile"), QStringLiteral("theme_dark"));
        QTRY_VERIFY_WITH_TIMEOUT(app->isDarkTheme(), waitMs);
        checkTexts(QStringLiteral("settings_walk_zh_dark"));
        choose(QStringLiteral("settings_theme_tile"), QStringLiteral("theme_light"));
        QTRY_VERIFY_WITH_TIMEOUT(!app->isDarkTheme(), waitMs);
        checkTexts(QStringLiteral("settings_walk_zh_light"));
        // "Follow system" forgets the choice.
        choose(QStringLiteral("settings_language_tile"), QStringLiteral("language_system"));
        // No stored locale is left, which differs from having stored the language that the system
        // happens to use.
        QTRY_VERIFY_WITH_TIMEOUT(!app->session()->sessionController()->locale(), waitMs);
    }

    // The lock on through the password prompt in the window, a timeout, then "Lock Vault Now"
    // covers the window until the password is given again.
    void appLock()
    {
        QVERIFY(openHome());
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_biometric_tile")));
        QVERIFY(shown(QStringLiteral("password_prompt")));
        typeIntoFocus(QStringLiteral("password_prompt_field"), QStringLiteral("any password"));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        // The switch counts as on only if three places agree: the page's own state, the security
        // service and the toggle that the user sees.
        QTRY_VERIFY_WITH_TIMEOUT(settings()->appLock()->isBiometricEnabled(), waitMs);
        QVERIFY(SecurityService::instance().isBiometricEnabledSync());
        QVERIFY(app->findChild<ToggleSwitch*>(QStringLiteral("settings_biometric_switch"))->isChecked());
        // The number in the row's name is the timeout in seconds, 1800 for 30 minutes, and the
        // service must report the same value.
        choose(QStringLiteral("settings_auto_lock_tile"), QStringLiteral("auto_lock_1800"));
        QTRY_COMPARE_WITH_TIMEOUT(SecurityService::instance().getAutoLockTimeoutSecondsSync(), 1800, waitMs);
        checkTexts(QStringLiteral("settings_walk_lock_on"));

        QVERIFY(clickTile(QStringLiteral("settings_lock_now_tile")));
        QTRY_VERIFY_WITH_TIMEOUT(app->authGuard()->isLocked(), waitMs);
        QVERIFY(shown(QStringLiteral("app_lock_view")));
        // Either outcome is fine, the page destroyed or merely hidden, as long as nothing of the
        // settings shows while the app is locked.
        QTRY_VERIFY_WITH_TIMEOUT(!settings() || !settings()->isVisible(), waitMs);
        QVERIFY(shown(QStringLiteral("password_prompt")));
        typeIntoFocus(QStringLiteral("password_prompt_field"), QStringLiteral("any password"));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(!app->authGuard()->isLocked(), waitMs);
        QVERIFY(shown(QStringLiteral("btn_home_settings")));
    }

    // A password backup saved through the in-window dialog (0600), then the CSV after its
    // warning, read back.
    void exportBoth()
    {
        QVERIFY(openHome());
        QVERIFY(openSettings());
        const QString backup = exchangeFile(QStringLiteral("walk_backup.txt"));
        QVERIFY(clickTile(QStringLiteral("settings_export_tile")));
        QVERIFY(click(QStringLiteral("export_format_encrypted")));
        QVERIFY(click(QStringLiteral("export_option_password")));
        typeIntoFocus(QStringLiteral("export_password_field"), backupPassword);
        typeIntoFocus(QStringLiteral("export_confirm_field"), backupPassword);
        checkTexts(QStringLiteral("settings_walk_export_dialog"));
        QVERIFY(click(QStringLiteral("export_confirm")));
        answerFileDialog(QStringLiteral("file_save_dialog"), backup);
        QTRY_VERIFY_WITH_TIMEOUT(toastText().contains(QLatin1String("walk_backup.txt")), waitMs);
        // Qt reports the rights of a file's owner under both the Owner and the User flags, so both
        // pairs are masked out. Mode 0600 leaves nothing; 0644 would leave ReadGroup and ReadOther
        // and fail.
        QCOMPARE(QFile(backup).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());

        const QString csvPath = exchangeFile(QStringLiteral("walk_codes.csv"));
        QVERIFY(clickTile(QStringLiteral("settings_export_tile")));
        QVERIFY(click(QStringLiteral("export_format_csv")));
        QVERIFY(shown(QStringLiteral("csv_export_warning")));
        checkTexts(QStringLiteral("settings_walk_csv_warning"));
        QVERIFY(click(QStringLiteral("csv_export_warning_confirm")));
        answerFileDialog(QStringLiteral("file_save_dialog"), csvPath);
        // Waits for the toast with this file's name before reading, as the toast of the first
        // export may still be showing.
        QTRY_VERIFY_WITH_TIMEOUT(toastText().contains(QLatin1String("walk_codes.csv")), waitMs);
        QFile csv(csvPath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line more than there are records, 5 + 1 = 6. The empty part after a final line break
        // is skipped and doesn't count.
        QCOMPARE(lines.size(), recordCount + 1);
        // The CSV holds the secrets in plain text, unlike the password backup, hence the warning
        // that comes first.
        QVERIFY(lines.join(QLatin1Char('\n')).contains(QLatin1String("JBFHX9CSUMMI2IFV")));
    }

    // A fresh profile: the backup comes back through the import tile, with its password.
    void restoreInFreshProfile()
    {
        // Uses launch() and not openHome(), because a fresh profile asks for consent before it
        // shows the home.
        launch();
        QVERIFY(X11AppRun::agreeAndUseOffline(app, waitMs));
        QVERIFY(X11AppRun::activeHome(app, waitMs));
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_import_tile")));
        answerFileDialog(QStringLiteral("file_pick_dialog"), exchangeFile(QStringLiteral("walk_backup.txt")));
        QVERIFY(shown(QStringLiteral("import_password_dialog")));
        typeIntoFocus(QStringLiteral("import_password_field"), backupPassword);
        QVERIFY(click(QStringLiteral("import_confirm")));
        QTRY_VERIFY_WITH_TIMEOUT(toastText().contains(QString::number(recordCount)), waitMs);
        // The profile started without records, so a count of five can come only from the backup.
        QTRY_COMPARE_WITH_TIMEOUT(app->session()->sessionController()->activeRecords().size(), recordCount, waitMs);
    }

    // The hotkey switch of the quick-fill options lets go of Ctrl+Alt+L and takes it again.
    void quickFillHotkey()
    {
        QVERIFY(openHome());
        QVERIFY(openSettings());
        // An X server lets only one client grab a key combination, so a refused grab means that
        // the app holds it. The other client lives for this one call, so that the probe doesn't
        // keep the hotkey from the app when it is switched on again.
        const auto heldByUs = [] {
            X11OtherClient other;
            return !other.grabHotkey();
        };
        QVERIFY(heldByUs());
        QVERIFY(clickTile(QStringLiteral("settings_passkey_provider_tile")));
        auto* hotkey = shown<ToggleSwitch>(QStringLiteral("quick_fill_hotkey_switch"));
        QVERIFY(hotkey);
        QVERIFY(hotkey->isChecked());
        checkTexts(QStringLiteral("settings_walk_quick_fill_options"));
        QVERIFY(click(QStringLiteral("quick_fill_hotkey_switch")));
        QTRY_VERIFY_WITH_TIMEOUT(!hotkey->isChecked(), waitMs);
        // The grab is released a little after the switch moves, so this is polled. It also shows
        // that the probe can tell a free hotkey from a held one.
        QTRY_VERIFY_WITH_TIMEOUT(!heldByUs(), waitMs);
        QVERIFY(click(QStringLiteral("quick_fill_hotkey_switch")));
        QTRY_VERIFY_WITH_TIMEOUT(hotkey->isChecked(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(heldByUs(), waitMs);
        QVERIFY(click(QStringLiteral("quick_fill_done")));
        QVERIFY(gone(QStringLiteral("quick_fill_options_dialog")));
    }

    // About, agreement, privacy, feedback and the update tile open and close.
    void servicesOpenAndClose()
    {
        QVERIFY(openHome());
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_about_tile")));
        QVERIFY(shown(QStringLiteral("about_app_dialog")));
        checkTexts(QStringLiteral("settings_walk_about"));
        QVERIFY(click(QStringLiteral("about_app_got_it")));
        QVERIFY(gone(QStringLiteral("about_app_dialog")));
        for (const char* tile : {"settings_agreement_tile", "settings_privacy_tile"}) {
            QVERIFY(clickTile(QString::fromLatin1(tile)));
            QVERIFY(shown(QStringLiteral("legal_close")));
            checkTexts(QStringLiteral("settings_walk_") + QLatin1String(tile));
            QVERIFY(click(QStringLiteral("legal_close")));
            // Both tiles open a document with the same widget names, so the first must be gone
            // before the second round, or its close button could be taken for the new one.
            QVERIFY(gone(QStringLiteral("legal_document")));
        }
        QVERIFY(clickTile(QStringLiteral("settings_feedback_tile")));
        QVERIFY(shown(QStringLiteral("feedback_dialog")));
        checkTexts(QStringLiteral("settings_walk_feedback"));
        QVERIFY(click(QStringLiteral("btn_feedback_cancel")));
        QVERIFY(gone(QStringLiteral("feedback_dialog")));
        // The fake server offers no update: the check ends up to date, or failed.
        QVERIFY(clickTile(QStringLiteral("settings_software_update_tile")));
        QTRY_VERIFY_WITH_TIMEOUT(UpdateService::instance().status() == UpdateStatus::noUpdate
                                     || UpdateService::instance().status() == UpdateStatus::failed,
                                 waitMs);
        checkTexts(QStringLiteral("settings_walk_update"));
        // One step back from here must end at the home, whose settings button is then visible
        // again.
        QVERIFY(click(QStringLiteral("btn_appbar_back")));
        QVERIFY(shown(QStringLiteral("btn_home_settings")));
    }
};

// The outer tests, which touch no app themselves. Each makes temporary profiles, runs phases of
// SettingsWalkRuns in them in the given order and expects an empty failure text. The folders are
// locals of the slot, so they outlast its runs and are removed when it returns.
class SettingsWalkX11Test : public X11RunStarter
{
    Q_OBJECT

    QString runPhases(const QStringList& phases, const QString& profile, const QString& exchange,
                      const QString& language = QStringLiteral("en_US")) const
    {
        // Lies inside the profile, so runs with different profiles don't share PAM files. It is
        // created before the child process starts.
        const QString pamFolder = profile + QStringLiteral("/pam");
        QDir().mkpath(pamFolder);
        QProcessEnvironment extra;
        extra.insert(QString::fromLatin1(pamFolderVariable), pamFolder);
        extra.insert(QString::fromLatin1(exchangeVariable), exchange);
        return X11AppRun::runPhases(phaseVariable, phases, profile, display, language, extra);
    }

private slots:
    void languageAndThemeApplyAtOnce()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        // These phases exchange no files, so the profile doubles as the exchange folder. The
        // Chinese locale matters: languageAndTheme expects Chinese texts at its start.
        const QString failure = runPhases({QStringLiteral("prepareProfile"), QStringLiteral("languageAndTheme")},
                                          profile.path(), profile.path(), QStringLiteral("zh_CN"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void appLockFromSettings()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure
            = runPhases({QStringLiteral("prepareProfile"), QStringLiteral("appLock")}, profile.path(), profile.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void exportThenRestoreInAFreshProfile()
    {
        // The two profiles share only the exchange folder, so nothing but the exported file can
        // carry the records over.
        QTemporaryDir first;
        QTemporaryDir fresh;
        QTemporaryDir exchange;
        QVERIFY(first.isValid() && fresh.isValid() && exchange.isValid());
        QString failure = runPhases({QStringLiteral("prepareProfile"), QStringLiteral("exportBoth")}, first.path(),
                                    exchange.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // prepareProfile is left out on purpose here: it would put the same five records in place
        // and the restore would prove nothing.
        failure = runPhases({QStringLiteral("restoreInFreshProfile")}, fresh.path(), exchange.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void quickFillHotkeySwitch()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure = runPhases({QStringLiteral("prepareProfile"), QStringLiteral("quickFillHotkey")},
                                          profile.path(), profile.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Each row runs the slot below once, with its own new profile, since texts that fit in one
    // language may be clipped in the other.
    void servicesOpenAndClose_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
        QTest::newRow("en") << QStringLiteral("en_US");
    }
    void servicesOpenAndClose()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure = runPhases({QStringLiteral("prepareProfile"), QStringLiteral("servicesOpenAndClose")},
                                          profile.path(), profile.path(), language);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

// The same program serves as the outer test and as each child run; exec gets both classes and the
// variable that names the phase.
int main(int argc, char** argv)
{
    return X11AppRun::exec<SettingsWalkRuns, SettingsWalkX11Test>(phaseVariable, argc, argv);
}

#include "settings_walk_x11_test.moc"
