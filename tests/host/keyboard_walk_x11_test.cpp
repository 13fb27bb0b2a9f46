// The real app on a real X server (the private Xvfb named in QD_TEST_X11_DISPLAY; without it
// every test skips), walked by a new user with the keyboard alone, in Chinese and in English:
// Tab, Shift+Tab, Return, Escape, the arrows and the app's own shortcuts, sent as real X key
// presses (xdotool); no pointer event at all, and the widgets are only read. The walk agrees to
// the privacy notice, goes offline, adds a record, changes the language (and back) and the
// theme, exports a password backup, then in a fresh profile restores it and switches the app
// lock on and off; the fresh profile restores from the empty home in Chinese and from the
// settings in English. Each step is saved with the focus where the user left it when
// QD_SCREENSHOT_DIR is set.
#include "app/quendrel_totp_app.h"
#include "core/services/app_lock/pam_local_auth.h"
#include "core/services/app_lock/security_service.h"
#include "features/home/totp_home_screen.h"
#include "features/settings/settings_screen.h"
#include "support/auto_type_target.h"
#include "support/fake_server.h"
#include "support/test_pam_service.h"
#include "support/x11_app_run.h"
#include "widgets/app_toast.h"
#include "widgets/focus_ring.h"
#include "widgets/toast_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr const char* phaseVariable = "QD_KEYBOARD_WALK_PHASE";
constexpr const char* folderVariable = "QD_KEYBOARD_WALK_FOLDER";
constexpr const char* pamFolderVariable = "QD_TEST_PAM_FOLDER";
// Where the fresh profile restores the backup from: "home" (the empty vault's guide) or the
// settings.
constexpr const char* restoreVariable = "QD_KEYBOARD_WALK_RESTORE";
constexpr int waitMs = 20000;
// How long one key press may take to move the focus.
constexpr int keyMs = 3000;
const QString pamService = QStringLiteral("qd-keyboard-walk");
const QString issuer = QStringLiteral("Keyboard Bank");
const QString account = QStringLiteral("walker@example.com");
const QString secret = QStringLiteral("JBSWY3DPEHPK3PXP");
const QString backupPassword = QStringLiteral("keys-backup-pass");
const QString backupName = QStringLiteral("keyboard_backup.txt");
// The key that presses the focused button or link, and submits a form from its last field.
const QString pressKey = QStringLiteral("Return");

QString sharedFile(const QString& name)
{
    return qEnvironmentVariable(folderVariable) + QLatin1Char('/') + name;
}

// Ends the calling function when the call failed a check: QtTest's checks return from the
// helper they fail in only.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

QString describe(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("(no focus)");
    const QString name = widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ')
        + (name.isEmpty() && widget->parentWidget() ? QStringLiteral("in ") + describe(widget->parentWidget()) : name);
}

// Whether every ancestor shows the whole widget: no scroll area or frame clips it.
bool wholeOnScreen(const QWidget* widget)
{
    for (const QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const QRect area(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
        if (!ancestor->rect().contains(area))
            return false;
        if (ancestor->isWindow())
            break;
    }
    return true;
}

QString toastText()
{
    return AppToast::current() ? AppToast::current()->message() : QString();
}
} // namespace

class KeyboardWalkRuns : public QObject
{
    Q_OBJECT

    FakeServer server;
    QPointer<QuendrelTotpApp> app;
    int shots = 0;

    bool chinese() const { return QLocale().language() == QLocale::Chinese; }
    template <typename T = QWidget>
    T* shown(const QString& name) const
    {
        return X11AppRun::shownWidget<T>(app, name, waitMs);
    }
    bool gone(const QString& name) const { return X11AppRun::noneShown(app, name, waitMs); }
    SettingsScreen* settings() const { return app->findChild<SettingsScreen*>(QStringLiteral("settings_screen")); }
    TotpHomeScreen* home() const { return app->findChild<TotpHomeScreen*>(); }
    static QWidget* focus() { return QApplication::focusWidget(); }

    // Real X key presses, each a key name or chord as xdotool spells it ("Tab", "ctrl+n").
    static void keys(const QStringList& names)
    {
        QVERIFY2(AutoTypeTarget::xdotool(QStringList{QStringLiteral("key")} + names), qPrintable(names.join(' ')));
    }
    static void type(const QString& text)
    {
        QVERIFY(
            AutoTypeTarget::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text}));
    }

    // The step's picture with the focus where it is, as the X server shows the window: on a
    // control the user can see. On the home (`onHome`) the picked record shows; the keys are
    // with the screen itself, for its shortcuts, or back on the home's control that opened the
    // page the user came from.
    void shot(const QString& step, bool onHome = false)
    {
        qInfo().noquote() << step << "focus:" << describe(focus());
        QWidget* focused = focus();
        if (onHome) {
            const bool held = focused == home()
                || (focused && home()->isAncestorOf(focused) && focused->isEnabled()
                    && !focused->visibleRegion().isEmpty() && (focused->focusPolicy() & Qt::TabFocus));
            QVERIFY2(held, qPrintable(step + QStringLiteral(": the focus is on ") + describe(focused)));
        } else {
            QVERIFY2(focused && focused->isEnabled() && !focused->visibleRegion().isEmpty()
                         && (focused->focusPolicy() & Qt::TabFocus),
                     qPrintable(step + QStringLiteral(": the focus is on ") + describe(focused)));
            // A page that changed under the focus settles with the focused control in view.
            QVERIFY2(QTest::qWaitFor([&] { return wholeOnScreen(focused); }, waitMs),
                     qPrintable(step + QStringLiteral(": the focused ") + describe(focused)
                                + QStringLiteral(" is cut off")));
        }
        // Layouts the last change asked for settle before the picture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        app->repaint();
        X11AppRun::screenImage(app,
                               QStringLiteral("kwalk_%1_%2_%3_%4")
                                   .arg(QLocale().name(), QString::fromLatin1(QTest::currentTestFunction()))
                                   .arg(++shots, 2, 10, QLatin1Char('0'))
                                   .arg(step));
    }

    // The focused control has the accent ring of a keyboard's focus on it, as the picture of
    // the step shows; with `narrowToo` also at the narrow size, the window back at its own after.
    void ringShownOnFocus(const QString& step, bool narrowToo = false)
    {
        QWidget* focused = focus();
        QVERIFY(focused);
        const auto ringed = [focused] {
            if (!focused->window()->testAttribute(Qt::WA_KeyboardFocusChange))
                return false;
            for (FocusRing* ring : focused->window()->findChildren<FocusRing*>()) {
                if (ring->target() == focused && ring->isVisible())
                    return true;
            }
            return false;
        };
        QVERIFY2(QTest::qWaitFor(ringed, keyMs),
                 qPrintable(step + QStringLiteral(": no ring on ") + describe(focused)));
        STEP(shot(step));
        if (!narrowToo)
            return;
        const QSize wide = app->size();
        app->resize(440, 760);
        QTRY_COMPARE_WITH_TIMEOUT(app->size(), QSize(440, 760), waitMs);
        QVERIFY2(QTest::qWaitFor(ringed, keyMs), qPrintable(step + QStringLiteral(" at 440: no ring")));
        STEP(shot(step + QStringLiteral("_440")));
        app->resize(wide);
        QTRY_COMPARE_WITH_TIMEOUT(app->size(), wide, waitMs);
    }

    // Moves the focus with Tab (Shift+Tab when `back`) until the widget of that name has it, as
    // a user reads the marks on the screen; fails when a press leaves the focus where it was
    // or the stops come round again without it.
    void tabTo(const QString& name, bool back = false)
    {
        QSet<QWidget*> seen;
        QStringList stops;
        for (;;) {
            QWidget* current = focus();
            if (current && current->objectName() == name)
                return;
            stops << describe(current);
            QVERIFY2(
                !seen.contains(current),
                qPrintable(name + QStringLiteral(" is not among the Tab stops: ") + stops.join(QStringLiteral(", "))));
            seen.insert(current);
            STEP(keys({back ? QStringLiteral("shift+Tab") : QStringLiteral("Tab")}));
            QVERIFY2(QTest::qWaitFor([&] { return focus() != current; }, keyMs),
                     qPrintable(QStringLiteral("Tab towards %1 left the focus on %2").arg(name, describe(current))));
        }
    }
    // One Tab from where the focus is.
    void tabOnce()
    {
        QWidget* current = focus();
        STEP(keys({QStringLiteral("Tab")}));
        QVERIFY2(QTest::qWaitFor([&] { return focus() != current; }, keyMs),
                 qPrintable(QStringLiteral("Tab left the focus on ") + describe(current)));
    }
    // Escape closes what shows the widget of that name and hands the focus back to the
    // widget of the name `to` (a tile that opened it).
    void escapeBackTo(const QString& name, const QString& to)
    {
        STEP(keys({QStringLiteral("Escape")}));
        QVERIFY2(gone(name), qPrintable(QStringLiteral("Escape did not close ") + name));
        STEP(focusLandsOn(to));
    }
    void escapeBackTo(const QString& name, QWidget* holder)
    {
        STEP(keys({QStringLiteral("Escape")}));
        QVERIFY2(gone(name), qPrintable(QStringLiteral("Escape did not close ") + name));
        QVERIFY2(
            QTest::qWaitFor([&] { return focus() && (focus() == holder || holder->isAncestorOf(focus())); }, waitMs),
            qPrintable(QStringLiteral("after %1 the focus is on %2").arg(name, describe(focus()))));
    }
    // Down picks the first record of the home, which shows it as picked.
    void selectWithDown()
    {
        STEP(keys({QStringLiteral("Down")}));
        QTRY_VERIFY_WITH_TIMEOUT(home()->selectedRecordId().has_value(), waitMs);
        QCOMPARE(home()->visibleRecords().constFirst().issuer(), std::optional(issuer));
    }
    // One arrow key moves the focus within a group of choices to the widget of that name.
    void arrowTo(const QString& name, const QString& arrow)
    {
        STEP(keys({arrow}));
        QVERIFY2(QTest::qWaitFor([&] { return focus() && focus()->objectName() == name; }, keyMs),
                 qPrintable(QStringLiteral("%1 left the focus on %2, not on %3").arg(arrow, describe(focus()), name)));
    }
    // The focus reaches the widget of that name by Tab, and Return presses it.
    void press(const QString& name, bool back = false)
    {
        STEP(tabTo(name, back));
        STEP(keys({pressKey}));
    }
    // The widget of that name takes the focus without a key (a dialog's first field).
    void focusLandsOn(const QString& name)
    {
        QVERIFY2(QTest::qWaitFor([&] { return focus() && focus()->objectName() == name; }, waitMs),
                 qPrintable(QStringLiteral("the focus is on %1, not on %2").arg(describe(focus()), name)));
    }
    // Types into the field of that name, which the user reached by Tab.
    void fill(const QString& name, const QString& text, bool back = false)
    {
        STEP(tabTo(name, back));
        STEP(type(text));
        auto* edit = qobject_cast<QLineEdit*>(focus());
        QVERIFY(edit);
        QTRY_COMPARE_WITH_TIMEOUT(edit->text(), text, waitMs);
    }

    void launch()
    {
        QVERIFY(writeTestPamService(pamService, "pam_permit.so"));
        useTestPamService(pamService);
        // The pointer rests outside the window before it opens, so no hover look mixes with
        // the focus marks.
        QVERIFY(AutoTypeTarget::xdotool({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("790")}));
        QVERIFY(server.start());
        app = X11AppRun::startApp(server);
        QVERIFY(app);
        QVERIFY(QTest::qWaitForWindowExposed(app, waitMs));
        // Without a window manager nothing activates the window; a user's desktop would.
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, waitMs);
    }

    // A first start: the privacy notice agreed to, the sign-in page left for the offline vault.
    void firstStart()
    {
        STEP(launch());
        QVERIFY(shown(QStringLiteral("btn_agree_privacy")));
        STEP(tabTo(QStringLiteral("btn_agree_privacy")));
        STEP(shot(QStringLiteral("consent_agree")));
        STEP(keys({pressKey}));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), QuendrelTotpApp::Page::signIn, waitMs);
        QVERIFY(shown(QStringLiteral("btn_continue_offline")));
        STEP(tabTo(QStringLiteral("btn_continue_offline")));
        STEP(shot(QStringLiteral("login_offline")));
        STEP(keys({pressKey}));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), QuendrelTotpApp::Page::home, waitMs);
        QVERIFY(shown(QStringLiteral("btn_home_settings")));
        // The home holds the focus for its shortcuts; Tab shows where the keys are.
        STEP(tabOnce());
        STEP(shot(QStringLiteral("home")));
    }

    // Ctrl+, from the home; the settings page has read its switches.
    void openSettings()
    {
        STEP(keys({QStringLiteral("ctrl+comma")}));
        QTRY_VERIFY_WITH_TIMEOUT(settings() && settings()->isVisible() && !settings()->isDetectingBiometric(), waitMs);
        QVERIFY(shown(QStringLiteral("settings_title")));
    }

    // A picker of the settings opened from its tile; the row of that name taken with Return.
    void choose(const QString& tile, const QString& row, bool back = false)
    {
        STEP(press(tile, back));
        QVERIFY(shown(row));
        STEP(tabTo(row));
        STEP(shot(row));
        STEP(keys({pressKey}));
        QVERIFY(gone(row));
        QVERIFY2(QTest::qWaitFor([&] { return focus() && focus()->objectName() == tile; }, waitMs),
                 qPrintable(QStringLiteral("after the picker the focus is on ") + describe(focus())));
    }

    // The in-window file dialog answered with a path typed into its name field.
    void answerFileDialog(const QString& dialogName, const QString& path)
    {
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = app->findChild<QFileDialog*>(dialogName)) && dialog->isVisible(), waitMs);
        STEP(focusLandsOn(QStringLiteral("fileNameEdit")));
        STEP(keys({QStringLiteral("ctrl+a")}));
        STEP(type(path));
        QTRY_COMPARE_WITH_TIMEOUT(qobject_cast<QLineEdit*>(focus())->text(), path, waitMs);
        STEP(shot(dialogName));
        STEP(keys({pressKey}));
        QVERIFY(gone(dialogName));
    }

    // The home lists the record typed in, with its account and secret.
    bool listed() const
    {
        for (const TotpRecord& record : home()->visibleRecords())
            if (record.issuer() == issuer && record.name() == account && record.secret() == secret)
                return true;
        return false;
    }

private slots:
    void cleanup() { delete app; }

    // Consent, offline use, a record added, the language there and back, the theme, and a
    // password backup written to the shared folder.
    void addAndExport()
    {
        STEP(firstStart());

        // The add button is a stop of its own; Escape puts its sheet away and the focus back.
        // Ctrl+N opens the same quick actions, the first of which adds a record.
        STEP(press(QStringLiteral("fab_quick_actions")));
        QVERIFY(shown(QStringLiteral("home_quick_action_sheet")));
        STEP(escapeBackTo(QStringLiteral("home_quick_action_sheet"), QStringLiteral("fab_quick_actions")));
        STEP(keys({QStringLiteral("ctrl+n")}));
        QVERIFY(shown(QStringLiteral("home_quick_action_sheet")));
        STEP(tabTo(QStringLiteral("action_add_credential")));
        STEP(shot(QStringLiteral("quick_actions")));
        STEP(keys({pressKey}));
        QVERIFY(shown(QStringLiteral("totp_edit_screen")));
        STEP(fill(QStringLiteral("input_issuer"), issuer));
        // The account's field is the one above.
        STEP(fill(QStringLiteral("input_account_name"), account, true));
        STEP(fill(QStringLiteral("input_secret_key"), secret));
        STEP(shot(QStringLiteral("editor_filled")));
        // Escape asks before the typed record is thrown away; Escape again keeps editing.
        STEP(keys({QStringLiteral("Escape")}));
        QVERIFY(shown(QStringLiteral("discard_changes_dialog")));
        STEP(escapeBackTo(QStringLiteral("discard_changes_dialog"), QStringLiteral("input_secret_key")));
        STEP(press(QStringLiteral("btn_save_credential")));
        QTRY_VERIFY_WITH_TIMEOUT(home() && home()->isVisible() && listed(), waitMs);
        // The arrows pick the record on the home.
        STEP(selectWithDown());
        STEP(shot(QStringLiteral("home_listed"), true));

        // The language to the other one and back, then the dark theme.
        STEP(openSettings());
        STEP(tabOnce());
        STEP(shot(QStringLiteral("settings")));
        auto* title = shown<QLabel>(QStringLiteral("settings_title"));
        const QString own = title->text();
        const bool zh = chinese();
        STEP(choose(QStringLiteral("settings_language_tile"),
                    zh ? QStringLiteral("language_en") : QStringLiteral("language_zh")));
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), zh ? QStringLiteral("Settings") : QStringLiteral("设置"), waitMs);
        STEP(shot(QStringLiteral("language_changed")));
        STEP(choose(QStringLiteral("settings_language_tile"),
                    zh ? QStringLiteral("language_zh") : QStringLiteral("language_en")));
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), own, waitMs);
        // The theme's tile is the one above the language's.
        STEP(choose(QStringLiteral("settings_theme_tile"), QStringLiteral("theme_dark"), true));
        QTRY_VERIFY_WITH_TIMEOUT(app->isDarkTheme(), waitMs);
        STEP(shot(QStringLiteral("dark")));

        // A password backup.
        STEP(press(QStringLiteral("settings_export_tile")));
        QVERIFY(shown(QStringLiteral("export_format_encrypted")));
        STEP(escapeBackTo(QStringLiteral("export_format_encrypted"), QStringLiteral("settings_export_tile")));
        STEP(keys({pressKey}));
        QVERIFY(shown(QStringLiteral("export_format_encrypted")));
        STEP(press(QStringLiteral("export_format_encrypted")));
        QVERIFY(shown(QStringLiteral("export_password_dialog")));
        // The two kinds are one group of choices: the arrows move between them.
        STEP(tabTo(QStringLiteral("export_option_device")));
        STEP(arrowTo(QStringLiteral("export_option_password"), QStringLiteral("Down")));
        QVERIFY(qobject_cast<QAbstractButton*>(focus())->isChecked());
        STEP(shot(QStringLiteral("export_kind")));
        STEP(fill(QStringLiteral("export_password_field"), backupPassword));
        STEP(fill(QStringLiteral("export_confirm_field"), backupPassword));
        STEP(shot(QStringLiteral("export_password")));
        STEP(keys({pressKey}));
        STEP(answerFileDialog(QStringLiteral("file_save_dialog"), sharedFile(backupName)));
        QTRY_VERIFY_WITH_TIMEOUT(toastText().contains(backupName), waitMs);
        QVERIFY(QFile::exists(sharedFile(backupName)));
        STEP(shot(QStringLiteral("exported")));
        QVERIFY2(focus() && settings()->isAncestorOf(focus()),
                 qPrintable(QStringLiteral("after the export the focus is on ") + describe(focus())));

        // Escape leaves the settings for the home.
        STEP(keys({QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(!settings() || !settings()->isVisible(), waitMs);
        QVERIFY(shown(QStringLiteral("btn_home_settings")));
    }

    // A fresh profile: the backup restored from the settings, then the app lock on and off.
    void restoreAndLock()
    {
        STEP(firstStart());
        // From the empty home's guide, or from the settings' import tile.
        const bool fromHome = qEnvironmentVariable(restoreVariable) == QLatin1String("home");
        const QString opener =
            fromHome ? QStringLiteral("empty_guide_restore_backup") : QStringLiteral("settings_import_tile");
        if (!fromHome)
            STEP(openSettings());
        STEP(press(opener));
        QVERIFY(shown(QStringLiteral("file_pick_dialog")));
        STEP(escapeBackTo(QStringLiteral("file_pick_dialog"), opener));
        STEP(keys({pressKey}));
        STEP(answerFileDialog(QStringLiteral("file_pick_dialog"), sharedFile(backupName)));
        QVERIFY(shown(QStringLiteral("import_password_dialog")));
        STEP(fill(QStringLiteral("import_password_field"), backupPassword));
        STEP(shot(QStringLiteral("import_password")));
        STEP(keys({pressKey}));
        QVERIFY(gone(QStringLiteral("import_password_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(listed(), waitMs);
        if (fromHome) {
            // The guide went with the first record; the home holds the keys again.
            STEP(selectWithDown());
            STEP(shot(QStringLiteral("restored"), true));
            STEP(openSettings());
        } else {
            STEP(shot(QStringLiteral("restored")));
        }

        // The lock on: the tile asks for the password of the user's account (the test's PAM
        // service lets any through).
        STEP(press(QStringLiteral("settings_biometric_tile")));
        QVERIFY(shown(QStringLiteral("password_prompt")));
        STEP(escapeBackTo(QStringLiteral("password_prompt"), QStringLiteral("settings_biometric_tile")));
        QVERIFY(!settings()->appLock()->isBiometricEnabled());
        STEP(keys({pressKey}));
        QVERIFY(shown(QStringLiteral("password_prompt")));
        STEP(focusLandsOn(QStringLiteral("password_prompt_field")));
        STEP(ringShownOnFocus(QStringLiteral("lock_on_prompt")));
        STEP(type(QStringLiteral("any password")));
        STEP(shot(QStringLiteral("lock_password")));
        STEP(keys({pressKey}));
        QTRY_VERIFY_WITH_TIMEOUT(settings()->appLock()->isBiometricEnabled(), waitMs);
        QVERIFY(gone(QStringLiteral("password_prompt")));
        STEP(focusLandsOn(QStringLiteral("settings_biometric_tile")));
        STEP(shot(QStringLiteral("lock_on")));

        // Locked at once: the prompt over the lock can be put away with Escape and asked for
        // again from the lock's button; the password opens the vault.
        STEP(press(QStringLiteral("settings_lock_now_tile")));
        QTRY_VERIFY_WITH_TIMEOUT(app->authGuard()->isLocked(), waitMs);
        QVERIFY(shown(QStringLiteral("password_prompt")));
        STEP(focusLandsOn(QStringLiteral("password_prompt_field")));
        // The field shows where the keys go before the first one is pressed.
        STEP(ringShownOnFocus(QStringLiteral("lock_prompt"), true));
        STEP(escapeBackTo(QStringLiteral("password_prompt"), QStringLiteral("btn_app_unlock")));
        STEP(shot(QStringLiteral("locked")));
        STEP(keys({pressKey}));
        QVERIFY(shown(QStringLiteral("password_prompt")));
        STEP(focusLandsOn(QStringLiteral("password_prompt_field")));
        STEP(ringShownOnFocus(QStringLiteral("lock_prompt_again")));
        STEP(type(QStringLiteral("any password")));
        STEP(keys({pressKey}));
        QTRY_VERIFY_WITH_TIMEOUT(!app->authGuard()->isLocked(), waitMs);
        QVERIFY(gone(QStringLiteral("app_lock_view")));
        QVERIFY2(
            QTest::qWaitFor([&] { return focus() && (home()->isAncestorOf(focus()) || focus() == home()); }, waitMs),
            qPrintable(QStringLiteral("after the unlock the focus is on ") + describe(focus())));
        STEP(selectWithDown());
        STEP(shot(QStringLiteral("unlocked"), true));

        // And off, after its question.
        STEP(openSettings());
        STEP(press(QStringLiteral("settings_biometric_tile")));
        QVERIFY(shown(QStringLiteral("disable_bio_lock_dialog")));
        STEP(escapeBackTo(QStringLiteral("disable_bio_lock_dialog"), QStringLiteral("settings_biometric_tile")));
        QVERIFY(settings()->appLock()->isBiometricEnabled());
        STEP(keys({pressKey}));
        QVERIFY(shown(QStringLiteral("disable_bio_lock_dialog")));
        STEP(tabTo(QStringLiteral("disable_bio_lock_dialog_confirm")));
        STEP(shot(QStringLiteral("lock_off_question")));
        STEP(keys({pressKey}));
        QTRY_VERIFY_WITH_TIMEOUT(!settings()->appLock()->isBiometricEnabled(), waitMs);
        QVERIFY(gone(QStringLiteral("disable_bio_lock_dialog")));
        STEP(focusLandsOn(QStringLiteral("settings_biometric_tile")));
        STEP(shot(QStringLiteral("lock_off")));

        // Escape back to the home, which lists the restored record.
        STEP(keys({QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(!settings() || !settings()->isVisible(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(home()->isVisible() && listed(), waitMs);
        STEP(selectWithDown());
        STEP(shot(QStringLiteral("home_restored"), true));
    }
};

class KeyboardWalkX11Test : public X11RunStarter
{
    Q_OBJECT

private slots:
    void walk_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("restoreFrom");
        QTest::newRow("zh") << QStringLiteral("zh_CN") << QStringLiteral("home");
        QTest::newRow("en") << QStringLiteral("en_US") << QStringLiteral("settings");
    }
    // Two profiles: the first adds a record and exports it, the fresh one restores it.
    void walk()
    {
        QFETCH(QString, language);
        QFETCH(QString, restoreFrom);
        QTemporaryDir first;
        QTemporaryDir fresh;
        QTemporaryDir shared;
        QVERIFY(first.isValid() && fresh.isValid() && shared.isValid());
        QProcessEnvironment extra;
        extra.insert(QString::fromLatin1(folderVariable), shared.path());
        extra.insert(QString::fromLatin1(pamFolderVariable), shared.path());
        extra.insert(QString::fromLatin1(restoreVariable), restoreFrom);
        for (const auto& [phase, profile] : {std::pair{QStringLiteral("addAndExport"), first.path()},
                                             std::pair{QStringLiteral("restoreAndLock"), fresh.path()}}) {
            const QString failure = X11AppRun::runPhases(phaseVariable, {phase}, profile, display, language, extra);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<KeyboardWalkRuns, KeyboardWalkX11Test>(phaseVariable, argc, argv);
}

#include "keyboard_walk_x11_test.moc"
