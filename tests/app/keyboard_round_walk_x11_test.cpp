// The keyboard's round-off on the real app under X, each path a run of its own after the first
// start, in both languages, looked at in both sizes: the archived records hand the focus on as
// a card goes and Escape leaves them and the scanner page; the editor's folder suggestions,
// its discard question and its first stops; the folder manager's rows chosen and moved by the
// keys; the palette's hint, "Clear Local Data" and the batch import's current row. Without
// QD_TEST_X11_DISPLAY every test skips.
#include "core/utils/folder_utils.h"
#include "features/migration/batch_import_preview_sheet.h"
#include "support/x11_keyboard_walk.h"

#include <QAbstractItemView>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr const char* phaseVariable = "QD_KEYBOARD_ROUND_WALK_PHASE";
} // namespace

class KeyboardRoundWalkRuns : public X11KeyboardWalk
{
    Q_OBJECT

    // The record of the home's selection archived from its detail's menu.
    void archiveSelected()
    {
        const int before = int(home->visibleRecords().size());
        QVERIFY(keys(QStringLiteral("Down")));
        QTRY_VERIFY_WITH_TIMEOUT(home->selectedRecordId().has_value(), pageTimeoutMs);
        QVERIFY2(tabTo(QStringLiteral("totp_detail_more_button"), 80), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("btn_action_menu_archive"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("btn_action_menu_archive")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(int(home->visibleRecords().size()), before - 1, pageTimeoutMs);
    }

private slots:
    void cleanup() { delete app; }

    void agreeAndUseOffline() { startOffline(); }

    // The archived records by keyboard: after "Unarchive" the next card's takes the focus,
    // after the last "Delete" the back arrow, and Escape leaves; the scanner page leaves by
    // Escape too.
    void archiveScanWalk()
    {
        openHome();
        addByKeyboard(QStringLiteral("erin@example.com"), QStringLiteral("GitHub"), githubSecret, false);
        addByKeyboard(QStringLiteral("frank@example.com"), QStringLiteral("GitLab"), gitlabSecret, false);
        archiveSelected();
        archiveSelected();

        openSettingsTile(QStringLiteral("btn_settings_archived_vault"));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("archived_records_screen"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("btn_unarchive_record")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(app->findChildren<QWidget*>(QStringLiteral("archived_record_card")).size(), 1,
                                  pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("btn_unarchive_record"), pageTimeoutMs);
        checkLooks(QStringLiteral("keyboard_round_archive_next_card"));
        QVERIFY(keys(QStringLiteral("Tab")));
        QCOMPARE(focusName(), QStringLiteral("btn_delete_archived_record"));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("btn_confirm_delete"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("btn_confirm_delete")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("archived_records_empty"), pageTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("btn_appbar_back"), pageTimeoutMs);
        checkLooks(QStringLiteral("keyboard_round_archive_back_arrow"));
        X11_WALK_STEP(escapeToTileAndHome(QStringLiteral("archived_records_screen"),
                                          QStringLiteral("btn_settings_archived_vault")));

        // The scanner's own bar has no page bar: Escape leaves it all the same.
        X11_WALK_STEP(openQuickAction(QStringLiteral("action_scan_qr")));
        auto* scanner = X11AppRun::shownWidget(app, QStringLiteral("qr_scanner_screen"), pageTimeoutMs);
        QVERIFY(scanner);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && scanner->isAncestorOf(QApplication::focusWidget()),
                                 pageTimeoutMs);
        checkLooks(QStringLiteral("keyboard_round_scanner"));
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("qr_scanner_screen"), pageTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), pageTimeoutMs);
        shot(QStringLiteral("scanner_left"));
    }

    // The editor's folder field by keyboard: Down enters its list, Enter picks, Escape closes
    // the list and not the form, and the list closes as the focus leaves for a control under
    // it; the discard question opens on "Keep Editing"; the close and icon buttons come before
    // the fields. The folder manager: rows are stops that Enter chooses and Ctrl+Up/Down move.
    void folderWalk()
    {
        openHome();
        addByKeyboard(QStringLiteral("grace@example.com"), QStringLiteral("GitHub"), githubSecret, false);
        addByKeyboard(QStringLiteral("henry@example.com"), QStringLiteral("GitLab"), gitlabSecret, false,
                      QStringLiteral("Personal"));

        for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
            resizeTo(size);
            X11_WALK_STEP(openQuickAction(QStringLiteral("action_add_credential")));
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_account_name"), pageTimeoutMs);
            // Before the fields: the icon, then the close (or back) button.
            QVERIFY(keys(QStringLiteral("shift+Tab")));
            QCOMPARE(focusName(), QStringLiteral("editor_icon_avatar"));
            QVERIFY(keys(QStringLiteral("shift+Tab")));
            QCOMPARE(focusName(),
                     size.width() > 600 ? QStringLiteral("btn_editor_close") : QStringLiteral("btn_editor_back"));
            shoot(QStringLiteral("keyboard_round_editor_first_stop"));
            QVERIFY(keys(QStringLiteral("Tab")));
            QVERIFY(keys(QStringLiteral("Tab")));
            QCOMPARE(focusName(), QStringLiteral("input_account_name"));
            QVERIFY(type(QStringLiteral("ivy@example.com")));

            QVERIFY2(tabTo(QStringLiteral("input_folder")), qPrintable(focusName()));
            auto* folder = app->findChild<QLineEdit*>(QStringLiteral("input_folder"));
            QWidget* panel = X11AppRun::shownWidget(app, QStringLiteral("folder_suggestion_panel"), pageTimeoutMs);
            QVERIFY(panel);
            auto* list = panel->findChild<QListWidget*>(QStringLiteral("folder_suggestion_list"));
            QCOMPARE(list->count(), 2);
            QVERIFY(keys(QStringLiteral("Down")));
            QCOMPARE(list->currentRow(), 0);
            QCOMPARE(focusName(), QStringLiteral("input_folder"));
            shoot(QStringLiteral("keyboard_round_folder_list_first"));
            QVERIFY(keys(QStringLiteral("Down")));
            QCOMPARE(list->currentRow(), 1);
            const QString second = list->item(1)->text();
            shoot(QStringLiteral("keyboard_round_folder_list_second"));
            QVERIFY(keys(QStringLiteral("Return")));
            QTRY_COMPARE_WITH_TIMEOUT(folder->text(), second, pageTimeoutMs);
            QVERIFY(X11AppRun::noneShown(app, QStringLiteral("folder_suggestion_panel"), pageTimeoutMs));
            QVERIFY(app->findChild<QWidget*>(QStringLiteral("totp_edit_screen")));
            QCOMPARE(focusName(), QStringLiteral("input_folder"));
            // Down opens it again and enters it; Up from the first row is back in the field;
            // Escape closes the list, not the form.
            QVERIFY(keys(QStringLiteral("ctrl+a")));
            QVERIFY(keys(QStringLiteral("BackSpace")));
            QVERIFY(keys(QStringLiteral("Down")));
            QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("folder_suggestion_panel"), pageTimeoutMs));
            QCOMPARE(list->currentRow(), 0);
            QVERIFY(keys(QStringLiteral("Up")));
            QCOMPARE(list->currentRow(), -1);
            QVERIFY(keys(QStringLiteral("Escape")));
            QVERIFY(X11AppRun::noneShown(app, QStringLiteral("folder_suggestion_panel"), pageTimeoutMs));
            QVERIFY(X11AppRun::noneShown(app, QStringLiteral("discard_changes_dialog"), 500));
            QCOMPARE(focusName(), QStringLiteral("input_folder"));
            // Opened from its button, the list takes the field's keys; Tab on to the notes
            // closes it, so nothing it covers holds the focus.
            QVERIFY(keys(QStringLiteral("Tab")));
            QCOMPARE(focusName(), QStringLiteral("btn_folder_dropdown"));
            QVERIFY(keys(QStringLiteral("Return")));
            QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("folder_suggestion_panel"), pageTimeoutMs));
            QCOMPARE(focusName(), QStringLiteral("input_folder"));
            QVERIFY(keys(QStringLiteral("Tab")));
            QVERIFY(keys(QStringLiteral("Tab")));
            QCOMPARE(focusName(), QStringLiteral("open_notes_button"));
            QVERIFY(X11AppRun::noneShown(app, QStringLiteral("folder_suggestion_panel"), pageTimeoutMs));
            shoot(QStringLiteral("keyboard_round_notes_after_list"));

            // Escape asks, with the focus on "Keep Editing": Enter at once keeps the form.
            QVERIFY(keys(QStringLiteral("Escape")));
            QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("btn_keep_editing"), pageTimeoutMs));
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("btn_keep_editing"), pageTimeoutMs);
            shoot(QStringLiteral("keyboard_round_discard_question"));
            QVERIFY(keys(QStringLiteral("Return")));
            QVERIFY(X11AppRun::noneShown(app, QStringLiteral("btn_keep_editing"), pageTimeoutMs));
            QCOMPARE(app->findChild<QLineEdit*>(QStringLiteral("input_account_name"))->text(),
                     QStringLiteral("ivy@example.com"));
            QVERIFY(keys(QStringLiteral("Escape")));
            QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("btn_discard_changes"), pageTimeoutMs));
            QVERIFY2(tabTo(QStringLiteral("btn_discard_changes")), qPrintable(focusName()));
            QVERIFY(keys(QStringLiteral("Return")));
            QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<QWidget*>(QStringLiteral("totp_edit_screen")), pageTimeoutMs);
        }

        // The folder manager: the first row by Tab, moved down and up again by the keys, the
        // order saved as a drag saves it; a rename's field; Enter on a row chooses it.
        resizeTo(QSize(960, 680));
        QVERIFY(keys(QStringLiteral("ctrl+f")));
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY2(tabTo(QStringLiteral("more_folders_floating_button"), 80), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("folder_management_dialog"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("folder_item_Personal")), qPrintable(focusName()));
        checkLooks(QStringLiteral("keyboard_round_folder_manager"));
        QVERIFY(keys(QStringLiteral("ctrl+Down")));
        QTRY_COMPARE_WITH_TIMEOUT(FolderUtils::getSavedFolderOrder(),
                                  (QStringList{QStringLiteral("Work"), QStringLiteral("Personal")}), pageTimeoutMs);
        QCOMPARE(focusName(), QStringLiteral("folder_item_Personal"));
        shoot(QStringLiteral("keyboard_round_folder_moved"));
        QVERIFY(keys(QStringLiteral("ctrl+Up")));
        QTRY_COMPARE_WITH_TIMEOUT(FolderUtils::getSavedFolderOrder(),
                                  (QStringList{QStringLiteral("Personal"), QStringLiteral("Work")}), pageTimeoutMs);
        QCOMPARE(focusName(), QStringLiteral("folder_item_Personal"));
        QVERIFY(keys(QStringLiteral("Tab")));
        QCOMPARE(focusName(), QStringLiteral("folder_item_rename"));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("rename_folder_dialog"), pageTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("rename_folder_field"), pageTimeoutMs);
        checkLooks(QStringLiteral("keyboard_round_rename_folder"));
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("rename_folder_dialog"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("folder_item_Work")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("folder_management_dialog"), pageTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(home->selectedFolder(), std::optional<QString>(QStringLiteral("Work")),
                                  pageTimeoutMs);
        shot(QStringLiteral("folder_chosen"));
    }

    // "Select Folder" by the keys: the editor's folder list shows each row that Down reaches,
    // "More..." by Return opens the picker, whose current folder Return, keypad Enter and
    // Space pick. The folder manager's rename by the keys leaves them on the renamed row.
    void folderKeysWalk()
    {
        openHome();
        X11_WALK_STEP(importByKeyboard(qEnvironmentVariable("QD_KEYBOARD_FOLDERS_FILE")));

        for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
            resizeTo(size);
            const QString at = QString::number(size.width());
            X11_WALK_STEP(openQuickAction(QStringLiteral("action_add_credential")));
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_account_name"), pageTimeoutMs);
            QVERIFY(type(QStringLiteral("kim@example.com")));
            QVERIFY2(tabTo(QStringLiteral("input_folder")), qPrintable(focusName()));
            auto* folder = app->findChild<QLineEdit*>(QStringLiteral("input_folder"));
            const QStringList pickKeys = size.width() > 600
                ? QStringList{QStringLiteral("Return"), QStringLiteral("KP_Enter")}
                : QStringList{QStringLiteral("space")};
            for (const QString& pickKey : pickKeys) {
                QVERIFY(keys(QStringLiteral("ctrl+a")));
                QVERIFY(keys(QStringLiteral("BackSpace")));
                QWidget* panel = X11AppRun::shownWidget(app, QStringLiteral("folder_suggestion_panel"), pageTimeoutMs);
                QVERIFY(panel);
                auto* list = panel->findChild<QListWidget*>(QStringLiteral("folder_suggestion_list"));
                QCOMPARE(list->count(), 5);
                // Each row Down reaches shows whole, "More..." the last.
                for (int row = 0; row < list->count(); ++row) {
                    QVERIFY(keys(QStringLiteral("Down")));
                    QCOMPARE(list->currentRow(), row);
                    QVERIFY2(list->viewport()->visibleRegion().boundingRect().contains(
                                 list->visualItemRect(list->item(row))),
                             qPrintable(QStringLiteral("row %1 of the folder list is not seen whole").arg(row)));
                }
                shoot(QStringLiteral("keyboard_round_two_folder_more_") + pickKey);
                QVERIFY(keys(QStringLiteral("Return")));
                auto* all =
                    X11AppRun::shownWidget<QListWidget>(app, QStringLiteral("folder_select_list"), pageTimeoutMs);
                QVERIFY(all);
                QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("folder_select_list"), pageTimeoutMs);
                QVERIFY(keys(QStringLiteral("Down")));
                QVERIFY(keys(QStringLiteral("Down")));
                const QString chosen = all->currentItem()->text();
                checkLooks(QStringLiteral("keyboard_round_two_folder_select_") + at, {size});
                // The check leaves the window at the wide size.
                resizeTo(size);
                QVERIFY(keys(pickKey));
                QVERIFY(X11AppRun::noneShown(app, QStringLiteral("folder_select_dialog"), pageTimeoutMs));
                QTRY_COMPARE_WITH_TIMEOUT(folder->text(), chosen, pageTimeoutMs);
                QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_folder"), pageTimeoutMs);
                // As a row of the list picks: the list stays closed.
                QVERIFY(X11AppRun::noneShown(app, QStringLiteral("folder_suggestion_panel"), pageTimeoutMs));
            }
            shoot(QStringLiteral("keyboard_round_two_folder_picked"));
            QVERIFY(keys(QStringLiteral("Escape")));
            QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("btn_discard_changes"), pageTimeoutMs));
            QVERIFY2(tabTo(QStringLiteral("btn_discard_changes")), qPrintable(focusName()));
            QVERIFY(keys(QStringLiteral("Return")));
            QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<QWidget*>(QStringLiteral("totp_edit_screen")), pageTimeoutMs);

            // The folder manager: Return on a row's rename, the new name typed, Return.
            QVERIFY(keys(QStringLiteral("ctrl+f")));
            QVERIFY(keys(QStringLiteral("Escape")));
            QVERIFY2(tabTo(QStringLiteral("more_folders_floating_button"), 80), qPrintable(focusName()));
            QVERIFY(keys(QStringLiteral("Return")));
            QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("folder_management_dialog"), pageTimeoutMs));
            QVERIFY2(tabTo(QStringLiteral("folder_item_rename")), qPrintable(focusName()));
            const QString renamedName = QStringLiteral("Renamed") + at;
            QVERIFY(keys(QStringLiteral("Return")));
            QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("rename_folder_dialog"), pageTimeoutMs));
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("rename_folder_field"), pageTimeoutMs);
            QVERIFY(keys(QStringLiteral("ctrl+a")));
            QVERIFY(type(renamedName));
            QVERIFY(keys(QStringLiteral("Return")));
            QVERIFY(X11AppRun::noneShown(app, QStringLiteral("rename_folder_dialog"), pageTimeoutMs));
            const auto onRenamedRow = [&renamedName] {
                QWidget* focus = QApplication::focusWidget();
                return focus && focus->parentWidget()
                    && focus->parentWidget()->objectName() == QStringLiteral("folder_item_") + renamedName;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(onRenamedRow(), qPrintable(focusName()), pageTimeoutMs);
            QVERIFY2(focusShowsWhole(), qPrintable(focusName()));
            shoot(QStringLiteral("keyboard_round_two_renamed"));
            // Past the done mark, the keys are still there.
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("folder_item_rename"), pageTimeoutMs);
            QVERIFY(onRenamedRow());
            QVERIFY(keys(QStringLiteral("Tab")));
            QVERIFY2(focusName().startsWith(QStringLiteral("folder_item_"))
                         && focusName() != QStringLiteral("folder_item_rename"),
                     qPrintable(focusName()));
            QVERIFY(keys(QStringLiteral("Escape")));
            QVERIFY(X11AppRun::noneShown(app, QStringLiteral("folder_management_dialog"), pageTimeoutMs));
        }
    }

    // Archive and Undo from a card's menu by the keys, at both sizes: the keys go to the card
    // in the archived one's place, or the last card, and back to the card Undo brings back.
    void archiveUndoWalk()
    {
        openHome();
        X11_WALK_STEP(importByKeyboard(qEnvironmentVariable("QD_KEYBOARD_FOLDERS_FILE")));
        for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
            resizeTo(size);
            const QString at = QString::number(size.width());
            // The second card's menu.
            QVERIFY(keys(QStringLiteral("ctrl+f")));
            QVERIFY(keys(QStringLiteral("Escape")));
            QVERIFY2(tabTo(QStringLiteral("totp_card_more_button"), 80), qPrintable(focusName()));
            QVERIFY(keys(QStringLiteral("Tab")));
            QVERIFY(keys(QStringLiteral("Tab")));
            X11_WALK_STEP(archiveAndUndoByKeys(QStringLiteral("keyboard_round_two_second_card_") + at));
            // The last card's menu, reached backwards from the floating button.
            QVERIFY2(tabTo(QStringLiteral("fab_quick_actions"), 80), qPrintable(focusName()));
            for (int i = 0; i < 10 && focusName() != QStringLiteral("totp_card_more_button"); ++i)
                QVERIFY(keys(QStringLiteral("shift+Tab")));
            QVERIFY(focusedCard(false));
            QCOMPARE(placeOf(*focusedCard(false)), int(home->visibleRecords().size()) - 1);
            X11_WALK_STEP(archiveAndUndoByKeys(QStringLiteral("keyboard_round_two_last_card_") + at));
        }
    }

    // Smaller marks: the palette's hint in the hint colour also where it takes two lines (440),
    // "Clear Local Data" opening on its first control and Tab going on in the screen's order,
    // and the batch import's current row.
    void dialogMarksWalk()
    {
        openHome();
        addByKeyboard(QStringLiteral("judy@example.com"), QStringLiteral("GitHub"), githubSecret, false);

        QVERIFY(keys(QStringLiteral("ctrl+shift+l")));
        auto* search =
            X11AppRun::shownWidget<QLineEdit>(app, QStringLiteral("desktop_quick_fill_search"), pageTimeoutMs);
        QVERIFY(search);
        checkLooks(QStringLiteral("keyboard_round_palette"), {QSize(960, 680), QSize(440, 760)});
        resizeTo(QSize(440, 760));
        // The English hint takes two lines there (the Chinese one fits one, smaller): the two
        // lines are drawn in the colour the field gives its hint.
        if (auto* twoLines = X11AppRun::shownWidget<QLabel>(app, QStringLiteral("desktop_quick_fill_search_hint"), 500))
            QCOMPARE(twoLines->palette().color(twoLines->foregroundRole()),
                     search->palette().color(QPalette::PlaceholderText));
        else
            QVERIFY(QLocale().language() == QLocale::Chinese);
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("desktop_quick_fill_dialog"), pageTimeoutMs));
        resizeTo(QSize(960, 680));

        openSettingsTile(QStringLiteral("settings_clear_data_tile"));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("clear_data_dialog"), pageTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("clear_data_export_first"), pageTimeoutMs);
        checkLooks(QStringLiteral("keyboard_round_clear_data"));
        const QStringList order{QStringLiteral("clear_data_keyword"), QStringLiteral("clear_data_ack_box"),
                                QStringLiteral("clear_data_cancel"), QStringLiteral("clear_data_export_first")};
        for (const QString& next : order) {
            QVERIFY(keys(QStringLiteral("Tab")));
            QCOMPARE(focusName(), next);
        }
        X11_WALK_STEP(
            escapeToTileAndHome(QStringLiteral("clear_data_dialog"), QStringLiteral("settings_clear_data_tile")));

        QVERIFY(keys(QStringLiteral("ctrl+i")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("third_party_migration_sheet"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("migration_import_file")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("fileNameEdit"), pageTimeoutMs);
        QVERIFY(type(qEnvironmentVariable("QD_KEYBOARD_WALK_FILE")));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<BatchImportPreviewSheet*>(), pageTimeoutMs);
        QVERIFY2(tabTo(QStringLiteral("batch_import_list")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Down")));
        auto* list = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
        QVERIFY(list && list->currentIndex().row() == 1);
        checkLooks(QStringLiteral("keyboard_round_import_current_row"));
        QVERIFY(keys(QStringLiteral("Escape")));
    }
};

class KeyboardRoundWalkX11Test : public X11RunStarter
{
    Q_OBJECT

    // An export of the kind the migration sheet reads, with one record in each of six folders.
    static bool writeSixFolders(const QString& path)
    {
        const QStringList names{QStringLiteral("Banking"),  QStringLiteral("Family"), QStringLiteral("Games"),
                                QStringLiteral("Personal"), QStringLiteral("Travel"), QStringLiteral("Work")};
        const QStringList secrets{QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("GEZDGNBVGY3TQOJQ"),
                                  QStringLiteral("MFRGGZDFMZTWQ2LK"), QStringLiteral("ONSWG33OMQQGG33E"),
                                  QStringLiteral("KRSXG5CTMVRXEZLU"), QStringLiteral("NBSWY3DPO5XXE3DE")};
        QJsonArray folders;
        QJsonArray items;
        for (int i = 0; i < names.size(); ++i) {
            const QString id = QString::number(i + 1);
            folders.append(
                QJsonObject{{QStringLiteral("id"), QStringLiteral("f") + id}, {QStringLiteral("name"), names.at(i)}});
            items.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("i") + id},
                                     {QStringLiteral("type"), 1},
                                     {QStringLiteral("folderId"), QStringLiteral("f") + id},
                                     {QStringLiteral("name"), names.at(i) + QStringLiteral(" Site")},
                                     {QStringLiteral("login"),
                                      QJsonObject{{QStringLiteral("username"), QStringLiteral("user") + id},
                                                  {QStringLiteral("totp"), secrets.at(i)}}}});
        }
        QFile file(path);
        return file.open(QIODevice::WriteOnly)
            && file.write(QJsonDocument(QJsonObject{{QStringLiteral("encrypted"), false},
                                                    {QStringLiteral("folders"), folders},
                                                    {QStringLiteral("items"), items}})
                              .toJson())
            > 0;
    }

private slots:
    void walk_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("walk");
        for (const char* walk :
             {"archiveScanWalk", "folderWalk", "dialogMarksWalk", "folderKeysWalk", "archiveUndoWalk"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, en").arg(QLatin1String(walk))))
                << QStringLiteral("en_US") << walk;
            QTest::newRow(qPrintable(QStringLiteral("%1, zh").arg(QLatin1String(walk))))
                << QStringLiteral("zh_CN") << walk;
        }
    }

    void walk()
    {
        QFETCH(QString, language);
        QFETCH(QString, walk);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QD_KEYBOARD_WALK_FILE"),
                     qEnvironmentVariable("QD_TEST_SOURCE_DIR")
                         + QStringLiteral("/tests/fixtures/import/aegis_plain.json"));
        // Six records in six folders: the editor's folder list ends in "More...".
        const QString folders = profile.path() + QStringLiteral("/six_folders.json");
        QVERIFY(writeSixFolders(folders));
        extra.insert(QStringLiteral("QD_KEYBOARD_FOLDERS_FILE"), folders);
        const QString failure = X11AppRun::runPhases(phaseVariable, {QStringLiteral("agreeAndUseOffline"), walk},
                                                     profile.path(), display, language, extra);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<KeyboardRoundWalkRuns, KeyboardRoundWalkX11Test>(phaseVariable, argc, argv);
}

#include "keyboard_round_walk_x11_test.moc"
