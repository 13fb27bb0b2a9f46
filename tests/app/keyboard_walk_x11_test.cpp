// A desktop user who types: on the real app window under X, after one click into the window,
// every step is a key of the X server (xdotool): the quick actions with Ctrl+N and Return, two
// records typed field by field with Tab between them and saved with Enter, the search with
// Ctrl+F, the list walked with Up and Down, the code copied with Ctrl+C and read back by
// another X client, the record edited from the detail's menu and saved with Ctrl+S, and an
// export imported through Ctrl+I and the in-window file dialog by typing its path. Screens on
// the way are checked for glyphs, clipping and overlays over the page's text, and saved. Each
// run is its own process with a fresh profile; without QD_TEST_X11_DISPLAY every test skips.
#include "app/quendrel_totp_app.h"
#include "features/home/totp_home_screen.h"
#include "features/migration/batch_import_preview_sheet.h"
#include "features/records/totp_code_strip.h"
#include "features/records/totp_detail_panel.h"
#include "support/auto_type_target.h"
#include "support/fake_server.h"
#include "support/oathtool_code.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "support/x11_keyboard_walk.h"
#include "widgets/app_button.h"
#include "widgets/secret_line_edit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFloat16>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using Page = QuendrelTotpApp::Page;

namespace {
constexpr const char* phaseVariable = "QD_KEYBOARD_WALK_PHASE";
} // namespace

class KeyboardWalkRuns : public X11KeyboardWalk
{
    Q_OBJECT

    QScrollBar* legalBar() const
    {
        auto* area = app->findChild<QScrollArea*>(QStringLiteral("legal_scroll"));
        return area ? area->verticalScrollBar() : nullptr;
    }

    std::optional<TotpRecord> visibleRecord(const QString& issuer) const
    {
        for (const TotpRecord& record : home->visibleRecords()) {
            if (record.issuer() == std::optional<QString>(issuer))
                return record;
        }
        return std::nullopt;
    }

    // A record saved from Ctrl+N with only its name typed.
    void saveFromQuickActions(const QString& name)
    {
        X11_WALK_STEP(openQuickAction(QStringLiteral("action_add_credential")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_account_name"), pageTimeoutMs);
        QVERIFY(type(name));
        QVERIFY(keys(QStringLiteral("ctrl+s")));
        QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<QWidget*>(QStringLiteral("totp_edit_screen")), pageTimeoutMs);
    }

private slots:
    void cleanup() { delete app; }

    // Settings by keyboard: the pickers open on the chosen row, Vault Health with the focus
    // inside, the legal documents read by the scroll keys from their stops, the sign-in toast's
    // action reached by Tab, and Escape leaves the archived records for the tile that opened them.
    void settingsGapsWalk()
    {
        openHome();
        for (const QString& picker : {QStringLiteral("theme"), QStringLiteral("language")}) {
            openSettingsTile(QStringLiteral("settings_%1_tile").arg(picker));
            QVERIFY(X11AppRun::shownWidget(app, picker + QStringLiteral("_picker"), pageTimeoutMs));
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), picker + QStringLiteral("_system"), pageTimeoutMs);
            checkLooks(QStringLiteral("keyboard_gaps_%1_picker").arg(picker));
            QVERIFY(keys(QStringLiteral("Down")));
            shot(picker + QStringLiteral("_picker_next_row"));
            QVERIFY(keys(QStringLiteral("Escape")));
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("settings_%1_tile").arg(picker), pageTimeoutMs);
        }

        openSettingsTile(QStringLiteral("settings_vault_health_tile"));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("vault_health_close"), pageTimeoutMs);
        checkLooks(QStringLiteral("keyboard_gaps_vault_health"));
        QVERIFY(keys(QStringLiteral("Escape")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("settings_vault_health_tile"), pageTimeoutMs);

        for (const QString& document : {QStringLiteral("privacy"), QStringLiteral("agreement")}) {
            openSettingsTile(QStringLiteral("settings_%1_tile").arg(document));
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("legal_close"), pageTimeoutMs);
            QScrollBar* bar = legalBar();
            QVERIFY(bar && bar->maximum() > 0);
            checkLooks(QStringLiteral("keyboard_gaps_%1").arg(document));
            QVERIFY(keys(QStringLiteral("Tab")));
            QCOMPARE(focusName(), QStringLiteral("legal_scroll"));
            QCOMPARE(bar->value(), 0);
            shot(document + QStringLiteral("_text_stop"));
            QVERIFY(keys(QStringLiteral("Next")));
            QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, pageTimeoutMs);
            QVERIFY(keys(QStringLiteral("Down")));
            shot(document + QStringLiteral("_page_down"));
            QVERIFY(keys(QStringLiteral("End")));
            QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), pageTimeoutMs);
            shot(document + QStringLiteral("_end"));
            // From the confirm button at the bottom, back up the text.
            QVERIFY(tabTo(QStringLiteral("legal_confirm")));
            QVERIFY(keys(QStringLiteral("Prior")));
            QTRY_VERIFY_WITH_TIMEOUT(bar->value() < bar->maximum(), pageTimeoutMs);
            QVERIFY(keys(QStringLiteral("Home")));
            QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 0, pageTimeoutMs);
            shot(document + QStringLiteral("_home_from_confirm"));
            QVERIFY(keys(QStringLiteral("Escape")));
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("settings_%1_tile").arg(document), pageTimeoutMs);
        }

        // Signed out, the encryption tile asks to sign in: the toast's action is the next stop.
        openSettingsTile(QStringLiteral("settings_vault_e2ee_tile"));
        QTRY_VERIFY_WITH_TIMEOUT(X11AppRun::shownWidget(app, QStringLiteral("app_toast_action"), 1000), pageTimeoutMs);
        QVERIFY(keys(QStringLiteral("Tab")));
        QCOMPARE(focusName(), QStringLiteral("app_toast_action"));
        QTest::qWait(3500); // longer than the toast's own stay: it stays while it has the focus
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("app_toast_action"), 1000));
        shot(QStringLiteral("sign_in_toast_action"));
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("app_toast"), pageTimeoutMs));
        QCOMPARE(focusName(), QStringLiteral("settings_vault_e2ee_tile"));

        openSettingsTile(QStringLiteral("btn_settings_archived_vault"));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("archived_records_screen"), pageTimeoutMs));
        checkLooks(QStringLiteral("keyboard_gaps_archived_records"));
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("archived_records_screen"), pageTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("btn_settings_archived_vault"), pageTimeoutMs);
        shot(QStringLiteral("archived_records_back"));
    }

    // A backup by keyboard: the cross-device tile chosen by the arrows, the saved toast's
    // "Open Folder" reached by Tab, and in the import of that file "Overwrite All" likewise.
    void backupGapsWalk()
    {
        openHome();
        addByKeyboard(QStringLiteral("carol@example.com"), QStringLiteral("GitHub"), githubSecret, false);
        openSettingsTile(QStringLiteral("settings_export_tile"));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("export_format_sheet"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("export_format_encrypted")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("export_password_dialog"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("export_option_device")), qPrintable(focusName()));
        shot(QStringLiteral("export_first_tile"));
        QVERIFY(keys(QStringLiteral("Down")));
        QCOMPARE(focusName(), QStringLiteral("export_option_password"));
        auto* crossDevice = app->findChild<QAbstractButton*>(QStringLiteral("export_option_password"));
        QVERIFY(crossDevice && crossDevice->isChecked());
        checkLooks(QStringLiteral("keyboard_gaps_export_cross_device"));
        QVERIFY2(tabTo(QStringLiteral("export_password_field")), qPrintable(focusName()));
        QVERIFY(type(QStringLiteral("correct horse")));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("export_confirm_field"), pageTimeoutMs);
        QVERIFY(type(QStringLiteral("correct horse")));
        QVERIFY(keys(QStringLiteral("Return")));
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = app->findChild<QFileDialog*>()), pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("fileNameEdit"), pageTimeoutMs);
        const QString path = qEnvironmentVariable("QD_KEYBOARD_GAPS_BACKUP");
        QVERIFY(keys(QStringLiteral("ctrl+a")));
        QVERIFY(type(path));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(X11AppRun::shownWidget(app, QStringLiteral("app_toast_action"), 1000), pageTimeoutMs);
        QVERIFY(keys(QStringLiteral("Tab")));
        QCOMPARE(focusName(), QStringLiteral("app_toast_action"));
        shot(QStringLiteral("open_folder_action"));
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("app_toast"), pageTimeoutMs));

        openSettingsTile(QStringLiteral("settings_import_tile"));
        QTRY_VERIFY_WITH_TIMEOUT((dialog = app->findChild<QFileDialog*>()), pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("fileNameEdit"), pageTimeoutMs);
        QVERIFY(type(path));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("import_option_merge"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("import_option_merge")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Down")));
        QCOMPARE(focusName(), QStringLiteral("import_option_overwrite"));
        auto* overwrite = app->findChild<QAbstractButton*>(QStringLiteral("import_option_overwrite"));
        QVERIFY(overwrite && overwrite->isChecked());
        checkLooks(QStringLiteral("keyboard_gaps_import_overwrite"));
        QVERIFY(keys(QStringLiteral("Up")));
        QCOMPARE(focusName(), QStringLiteral("import_option_merge"));
        QVERIFY(keys(QStringLiteral("Escape")));
    }

    // On the home: the focus stays where the user was after a save from Ctrl+N (on the code
    // strip of the selection, in the pane and in the card), after an archive from the card's
    // menu and after its "Undo" reached by Tab and pressed by Return; the editor's discard
    // question with its blue "Keep Editing".
    void homeGapsWalk()
    {
        openHome();
        addByKeyboard(QStringLiteral("dave@example.com"), QStringLiteral("GitLab"), gitlabSecret, false);
        QVERIFY(keys(QStringLiteral("Down")));
        QTRY_VERIFY_WITH_TIMEOUT(home->selectedRecordId().has_value(), pageTimeoutMs);
        const qint64 selected = *home->selectedRecordId();
        for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
            resizeTo(size);
            QVERIFY2(tabTo(QStringLiteral("totp_code_box"), 80), qPrintable(focusName()));
            QWidget* strip = QApplication::focusWidget();
            saveFromQuickActions(QStringLiteral("saved from ctrl+n ") + QString::number(size.width()));
            closeReviewPrompt();
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == strip, pageTimeoutMs);
            QCOMPARE(home->selectedRecordId(), std::optional<qint64>(selected));
            shoot(QStringLiteral("keyboard_gaps_saved_from_quick_actions"));
        }

        // Archived from the card's own menu (one pane): the card goes, the keys go to the card
        // in its place, and after "Undo" back to the card brought back.
        QVERIFY2(tabTo(QStringLiteral("totp_card_more_button"), 80), qPrintable(focusName()));
        X11_WALK_STEP(archiveAndUndoByKeys(QStringLiteral("keyboard_gaps_archive")));
        resizeTo(QSize(960, 680));

        X11_WALK_STEP(openQuickAction(QStringLiteral("action_add_credential")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_account_name"), pageTimeoutMs);
        QVERIFY(type(QStringLiteral("draft")));
        QVERIFY(keys(QStringLiteral("Escape")));
        auto* keep = X11AppRun::shownWidget<AppButton>(app, QStringLiteral("btn_keep_editing"), pageTimeoutMs);
        QVERIFY(keep);
        QCOMPARE(keep->variant(), AppButton::Variant::Info);
        // It opens on "Keep Editing": Escape then Enter keeps the form.
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("btn_keep_editing"), pageTimeoutMs);
        checkLooks(QStringLiteral("keyboard_gaps_discard_question"));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("btn_keep_editing"), pageTimeoutMs));
        QVERIFY(app->findChild<QWidget*>(QStringLiteral("totp_edit_screen")));
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("btn_discard_changes"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("btn_discard_changes")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<QWidget*>(QStringLiteral("totp_edit_screen")), pageTimeoutMs);
    }

    void agreeAndUseOffline() { startOffline(); }

    void keyboardWalk()
    {
        openHome();

        addByKeyboard(QStringLiteral("alice@example.com"), QStringLiteral("GitHub"), githubSecret, true);
        addByKeyboard(QStringLiteral("bob@example.com"), QStringLiteral("GitLab"), gitlabSecret, false);
        checkLooks(QStringLiteral("keyboard_walk_search_empty"), {QSize(960, 680)});

        // Search, then the list by the arrows.
        QVERIFY(keys(QStringLiteral("ctrl+f")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("home_search_field"), pageTimeoutMs);
        checkLooks(QStringLiteral("keyboard_walk_search_focused"), {QSize(960, 680)});
        QVERIFY(type(QStringLiteral("git")));
        QTRY_COMPARE_WITH_TIMEOUT(home->searchQuery(), QStringLiteral("git"), pageTimeoutMs);
        checkLooks(QStringLiteral("keyboard_walk_search_text"), {QSize(960, 680)});
        const QList<TotpRecord> listed = home->visibleRecords();
        QCOMPARE(listed.size(), 2);
        QVERIFY(keys(QStringLiteral("Down")));
        QTRY_COMPARE_WITH_TIMEOUT(home->selectedRecordId(), std::optional<qint64>(listed.at(0).id()), pageTimeoutMs);
        QVERIFY(keys(QStringLiteral("Down")));
        QTRY_COMPARE_WITH_TIMEOUT(home->selectedRecordId(), std::optional<qint64>(listed.at(1).id()), pageTimeoutMs);
        QVERIFY(keys(QStringLiteral("Up")));
        QTRY_COMPARE_WITH_TIMEOUT(home->selectedRecordId(), std::optional<qint64>(listed.at(0).id()), pageTimeoutMs);
        // The first Escape leaves the search and keeps the selection.
        QVERIFY(keys(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(home->searchQuery().isEmpty(), pageTimeoutMs);
        QCOMPARE(home->selectedRecordId(), std::optional<qint64>(listed.at(0).id()));

        // Ctrl+C: another X client reads the selected record's code, as oathtool makes it.
        const QString secret = listed.at(0).secret().value_or(QString());
        QVERIFY(keys(QStringLiteral("ctrl+c")));
        const qint64 copiedAt = QDateTime::currentSecsSinceEpoch();
        QString pasted;
        QTRY_VERIFY_WITH_TIMEOUT((pasted = QString::fromUtf8(X11AppRun::clipboardText()).trimmed()).size() == 6,
                                 pageTimeoutMs);
        QVERIFY2(pasted == oathtoolCode(secret, copiedAt) || pasted == oathtoolCode(secret, copiedAt - 30),
                 qPrintable(pasted + QStringLiteral(" / ") + oathtoolCode(secret, copiedAt)));

        // The detail of the selection, with the pointer over its Copy.
        auto* panel = X11AppRun::shownWidget<TotpDetailPanel>(app, QStringLiteral("totp_detail_panel"), pageTimeoutMs);
        QVERIFY(panel);
        QWidget* copy = X11AppRun::shownWidget(panel, QStringLiteral("copy_code_button"), pageTimeoutMs);
        QVERIFY(copy);
        const QPoint hover = copy->mapTo(app, copy->rect().center());
        QVERIFY(AutoTypeTarget::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                                         QString::number(app->winId()), QString::number(hover.x()),
                                         QString::number(hover.y())}));
        QTRY_VERIFY_WITH_TIMEOUT(copy->underMouse(), pageTimeoutMs);
        checkLooks(QStringLiteral("keyboard_walk_detail"), {QSize(960, 680)});

        // Edit from the detail's menu, save with Ctrl+S.
        QVERIFY2(tabTo(QStringLiteral("totp_detail_more_button"), 80), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("btn_action_menu_edit"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("btn_action_menu_edit")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_account_name"), pageTimeoutMs);
        QVERIFY(tabTo(QStringLiteral("input_issuer")));
        QVERIFY(keys(QStringLiteral("End")));
        QVERIFY(type(QStringLiteral(" Inc")));
        QVERIFY(keys(QStringLiteral("ctrl+s")));
        QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<QWidget*>(QStringLiteral("totp_edit_screen")), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(visibleRecord(listed.at(0).issuer().value_or(QString()) + QStringLiteral(" Inc")),
                                 pageTimeoutMs);

        // Ctrl+I, the file card by Tab and Return, the path typed into the file dialog.
        const int before = int(home->visibleRecords().size());
        QVERIFY(keys(QStringLiteral("ctrl+i")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("third_party_migration_sheet"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("migration_import_file")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = app->findChild<QFileDialog*>(QStringLiteral("file_pick_dialog"))), pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("fileNameEdit"), pageTimeoutMs);
        checkLooks(QStringLiteral("keyboard_walk_file_dialog"));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("fileNameEdit"), pageTimeoutMs);
        const QString path = qEnvironmentVariable("QD_KEYBOARD_WALK_FILE");
        QVERIFY(type(path));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), path,
                                  pageTimeoutMs);
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<BatchImportPreviewSheet*>(), pageTimeoutMs);
        QVERIFY2(tabTo(QStringLiteral("batch_import_confirm")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(int(home->visibleRecords().size()) > before, pageTimeoutMs);
    }

    // The keyboard's last gaps, at the sizes where each showed: a pushed page starts on its
    // first control; the editor's password eye is a stop, and a custom field added by the
    // keyboard takes the focus and shows (the third one too at 440); the home's Tab follows the
    // screen; the code strip reveals the code by Enter; the sign-in's eye is a stop and
    // "Get Code" leaves the focus in "SMS Code".
    void keyboardGapsWalk()
    {
        openHome();

        // A pushed page: the focus on its first control, not on the page.
        QVERIFY(keys(QStringLiteral("ctrl+comma")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("btn_appbar_back"), pageTimeoutMs);
        shoot(QStringLiteral("keyboard_gaps_settings_first_stop"));
        QVERIFY(keys(QStringLiteral("Escape")));
        QTRY_COMPARE_WITH_TIMEOUT(app->findChild<TotpHomeScreen*>()->isVisible(), true, pageTimeoutMs);

        // The editor at 440: the eye after the password, then three custom fields.
        resizeTo(QSize(440, 760));
        X11_WALK_STEP(openQuickAction(QStringLiteral("action_add_credential")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_account_name"), pageTimeoutMs);
        QVERIFY(type(QStringLiteral("carol@example.com")));
        QVERIFY(tabTo(QStringLiteral("input_issuer")));
        QVERIFY(type(QStringLiteral("Gitea")));
        QVERIFY(tabTo(QStringLiteral("input_password")));
        QVERIFY(type(QStringLiteral("hunter2")));
        QVERIFY(keys(QStringLiteral("Tab")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_password_eye_button"), pageTimeoutMs);
        auto* password = app->findChild<SecretLineEdit*>(QStringLiteral("input_password"));
        QVERIFY(password && !password->isRevealed());
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(password->isRevealed(), pageTimeoutMs);
        QCOMPARE(focusName(), QStringLiteral("input_password_eye_button"));
        shoot(QStringLiteral("keyboard_gaps_editor_eye"));
        QVERIFY(tabTo(QStringLiteral("input_secret_key")));
        QVERIFY(type(githubSecret));
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(tabTo(QStringLiteral("add_custom_field_button")), qPrintable(focusName()));
            QVERIFY(keys(QStringLiteral("Return")));
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("custom_field_name_input"), pageTimeoutMs);
            QVERIFY(type(QStringLiteral("Field ") + QString::number(i + 1)));
            QVERIFY(tabTo(QStringLiteral("custom_field_value_text_input")));
            QVERIFY(type(QStringLiteral("value ") + QString::number(i + 1)));
            // The text value takes several lines: its Return is a line break.
            QVERIFY(tabTo(QStringLiteral("custom_field_save_button")));
            QVERIFY(keys(QStringLiteral("Return")));
            // The focus on the new field, which shows whole.
            const QString row = QStringLiteral("custom_field_item_") + QString::number(i);
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), row, pageTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(focusShowsWhole(), pageTimeoutMs);
            shoot(QStringLiteral("keyboard_gaps_custom_field_") + QString::number(i + 1));
        }
        // Tab goes on from the last field to the button that adds one.
        QVERIFY(keys(QStringLiteral("Tab")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("add_custom_field_button"), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(focusShowsWhole(), pageTimeoutMs);
        QVERIFY(keys(QStringLiteral("ctrl+s")));
        QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<QWidget*>(QStringLiteral("totp_edit_screen")), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(visibleRecord(QStringLiteral("Gitea")), pageTimeoutMs);

        // The home's Tab order at both sizes: from the search field round to it, every stop a
        // control (no list, no pane), settings next to the search, the floating button last.
        for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
            resizeTo(size);
            QVERIFY(keys(QStringLiteral("ctrl+f")));
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("home_search_field"), pageTimeoutMs);
            QStringList walked;
            for (int i = 0; i < 60; ++i) {
                QVERIFY(keys(QStringLiteral("Tab")));
                QWidget* focus = QApplication::focusWidget();
                QVERIFY(focus);
                QVERIFY2(!qobject_cast<QAbstractScrollArea*>(focus) && focus != home, qPrintable(walked.join(' ')));
                if (focus->objectName() == QStringLiteral("home_search_field"))
                    break;
                walked << focus->objectName();
                if (walked.size() == 3 || focus->objectName() == QStringLiteral("totp_code_box"))
                    shoot(QStringLiteral("keyboard_gaps_home_stop_") + QString::number(walked.size()));
            }
            QVERIFY2(walked.value(0) == QStringLiteral("btn_home_settings"), qPrintable(walked.join(' ')));
            QVERIFY2(walked.value(walked.size() - 1) == QStringLiteral("fab_quick_actions"), qPrintable(walked.join(' ')));
            QVERIFY2(walked.indexOf(QStringLiteral("btn_banner_login_sync")) == 1, qPrintable(walked.join(' ')));
            QVERIFY(keys(QStringLiteral("Escape")));
        }

        // The code strip reveals the code by Enter, inline (the open card's at 440).
        QVERIFY(keys(QStringLiteral("Down")));
        QTRY_VERIFY_WITH_TIMEOUT(home->selectedRecordId().has_value(), pageTimeoutMs);
        QVERIFY(keys(QStringLiteral("ctrl+f")));
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY2(tabTo(QStringLiteral("totp_code_box")), qPrintable(focusName()));
        auto* strip = qobject_cast<TotpCodeStrip*>(QApplication::focusWidget());
        QVERIFY(strip);
        const QString masked = strip->shownCode();
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(strip->shownCode() != masked, pageTimeoutMs);
        shoot(QStringLiteral("keyboard_gaps_code_revealed"));
        QVERIFY(keys(QStringLiteral("space")));
        QTRY_COMPARE_WITH_TIMEOUT(strip->shownCode(), masked, pageTimeoutMs);

        // The sign-in page: its first field, the eye as a stop, and "Get Code" leaving the
        // focus in "SMS Code".
        resizeTo(QSize(960, 680));
        QVERIFY(keys(QStringLiteral("ctrl+f")));
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY2(tabTo(QStringLiteral("btn_banner_login_sync")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_login_account"), pageTimeoutMs);
        shoot(QStringLiteral("keyboard_gaps_login_first_stop"));
        QVERIFY(type(QStringLiteral("carol")));
        QVERIFY(tabTo(QStringLiteral("input_login_password")));
        QVERIFY(type(QStringLiteral("secret")));
        QVERIFY(keys(QStringLiteral("Tab")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_login_password_eye_button"), pageTimeoutMs);
        QVERIFY(keys(QStringLiteral("space")));
        auto* loginPassword = app->findChild<SecretLineEdit*>(QStringLiteral("input_login_password"));
        QTRY_VERIFY_WITH_TIMEOUT(loginPassword && loginPassword->isRevealed(), pageTimeoutMs);
        shoot(QStringLiteral("keyboard_gaps_login_eye"));
        // The two ways are one stop, at the chosen one; the arrow switches the way.
        QVERIFY2(tabTo(QStringLiteral("tab_password_login")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Right")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("tab_sms_login"), pageTimeoutMs);
        QVERIFY2(tabTo(QStringLiteral("input_login_phone")), qPrintable(focusName()));
        QVERIFY(type(QStringLiteral("13800138000")));
        QVERIFY2(tabTo(QStringLiteral("btn_login_get_code")), qPrintable(focusName()));
        shoot(QStringLiteral("keyboard_gaps_login_get_code"));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(server.state().lastSmsCode(QStringLiteral("13800138000")).has_value(), pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_login_sms_code"), pageTimeoutMs);
        QVERIFY(!app->findChild<QWidget*>(QStringLiteral("btn_login_get_code"))->isEnabled());
        shoot(QStringLiteral("keyboard_gaps_login_code_sent"));
        checkLooks(QStringLiteral("keyboard_gaps_login_sms"));
        // The phone field focused, in both themes: one mark (the field's border), no fill of
        // the line edit's own.
        QVERIFY(keys(QStringLiteral("shift+Tab")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_login_phone"), pageTimeoutMs);
        shoot(QStringLiteral("keyboard_gaps_phone_focused_light"));
        app->applyTheme(true);
        shoot(QStringLiteral("keyboard_gaps_phone_focused_dark"));
        app->applyTheme(std::nullopt);
    }
};

class KeyboardWalkX11Test : public X11RunStarter
{
    Q_OBJECT

private slots:
    void keyboardOnly_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en_US");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
    }

    void keyboardOnly()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QD_KEYBOARD_WALK_FILE"),
                     qEnvironmentVariable("QD_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/import/aegis_plain.json"));
        const QString failure = X11AppRun::runPhases(
            phaseVariable, {QStringLiteral("agreeAndUseOffline"), QStringLiteral("keyboardWalk")}, profile.path(), display,
            language, extra);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The keyboard's last gaps, each path a run of its own after the first start.
    void keyboardGapsDialogs_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("walk");
        for (const char* walk : {"settingsGapsWalk", "backupGapsWalk", "homeGapsWalk"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, en").arg(QLatin1String(walk))))
                << QStringLiteral("en_US") << walk;
            QTest::newRow(qPrintable(QStringLiteral("%1, zh").arg(QLatin1String(walk))))
                << QStringLiteral("zh_CN") << walk;
        }
    }

    void keyboardGapsDialogs()
    {
        QFETCH(QString, language);
        QFETCH(QString, walk);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QD_KEYBOARD_GAPS_BACKUP"),
                     profile.path() + QStringLiteral("/keyboard_backup.txt"));
        const QString failure = X11AppRun::runPhases(phaseVariable, {QStringLiteral("agreeAndUseOffline"), walk},
                                                     profile.path(), display, language, extra);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void keyboardGaps_data() { keyboardOnly_data(); }
    void keyboardGaps()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure = X11AppRun::runPhases(phaseVariable,
                                                     {QStringLiteral("agreeAndUseOffline"), QStringLiteral("keyboardGapsWalk")},
                                                     profile.path(), display, language);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<KeyboardWalkRuns, KeyboardWalkX11Test>(phaseVariable, argc, argv);
}

#include "keyboard_walk_x11_test.moc"
