// The keyboard's marks on the real app under X, walked by keys alone after one click into the
// window, in both languages, each looked at in both sizes: the card Down selects from the search
// is marked unlike the search field's ring (the keys stay in the field); one-of-several choices
// (sign-in ways, feedback types, the export kinds) are one Tab stop with the accent ring and
// the arrows choose; a folder chip Tab reaches at the narrow window's right edge shows whole;
// the folder list marks no row after Tab and Shift+Tab; a settings tile with a switch is one
// stop with the ring on the row; after a restart the palette's field and the app lock's prompt
// show the ring before any key, and the palette's two-line hint is the hint's colour, clear of
// the ring. Without QD_TEST_X11_DISPLAY every test skips.
#include "core/services/app_lock/pam_local_auth.h"
#include "core/services/app_lock/security_service.h"
#include "features/editor/folder_suggestion_panel.h"
#include "features/security/auth_guard.h"
#include "support/test_pam_service.h"
#include "support/x11_keyboard_walk.h"
#include "widgets/focus_ring.h"
#include "widgets/toggle_switch.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr const char* phaseVariable = "QD_KEYBOARD_MARKS_WALK_PHASE";
constexpr const char* pamFolderVariable = "QD_TEST_PAM_FOLDER";
const QString pamService = QStringLiteral("qd-keyboard-marks");
} // namespace

class KeyboardMarksWalkRuns : public X11KeyboardWalk
{
    Q_OBJECT

    // The focused control wears the keyboard's ring: the view's, or its own accent one.
    static bool ringed()
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !FocusRing::showsOn(focus))
            return false;
        if (FocusRing::marksOwnFocus(focus))
            return true;
        for (FocusRing* ring : focus->window()->findChildren<FocusRing*>()) {
            if (ring->target() == focus && ring->isVisible())
                return true;
        }
        return false;
    }

    // Whether every ancestor shows the focused control whole: no scroll area or frame cuts it
    // (a divider drawn over a row's edge does not count).
    static bool focusWhole()
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return false;
        for (const QWidget* ancestor = focus->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            if (!ancestor->rect().contains(QRect(focus->mapTo(ancestor, QPoint(0, 0)), focus->size())))
                return false;
            if (ancestor->isWindow())
                break;
        }
        return true;
    }

    // Pictures of the window as it is at both sizes, the focus where it is, ringed (a field
    // that draws its own border whenever it has the focus, as the home's search, is not asked),
    // whole at the size the keys reached it at.
    void shootBoth(const QString& name, bool keyboardRing = true)
    {
        for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
            resizeTo(size);
            QVERIFY2(!keyboardRing || QTest::qWaitFor(ringed, 3000),
                     qPrintable(name + QStringLiteral(": no ring on ") + focusName()));
            // Where the keys moved it; a narrower window later may reflow it out of view.
            QVERIFY2(size.width() < 960 || focusWhole(),
                     qPrintable(name + QStringLiteral(": the focus is cut: ") + focusName()));
            shoot(name);
        }
        resizeTo(QSize(960, 680));
    }

    // A PAM service that lets any password through, for the app lock's prompt.
    static void permitAnyPassword()
    {
        QVERIFY(writeTestPamService(pamService, "pam_permit.so"));
        useTestPamService(pamService);
    }

private slots:
    void cleanup() { delete app; }

    void agreeAndUseOffline() { startOffline(); }

    // Two records in folders whose chips overflow the narrow window's row.
    void addRecords()
    {
        openHome();
        addByKeyboard(QStringLiteral("kate@example.com"), QStringLiteral("GitHub"), githubSecret, false,
                      QStringLiteral("PersonalAccounts"));
        addByKeyboard(QStringLiteral("liam@example.com"), QStringLiteral("GitLab"), gitlabSecret, false,
                      QStringLiteral("FamilyAndFriends"));
        addByKeyboard(QStringLiteral("mona@example.com"), QStringLiteral("Gitea"), githubSecret, false,
                      QStringLiteral("TravelPlans"));
    }

    // Down from the search picks a card, marked by its fill and bar while the ring stays on the
    // field that takes the typing; the folder chips at the narrow size; the folder list.
    void searchAndListsWalk()
    {
        openHome();
        QVERIFY(keys(QStringLiteral("ctrl+f")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("home_search_field"), pageTimeoutMs);
        QVERIFY(keys(QStringLiteral("Down")));
        QTRY_VERIFY_WITH_TIMEOUT(home->selectedRecordId().has_value(), pageTimeoutMs);
        QCOMPARE(focusName(), QStringLiteral("home_search_field"));
        X11_WALK_STEP(shootBoth(QStringLiteral("keyboard_marks_search_selection"), false));
        // Typed keys still go to the search.
        QVERIFY(type(QStringLiteral("git")));
        QTRY_COMPARE_WITH_TIMEOUT(app->findChild<QLineEdit*>(QStringLiteral("home_search_field"))->text(),
                                  QStringLiteral("git"), pageTimeoutMs);
        QVERIFY(keys(QStringLiteral("Down")));
        shoot(QStringLiteral("keyboard_marks_search_typed"));
        QVERIFY(keys(QStringLiteral("Escape")));

        // Every folder chip by Tab at the narrow size shows whole once the focus is on it.
        resizeTo(QSize(440, 760));
        QVERIFY2(tabTo(QStringLiteral("folder_chip_all"), 80), qPrintable(focusName()));
        while (focusName().startsWith(QStringLiteral("folder_chip_"))) {
            QTRY_VERIFY2_WITH_TIMEOUT(focusWhole(), qPrintable(focusName()), pageTimeoutMs);
            shoot(QStringLiteral("keyboard_marks_") + focusName());
            QVERIFY(keys(QStringLiteral("Tab")));
        }
        resizeTo(QSize(960, 680));

        // The folder list: a row marked by Down, none after Tab to its button and back.
        X11_WALK_STEP(openQuickAction(QStringLiteral("action_add_credential")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_account_name"), pageTimeoutMs);
        QVERIFY2(tabTo(QStringLiteral("input_folder")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Down")));
        auto* list = app->findChild<QListWidget*>(QStringLiteral("folder_suggestion_list"));
        QVERIFY(list);
        QCOMPARE(list->currentRow(), 0);
        shoot(QStringLiteral("keyboard_marks_folder_row"));
        QVERIFY(keys(QStringLiteral("Tab")));
        QCOMPARE(focusName(), QStringLiteral("btn_folder_dropdown"));
        QVERIFY(keys(QStringLiteral("shift+Tab")));
        QCOMPARE(focusName(), QStringLiteral("input_folder"));
        QVERIFY(list->isVisible());
        QCOMPARE(list->currentRow(), -1);
        QVERIFY(list->selectedItems().isEmpty());
        X11_WALK_STEP(shootBoth(QStringLiteral("keyboard_marks_folder_back")));
        // Escape closes the list, then the untouched form.
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY(keys(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<QWidget*>(QStringLiteral("totp_edit_screen")), pageTimeoutMs);
    }

    // One-of-several choices: one stop with the accent ring, the arrows choose; a switch's
    // tile is one stop.
    void choicesWalk()
    {
        openHome();

        // A tile with a switch: Tab goes from the row on past its switch.
        QVERIFY(keys(QStringLiteral("ctrl+comma")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("settings_screen"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("settings_clipboard_tile"), 80), qPrintable(focusName()));
        auto* clipboardSwitch = app->findChild<ToggleSwitch*>(QStringLiteral("clipboard_auto_clear_switch"));
        QVERIFY(clipboardSwitch);
        const bool clearing = clipboardSwitch->isChecked();
        X11_WALK_STEP(shootBoth(QStringLiteral("keyboard_marks_switch_tile")));
        QVERIFY(keys(QStringLiteral("space")));
        QTRY_COMPARE_WITH_TIMEOUT(clipboardSwitch->isChecked(), !clearing, pageTimeoutMs);
        shoot(QStringLiteral("keyboard_marks_switch_flipped"));
        QVERIFY(keys(QStringLiteral("Tab")));
        QVERIFY(focusName() != QStringLiteral("clipboard_auto_clear_switch"));
        QVERIFY(keys(QStringLiteral("shift+Tab")));
        QCOMPARE(focusName(), QStringLiteral("settings_clipboard_tile"));

        // The export kinds.
        QVERIFY2(tabTo(QStringLiteral("settings_export_tile"), 80), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("export_format_encrypted"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("export_format_encrypted")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("export_password_dialog"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("export_option_device")), qPrintable(focusName()));
        X11_WALK_STEP(shootBoth(QStringLiteral("keyboard_marks_export_device")));
        QVERIFY(keys(QStringLiteral("Down")));
        QCOMPARE(focusName(), QStringLiteral("export_option_password"));
        QVERIFY(app->findChild<QAbstractButton*>(QStringLiteral("export_option_password"))->isChecked());
        shoot(QStringLiteral("keyboard_marks_export_password"));
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("export_password_dialog"), pageTimeoutMs));

        // The feedback's types.
        QVERIFY2(tabTo(QStringLiteral("settings_feedback_tile"), 80), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("feedback_dialog"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("feedback_type_complaint")), qPrintable(focusName()));
        X11_WALK_STEP(shootBoth(QStringLiteral("keyboard_marks_feedback_complaint")));
        QVERIFY(keys(QStringLiteral("Right")));
        QCOMPARE(focusName(), QStringLiteral("feedback_type_suggestion"));
        QVERIFY(app->findChild<QAbstractButton*>(QStringLiteral("feedback_type_suggestion"))->isChecked());
        shoot(QStringLiteral("keyboard_marks_feedback_suggestion"));
        // One stop: Tab leaves the types for the text.
        QVERIFY(keys(QStringLiteral("Tab")));
        QCOMPARE(focusName(), QStringLiteral("feedback_content_field"));
        QVERIFY(keys(QStringLiteral("shift+Tab")));
        QCOMPARE(focusName(), QStringLiteral("feedback_type_suggestion"));
        QVERIFY2(tabTo(QStringLiteral("btn_feedback_cancel")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("feedback_dialog"), pageTimeoutMs));
        QVERIFY(keys(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), pageTimeoutMs);

        // The sign-in page's ways.
        QVERIFY2(tabTo(QStringLiteral("btn_banner_login_sync"), 80), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_login_account"), pageTimeoutMs);
        QVERIFY2(tabTo(QStringLiteral("tab_password_login")), qPrintable(focusName()));
        X11_WALK_STEP(shootBoth(QStringLiteral("keyboard_marks_sign_in_password")));
        QVERIFY(keys(QStringLiteral("Right")));
        QCOMPARE(focusName(), QStringLiteral("tab_sms_login"));
        QTRY_VERIFY_WITH_TIMEOUT(X11AppRun::shownWidget(app, QStringLiteral("input_login_phone"), 1000), pageTimeoutMs);
        X11_WALK_STEP(shootBoth(QStringLiteral("keyboard_marks_sign_in_sms")));
    }

    // The app lock switched on by keyboard, for the locked start of the next run.
    void lockOn()
    {
        permitAnyPassword();
        openHome();
        openSettingsTile(QStringLiteral("settings_biometric_tile"));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("password_prompt"), pageTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("password_prompt_field"), pageTimeoutMs);
        QVERIFY(type(QStringLiteral("any password")));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("password_prompt"), pageTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("settings_biometric_tile"), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<ToggleSwitch*>(QStringLiteral("settings_biometric_switch"))->isChecked(),
                                 pageTimeoutMs);
        // Not locked again as the run's window goes away at its end: the next run starts locked.
        QCoro::waitFor(SecurityService::instance().setAutoLockTimeoutSeconds(300));
    }

    // A restart with the lock on: the prompt's field rings before any key; then the palette
    // after the unlock, its field ringed before any Tab, its hint at the narrow size.
    void lockedStartAndPalette()
    {
        permitAnyPassword();
        launch();
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(app->authGuard()->isLocked(), pageTimeoutMs);
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("password_prompt"), pageTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("password_prompt_field"), pageTimeoutMs);
        QVERIFY(!app->testAttribute(Qt::WA_KeyboardFocusChange));
        X11_WALK_STEP(shootBoth(QStringLiteral("keyboard_marks_locked_start")));
        QVERIFY(type(QStringLiteral("any password")));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(!app->authGuard()->isLocked(), pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), QuendrelTotpApp::Page::home, pageTimeoutMs);
        home = app->findChild<TotpHomeScreen*>();
        QVERIFY(home);

        QVERIFY(keys(QStringLiteral("ctrl+shift+l")));
        auto* search =
            X11AppRun::shownWidget<QLineEdit>(app, QStringLiteral("desktop_quick_fill_search"), pageTimeoutMs);
        QVERIFY(search);
        QTRY_VERIFY_WITH_TIMEOUT(search->hasFocus(), pageTimeoutMs);
        X11_WALK_STEP(shootBoth(QStringLiteral("keyboard_marks_palette")));
        resizeTo(QSize(440, 760));
        // The English hint takes two lines there (the Chinese one fits one line, smaller).
        if (auto* twoLines = X11AppRun::shownWidget<QLabel>(app, QStringLiteral("desktop_quick_fill_search_hint"), 500)) {
            const QRect hint(twoLines->mapTo(search, QPoint(0, 0)), twoLines->size());
            const QRect inside = search->rect().adjusted(4, 4, -4, -4);
            QVERIFY2(inside.contains(hint), "the two-line hint reaches into the ring");
            QCOMPARE(twoLines->palette().color(twoLines->foregroundRole()),
                     search->palette().color(QPalette::PlaceholderText));
        } else {
            QVERIFY(QLocale().language() == QLocale::Chinese);
        }
        checkLooks(QStringLiteral("keyboard_marks_palette_looks"), {QSize(440, 760)});
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("desktop_quick_fill_dialog"), pageTimeoutMs));
    }
};

class KeyboardMarksWalkX11Test : public X11RunStarter
{
    Q_OBJECT

private slots:
    void walk_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("phases");
        const QStringList walks[] = {
            {QStringLiteral("agreeAndUseOffline"), QStringLiteral("addRecords"), QStringLiteral("searchAndListsWalk")},
            {QStringLiteral("agreeAndUseOffline"), QStringLiteral("addRecords"), QStringLiteral("choicesWalk")},
            {QStringLiteral("agreeAndUseOffline"), QStringLiteral("addRecords"), QStringLiteral("lockOn"),
             QStringLiteral("lockedStartAndPalette")},
        };
        for (const QStringList& phases : walks) {
            for (const char* language : {"en_US", "zh_CN"}) {
                QTest::newRow(qPrintable(phases.constLast() + QLatin1Char(' ') + QLatin1String(language)))
                    << QString::fromLatin1(language) << phases;
            }
        }
    }

    void walk()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, phases);
        QTemporaryDir profile;
        QTemporaryDir pam;
        QVERIFY(profile.isValid() && pam.isValid());
        QProcessEnvironment extra;
        extra.insert(QString::fromLatin1(pamFolderVariable), pam.path());
        const QString failure =
            X11AppRun::runPhases(phaseVariable, phases, profile.path(), display, language, extra);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<KeyboardMarksWalkRuns, KeyboardMarksWalkX11Test>(phaseVariable, argc, argv);
}

#include "keyboard_marks_walk_x11_test.moc"
