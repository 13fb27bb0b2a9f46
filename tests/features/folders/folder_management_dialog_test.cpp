/*
 * Exercises the folder management dialog and the rename dialog it opens: reordering by call and by
 * keys, renames that land or roll back, the checks on a new name, and how a row answers its
 * folder. Most tests build a Window, push a dialog on its overlay host and then compare the
 * dialog's order, counts or selection with what is expected, or with the order FolderUtils reads
 * back from storage. Storage and the override locale outlast a test, so init and cleanup reset
 * them. A rename is held open by a flag the test sets, and the done mark runs on a fake timer
 * queue, so the test decides when each of them ends.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/folder_utils.h"
#include "features/folders/folder_management_dialog.h"
#include "features/folders/rename_folder_dialog.h"
#include "support/fake_timer_queue.h"
#include "support/focus_walk.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <memory>

namespace {

// Free coroutines keep their arguments in their own frame (a lambda's captures die with it).
template <typename T>
QCoro::Task<void> storeResult(QCoro::Task<T> task, std::optional<T>* out)
{
    *out = co_await std::move(task);
}
// A rename that runs until it is released, then answers `answer`.
QCoro::Task<bool> heldAnswer(std::shared_ptr<bool> release, bool answer)
{
    // Each pass gives control back to the event loop for 5 ms, so the test can look at the dialog
    // while the rename is still running. The flag is shared, and this frame holds its own
    // reference to it.
    while (!*release)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return answer;
}
// A window with an overlay host in the language scope.
struct Window
{
    QWidget root;
    OverlayHost* host;
    explicit Window(const QString& language = QStringLiteral("en"))
    {
        // The language is set before the scope is installed and before a dialog is built, so the
        // first texts are already made in it.
        AppLocaleState::setOverrideLocale(language);
        AppLocalizations::installScope(&root);
        host = new OverlayHost(&root);
        host->setContent(new QWidget);
        root.resize(960, 680);
        // No layout ties the host to root here, so it is given the same size by hand.
        host->resize(960, 680);
        // Qt reports a child as visible only when its top-level window is shown, and several tests
        // wait for isVisible().
        root.show();
    }
};

// Each folder has a different count, so a count that ends up under the wrong name is noticed. A
// QHash has no order of its own: the alphabetical order the tests start from is the dialog's work
// when nothing is saved.
QHash<QString, int> counts()
{
    return {{QStringLiteral("Alpha"), 1}, {QStringLiteral("Bravo"), 2}, {QStringLiteral("Charlie"), 3},
            {QStringLiteral("Delta"), 4}};
}

} // namespace

class FolderManagementDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. An order saved by one row
    // would otherwise be the starting order of the next.
    void init() { TestAppStorage::useFreshMemory(); }
    void cleanup()
    {
        TestAppStorage::useFreshMemory();
        // Drops the language a Window has set, so a "zh" row does not decide the language of a
        // later test.
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // The first dialog is gone before the saved order is read, and the second one has only storage
    // to start from. Saved folders keep their places and the unsaved ones follow alphabetically:
    // Zulu is inserted before Echo, yet Echo comes first.
    void movesPersistAndNewFoldersFollowSorted()
    {
        {
            FolderManagementDialog dialog(counts(), {}, std::nullopt);
            QCOMPARE(dialog.orderedFolders(), (QStringList{"Alpha", "Bravo", "Charlie", "Delta"}));
            // The list reports 3 for a drop before the fourth row: the row lands third.
            dialog.moveFolder(0, 3);
            QCOMPARE(dialog.orderedFolders(), (QStringList{"Bravo", "Charlie", "Alpha", "Delta"}));
            // Upwards the target needs no correction, since taking the row out shifts nothing
            // above it: Delta goes from 3 to exactly 0. Downwards the moved row itself is counted,
            // which is why 3 meant index 2 above.
            dialog.moveFolder(3, 0);
            QCOMPARE(dialog.orderedFolders(), (QStringList{"Delta", "Bravo", "Charlie", "Alpha"}));
        }
        QCOMPARE(FolderUtils::getSavedFolderOrder(), (QStringList{"Delta", "Bravo", "Charlie", "Alpha"}));
        QHash<QString, int> more = counts();
        more.insert(QStringLiteral("Zulu"), 1);
        more.insert(QStringLiteral("Echo"), 1);
        FolderManagementDialog reopened(more, {}, std::nullopt);
        QCOMPARE(reopened.orderedFolders(), (QStringList{"Delta", "Bravo", "Charlie", "Alpha", "Echo", "Zulu"}));
    }

    void renameShowsAtOnceAndRollsBackOnFailure_data()
    {
        QTest::addColumn<int>("outcome"); // 1 succeeds, 0 answers false, -1 throws
        QTest::newRow("succeeds") << 1;
        QTest::newRow("answers false") << 0;
        QTest::newRow("throws") << -1;
    }

    // Renames Bravo through the real rename dialog, checks the state shown while the callback is
    // still held, then lets it end and checks what is kept or undone. Answering false and throwing
    // have to lead to the same rollback.
    void renameShowsAtOnceAndRollsBackOnFailure()
    {
        QFETCH(int, outcome);
        Window window;
        std::optional<QString> renamed;
        bool release = false;
        FakeTimerQueue timers;
        auto* dialog = new FolderManagementDialog(
            counts(),
            [&](QString from, QString to) -> QCoro::Task<bool> {
                // Noted before the first wait, so the test can tell that the callback was reached
                // while the rename is still unfinished.
                renamed = from + QStringLiteral("->") + to;
                // Still running until the test lets it end.
                while (!release)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                // In a coroutine the exception is kept in the task and comes out where the task is
                // awaited, not from the call that started it.
                if (outcome < 0)
                    throw std::runtime_error("server down");
                co_return outcome == 1;
            },
            QStringLiteral("Bravo"), nullptr, timers.factory());
        window.host->push(dialog);
        dialog->renameFolder(QStringLiteral("Bravo"));
        // Read right after renameFolder, so the rename dialog has to be on the top layer by the
        // time that call returns. The cast gives null if another kind of dialog is there.
        auto* rename = qobject_cast<RenameFolderDialog*>(window.host->topLayer()->content());
        QVERIFY(rename);
        rename->field()->setText(QStringLiteral("Work"));
        rename->confirm();
        // Spins the event loop until the callback has run, so the test does not rely on confirm()
        // calling it directly.
        QTRY_VERIFY(renamed.has_value());
        QCOMPARE(*renamed, QStringLiteral("Bravo->Work"));
        // Shown at once, in Bravo's place, selected, with the spinner instead of the button.
        QCOMPARE(dialog->orderedFolders(), (QStringList{"Alpha", "Work", "Charlie", "Delta"}));
        // The count moves with the name: Bravo had 2, so Work has 2 while the rename is still
        // running.
        QCOMPARE(dialog->counts().value(QStringLiteral("Work")), 2);
        QCOMPARE(dialog->selectedFolder(), std::optional<QString>(QStringLiteral("Work")));
        QVERIFY(dialog->isRenaming(QStringLiteral("Work")));
        QWidget* row = dialog->findChild<QWidget*>(QStringLiteral("folder_item_Work"));
        QVERIFY(row && row->findChild<QLabel*>(QStringLiteral("folder_item_syncing")));
        // A second rename of it is ignored while it runs.
        const int layers = int(window.host->layers().size());
        dialog->renameFolder(QStringLiteral("Work"));
        QCOMPARE(int(window.host->layers().size()), layers);

        release = true;
        // The callback sees the flag only when its 5 ms sleep ends, so the loop has to run before
        // the result can arrive.
        QTRY_VERIFY(!dialog->isRenaming(QStringLiteral("Work")));
        if (outcome == 1) {
            QCOMPARE(dialog->doneMark(), std::optional<QString>(QStringLiteral("Work")));
            QCOMPARE(FolderUtils::getSavedFolderOrder(), (QStringList{"Alpha", "Work", "Charlie", "Delta"}));
            // Fake time stops 1 ms short of the mark's full span and then takes the last step.
            // This pins both ends, the mark still there at doneMarkMs - 1 and gone at doneMarkMs,
            // without real waiting.
            timers.advance(std::chrono::milliseconds(FolderManagementDialog::doneMarkMs - 1));
            QVERIFY(dialog->doneMark());
            timers.advance(std::chrono::milliseconds(1));
            QVERIFY(!dialog->doneMark());
        } else {
            // The old name comes back to its second place with its count and the selection, and no
            // trace of Work is left in the counts.
            QCOMPARE(dialog->orderedFolders(), (QStringList{"Alpha", "Bravo", "Charlie", "Delta"}));
            QCOMPARE(dialog->counts().value(QStringLiteral("Bravo")), 2);
            QVERIFY(!dialog->counts().contains(QStringLiteral("Work")));
            QCOMPARE(dialog->selectedFolder(), std::optional<QString>(QStringLiteral("Bravo")));
            // Storage was fresh at the start, so a full list here means that an order has been
            // written, with Bravo in it and not Work.
            QCOMPARE(FolderUtils::getSavedFolderOrder(), (QStringList{"Alpha", "Bravo", "Charlie", "Delta"}));
            QVERIFY(!dialog->doneMark());
        }
    }

    // A rename by the keys (Return on the row's button, the name typed, Return) leaves the keys
    // on the renamed row: on the row itself while the rename runs and its button is away, on
    // its button again once it ended, whether it landed or rolled back; Tab goes on to the
    // next row, not out to the dialog's close button.
    void renameByKeysKeepsTheKeysOnItsRow_data()
    {
        QTest::addColumn<bool>("lands");
        // Names the button expected to hold the focus once the rename ends: the done mark after a
        // success, the rename button straight away after a rollback.
        QTest::addColumn<QString>("button");
        QTest::newRow("lands") << true << "folder_item_done";
        QTest::newRow("rolls back") << false << "folder_item_rename";
    }
    void renameByKeysKeepsTheKeysOnItsRow()
    {
        QFETCH(bool, lands);
        QFETCH(QString, button);
        Window window;
        // Qt gives keyboard focus only within the active window. Without this wait focusWidget()
        // could be null and the focus checks would fail by chance.
        window.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.root));
        // Let go at the end whatever happened, so the held rename never outlives the test.
        const auto release = std::make_shared<bool>(false);
        const auto letGo = qScopeGuard([release] { *release = true; });
        FakeTimerQueue timers;
        auto* dialog = new FolderManagementDialog(
            counts(), [release, lands](QString, QString) { return heldAnswer(release, lands); }, std::nullopt, nullptr,
            timers.factory());
        window.host->push(dialog);
        QWidget* rename = nullptr;
        // The button has the same name in every row, so it is searched for inside Bravo's row and
        // not in the whole dialog.
        QTRY_VERIFY((rename = dialog->findChild<QWidget*>(QStringLiteral("folder_item_Bravo"))
                                  ->findChild<QWidget*>(QStringLiteral("folder_item_rename")))
                    && rename->isVisible());
        rename->setFocus(Qt::TabFocusReason);
        QTest::keyClick(rename, Qt::Key_Return);
        QLineEdit* field = nullptr;
        // Waits for the focus as well as the field, since the rename dialog is expected to put the
        // keys there by itself.
        QTRY_VERIFY((field = window.host->findChild<QLineEdit*>(QStringLiteral("rename_folder_field")))
                    && field->hasFocus());
        // The field opens with the old name, so it is selected for the typed text to replace it;
        // otherwise the two could end up joined.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Work"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(dialog->isRenaming(QStringLiteral("Work")));
        QTRY_COMPARE(FocusWalk::describe(QApplication::focusWidget()), QStringLiteral("folder_item_Work"));
        // An empty list means that no fault was found at the focused widget. The texts are joined
        // only to make a failure readable.
        QStringList faults = FocusWalk::stopFaults(QApplication::focusWidget());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        *release = true;
        QTRY_VERIFY(!dialog->isRenaming(QStringLiteral("Work")));
        // After a rollback the row carries its old name again, so the row to look for depends on
        // the outcome.
        const QString row = lands ? QStringLiteral("folder_item_Work") : QStringLiteral("folder_item_Bravo");
        QWidget* focus = QApplication::focusWidget();
        QCOMPARE(FocusWalk::describe(focus), button);
        // The button's name alone does not tell the rows apart; its parent's name does.
        QCOMPARE(focus->parentWidget()->objectName(), row);
        faults = FocusWalk::stopFaults(focus);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // The done mark going leaves the keys on the row's button too.
        timers.advance(std::chrono::milliseconds(FolderManagementDialog::doneMarkMs));
        // Holds for both data rows. After a success the done mark gives way to the rename button;
        // after a rollback there was no mark to end, and the focus is still where it was.
        QCOMPARE(FocusWalk::describe(QApplication::focusWidget()), QStringLiteral("folder_item_rename"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(FocusWalk::describe(QApplication::focusWidget()), QStringLiteral("folder_item_Charlie"));
    }

    // The rows pin the order of the checks. Blanks are trimmed first, so "   " counts as empty and
    // " Alpha " as taken. Underscores alone are refused although they are allowed characters. "
    // Bravo " is in the set of existing names, but it is the folder's own name and closes the
    // dialog instead of being refused.
    void renameDialogRefusesInOrder_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error"); // empty: closes
        QTest::newRow("empty en") << "en" << "   " << "Folder name cannot be empty";
        QTest::newRow("empty zh") << "zh" << "" << "文件夹名称不能为空";
        QTest::newRow("underscores en") << "en" << "___" << "Only letters, numbers, and underscores are allowed";
        QTest::newRow("underscores zh") << "zh" << "__" << "仅支持中英文字母、数字和下划线";
        QTest::newRow("taken en") << "en" << "Alpha" << "Folder already exists";
        QTest::newRow("taken zh") << "zh" << " Alpha " << "已存在同名文件夹";
        QTest::newRow("unchanged closes") << "en" << " Bravo " << "";
        QTest::newRow("new name closes") << "en" << "工作_2" << "";
    }

    void renameDialogRefusesInOrder()
    {
        QFETCH(QString, language);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        Window window(language);
        QSet<QString> existing{QStringLiteral("Alpha"), QStringLiteral("Bravo")};
        // The outer optional tells whether the dialog has answered at all, the inner one is its
        // answer. With a single optional, closing without a change would look the same as still
        // being open.
        std::optional<std::optional<QString>> answer;
        // A QCoro task starts running at once and goes on until it first has to wait, so the
        // dialog is already on the top layer when the next line asks for it.
        storeResult(RenameFolderDialog::show(window.host, existing, QStringLiteral("Bravo")), &answer);
        auto* dialog = qobject_cast<RenameFolderDialog*>(window.host->topLayer()->content());
        QVERIFY(dialog);
        QCOMPARE(dialog->field()->text(), QStringLiteral("Bravo"));
        dialog->field()->setText(typed);
        dialog->confirm();
        if (error.isEmpty()) {
            QTRY_VERIFY(answer.has_value());
            const QString trimmed = typed.trimmed();
            // An unchanged name answers nullopt, so " Bravo " asks for no rename, while "工作_2"
            // comes back as typed.
            QCOMPARE(*answer, trimmed == QStringLiteral("Bravo") ? std::nullopt : std::optional<QString>(trimmed));
            return;
        }
        QCOMPARE(dialog->errorText(), std::optional<QString>(error));
        // Typing clears it.
        QTest::keyClick(dialog->field(), Qt::Key_X);
        QVERIFY(!dialog->errorText());
        // A refused name leaves the dialog open with its answer pending, so it is closed here
        // before the locals go.
        window.host->closeAll();
    }

    // With no folders the title still carries the number, and a visible label says the same words
    // without it.
    void noFoldersShowsTheCountZero()
    {
        Window window;
        auto* dialog = new FolderManagementDialog({}, {}, std::nullopt);
        window.host->push(dialog);
        auto* card = dialog->findChild<DialogCard*>();
        QCOMPARE(card->titleLabel()->text(), QStringLiteral("All Folders (0)"));
        auto* empty = dialog->findChild<QLabel*>(QStringLiteral("folder_list_empty"));
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("All Folders"));
    }

    // Ctrl+Up and Ctrl+Down on a focused row move it as a drag to the same place does (the
    // same order, saved alike), the keys stay with the moved row, and nothing moves past an end.
    void keysMoveTheFocusedRowAsADragDoes_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("key");
        // -1 marks a key press past an end, for which there is no matching drag.
        QTest::addColumn<int>("dragFrom");
        QTest::addColumn<int>("dragTo");
        QTest::addColumn<QStringList>("order");
        // A drop target counts the dragged row, so one step down from 0 is written as 2 and lands
        // at 1. One step up from 2 is simply 1.
        QTest::newRow("first down") << "Alpha" << int(Qt::Key_Down) << 0 << 2
                                    << QStringList{"Bravo", "Alpha", "Charlie", "Delta"};
        QTest::newRow("third up") << "Charlie" << int(Qt::Key_Up) << 2 << 1
                                  << QStringList{"Alpha", "Charlie", "Bravo", "Delta"};
        QTest::newRow("first up stays") << "Alpha" << int(Qt::Key_Up) << -1 << -1
                                        << QStringList{"Alpha", "Bravo", "Charlie", "Delta"};
        QTest::newRow("last down stays") << "Delta" << int(Qt::Key_Down) << -1 << -1
                                         << QStringList{"Alpha", "Bravo", "Charlie", "Delta"};
    }
    // Makes the drag in a dialog of its own and remembers the order it saved, then presses the key
    // in a second dialog and expects the same order on screen and in storage.
    void keysMoveTheFocusedRowAsADragDoes()
    {
        QFETCH(QString, folder);
        QFETCH(int, key);
        QFETCH(int, dragFrom);
        QFETCH(int, dragTo);
        QFETCH(QStringList, order);
        QStringList dragged = order;
        if (dragFrom >= 0) {
            FolderManagementDialog dragging(counts(), {}, std::nullopt);
            dragging.moveFolder(dragFrom, dragTo);
            dragged = FolderUtils::getSavedFolderOrder();
            QCOMPARE(dragging.orderedFolders(), order);
            // The second dialog has to start from the unsorted state too. With the drag still
            // saved, Alpha would open in second place and Ctrl+Down would take it to third.
            TestAppStorage::useFreshMemory();
        }

        Window window;
        window.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.root));
        auto* dialog = new FolderManagementDialog(counts(), {}, std::nullopt);
        window.host->push(dialog);
        QWidget* row = nullptr;
        QTRY_VERIFY((row = dialog->findChild<QWidget*>(QStringLiteral("folder_item_") + folder)) && row->isVisible());
        // setFocus() works whatever the policy is, so the policy is checked separately to show
        // that Tab can reach the row.
        QVERIFY(row->focusPolicy() & Qt::TabFocus);
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(dialog->orderedFolders(), order);
        // A press past an end writes nothing: the saved order stays empty instead of becoming the
        // alphabetical list.
        QCOMPARE(FolderUtils::getSavedFolderOrder(), dragFrom >= 0 ? dragged : QStringList());
        // Asked for afresh and compared by name, so the check does not depend on the same row
        // widget surviving the move.
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), QStringLiteral("folder_item_") + folder);
        // The keys are told under the list and on the handle.
        auto* hint = dialog->findChild<QLabel*>(QStringLiteral("folder_keys_hint"));
        QVERIFY(hint && hint->isVisible() && hint->text().contains(QStringLiteral("Ctrl+")));
        QVERIFY(focused->findChild<QLabel*>(QStringLiteral("folder_item_handle"))
                    ->toolTip()
                    .contains(QStringLiteral("Ctrl+")));
    }

    // Enter and Space on a focused row choose its folder, as a tap does.
    void enterOrSpaceOnARowAnswersItsFolder_data()
    {
        // Qt has separate key codes for the main Return key and the keypad's Enter, so each gets a
        // row.
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void enterOrSpaceOnARowAnswersItsFolder()
    {
        QFETCH(int, key);
        Window window;
        window.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.root));
        std::optional<std::optional<QString>> answer;
        // The answer arrives through storeResult once the dialog closes, so the test presses the
        // key first and waits for the outer optional afterwards.
        storeResult(FolderManagementDialog::show(window.host, counts(), {}, std::nullopt), &answer);
        QWidget* row = nullptr;
        QTRY_VERIFY((row = window.host->findChild<QWidget*>(QStringLiteral("folder_item_Bravo"))) && row->isVisible());
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key(key));
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::optional<QString>(QStringLiteral("Bravo")));
    }

    void tappingARowAnswersItsFolder()
    {
        Window window;
        std::optional<std::optional<QString>> answer;
        storeResult(FolderManagementDialog::show(window.host, counts(), {}, std::nullopt), &answer);
        // Looked up without waiting, so show() has to have built its rows before it first
        // suspends.
        QWidget* row = window.host->findChild<QWidget*>(QStringLiteral("folder_item_Charlie"));
        QVERIFY(row);
        // Aims near the left edge at half height, to hit the row itself and not a control inside
        // it.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, row->height() / 2));
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::optional<QString>(QStringLiteral("Charlie")));
    }
};

// Supplies main() with a QApplication. The class is declared in a .cpp file, so its moc output has
// to be included below for Q_OBJECT to link.
QTEST_MAIN(FolderManagementDialogTest)
#include "folder_management_dialog_test.moc"
