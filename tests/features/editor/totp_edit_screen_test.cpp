/*
 * Drives the credential editor through its real widgets, found by object name, and checks what it
 * answers: a record after a save, nothing after a close. Each test builds an OpenEditor, which
 * shows the editor in a host of a chosen size and holds the pending answer; the test then clicks,
 * types or sets text, and waits for dialogs or for that answer. Waiting checks are used where the
 * result arrives through the event loop, immediate ones where it must already hold. The toast is
 * shared between tests, so it is hidden before each one.
 */
#include "features/editor/folder_suggestion_panel.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/utils/secure_random_index_source.h"
#include "features/editor/password_generator_sheet.h"
#include "features/editor/totp_edit_screen.h"
#include "support/event_loop_drain.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "support/test_record_builder.h"
#include "widgets/app_toast.h"
#include "widgets/elided_label.h"
#include "widgets/form_field_box.h"
#include "widgets/secret_line_edit.h"
#include "widgets/toast_widget.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFloat16>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

// Large enough that the editor opens as a dialog; tests compare a size with this one to know which
// form to expect.
const QSize dialogSize(960, 680);
// Narrow enough that the editor opens as a page, with a back button where the dialog has a close
// button.
const QSize pageSize(420, 800);

// One opened editor and what it answered.
struct OpenEditor
{
    // Shows the editor at once, so a test starts with the form already open. Without a record the
    // editor adds; with one it edits. The folder list is what the folder field may suggest, and
    // leaving it empty means no suggestions at all.
    OpenEditor(QSize size, std::optional<TotpRecord> record = std::nullopt, QStringList folders = {})
        : screen(size), pending(TotpEditScreen::show(screen.host(), ClipboardGuardService::instance(),
                                                     SecureRandomIndexSource::instance(), std::move(folders),
                                                     std::move(record)))
    {
        // Looked up only after show() has run in the initializer list, since the editor does not
        // exist before that.
        editor = screen.findByName<TotpEditScreen>("totp_edit_screen");
    }

    // Finds by object name and yields null when nothing matches; showing() is built on that null.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return screen.findByName<T>(name);
    }
    QLineEdit* field(const char* name) const { return find<QLineEdit>(QString::fromLatin1(name)); }
    // Presses a widget the way its kind needs: buttons through click(), other widgets by a mouse
    // press near the left edge and slightly above the middle, so a widget 48 high is hit at (20,
    // 20). A failed check in here returns from this helper only, and the test function goes on to
    // its next line.
    void click(const char* name) const
    {
        QWidget* widget = find(QString::fromLatin1(name));
        QVERIFY2(widget, name);
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->click();
        else
            QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(20, widget->height() / 2 - 4));
    }
    // Counts a widget as showing when the lookup finds it, so a closed dialog must also be gone
    // from the lookup, which may take a turn of the event loop. That is why most checks after a
    // close are waiting ones.
    bool showing(const char* name) const { return find(QString::fromLatin1(name)) != nullptr; }
    // Sends Escape to the given widget, or to the editor itself when none is given. The target
    // matters: the tests for sub-dialogs aim at a widget inside them to prove that the key stops
    // there.
    void escape(QWidget* target = nullptr) const
    {
        QTest::keyClick(target ? target : static_cast<QWidget*>(editor), Qt::Key_Escape);
    }

    // Must stay declared before the pending answer, because members are initialized in declaration
    // order and show() needs this fixture's host.
    ScreenTestFixture screen;
    // Becomes done when the editor closes. Its value is empty after a close without saving, so
    // tests check it before reading a record from it.
    PendingTask<TotpRecord> pending;
    // A QPointer turns null when the editor is destroyed, so a test can ask whether the editor
    // still exists after a key that might have closed it.
    QPointer<TotpEditScreen> editor;
};

// A stored record with an id, a favorite mark, a sync version, a creation time and an envelope key
// the app does not know, all of which an edit must carry through. Its secret holds a 1, which is
// outside the Base32 letters A-Z and digits 2-7, so it can give no code.
TotpRecord savedRecord()
{
    return TestRecordBuilder(42, QStringLiteral("alice@example.com"))
        .issuer(QStringLiteral("GitHub"))
        .secret(QStringLiteral("AB1C"))
        .notes(QStringLiteral("old"))
        .favorite()
        .envelope("futureKey", 1)
        .syncVersion(5)
        .created(1'700'000'000);
}

// A prefilled record that was never stored: no id and no creation time are set, while its secret
// is valid Base32. It opens the editor with content that would be lost on a silent close.
TotpRecord draft()
{
    TotpRecordFields fields;
    fields.name = QStringLiteral("bob");
    fields.issuer = QStringLiteral("Example");
    fields.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    return TotpRecord(fields);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests share no editor, so they can run alone or in another order.
class TotpEditScreenTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. A toast left by an earlier
    // test would otherwise satisfy a later check for a current toast.
    void init() { AppToast::hide(); }

    // An empty add closes silently through each way out, in the dialog and the page form.
    void emptyAddClosesSilently_data()
    {
        // The two columns cross form and way out, giving four rows. The size also decides which
        // button name is pressed, since the close and back buttons belong to different forms.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("byButton");
        QTest::newRow("dialog, Escape") << dialogSize << false;
        QTest::newRow("dialog, close button") << dialogSize << true;
        QTest::newRow("page, Escape") << pageSize << false;
        QTest::newRow("page, back button") << pageSize << true;
    }

    // Also pins down the starting state of an add: its title, its save label and the default code
    // settings of 6 digits, 30 seconds and SHA-1.
    void emptyAddClosesSilently()
    {
        QFETCH(QSize, size);
        QFETCH(bool, byButton);
        OpenEditor e(size);
        QVERIFY(e.editor);
        // The editor picks its form from the host size alone here, so the size of the row tells
        // which form is right.
        QCOMPARE(e.editor->isDialog(), size == dialogSize);
        QCOMPARE(e.find<QLabel>("totp_edit_title")->text(), QStringLiteral("Add Credential"));
        // The ampersand marks the keyboard mnemonic in a button text and is not part of the
        // visible label, so it is removed before comparing.
        QCOMPARE(e.find<QPushButton>("btn_save_credential")->text().remove(QLatin1Char('&')),
                 QStringLiteral("Save Credential"));
        const TotpEditValues values = e.editor->values();
        QCOMPARE(values.digits, 6);
        QCOMPARE(values.period, 30);
        QCOMPARE(values.algorithm, TotpAlgorithm::sha1);
        // A name of blanks is no change either.
        e.field("input_account_name")->setText(QStringLiteral("   "));
        if (byButton)
            e.click(size == dialogSize ? "btn_editor_close" : "btn_editor_back");
        else
            e.escape();
        // Closing finishes through the event loop, so this waits. Only after the answer is in does
        // the missing question prove that nothing was asked.
        QTRY_VERIFY(e.pending.done());
        QVERIFY(!e.showing("discard_changes_dialog"));
        QVERIFY(!e.pending.value());
    }

    // Only the advanced settings changed: closing asks. The notice comes once per opening;
    // Escape in each sub-dialog closes only that one; "Keep Editing" keeps the values.
    void advancedOnlyChangeAsks()
    {
        // The text fields stay empty throughout, so the question about discarding can come only
        // from the digits, period and algorithm.
        OpenEditor e(dialogSize);
        e.click("btn_advanced_settings");
        QTRY_VERIFY(e.showing("advanced_notice_dialog"));
        // Cancelling the notice does not count as having accepted it: the next press shows it
        // again. Only after Confirm does the button go straight to the settings.
        e.click("btn_advanced_notice_cancel");
        QTRY_VERIFY(!e.showing("advanced_notice_dialog"));
        e.click("btn_advanced_settings");
        QTRY_VERIFY(e.showing("advanced_notice_dialog"));
        e.click("btn_advanced_notice_confirm");
        QTRY_VERIFY(e.showing("advanced_config_dialog"));
        QCOMPARE(e.find<QComboBox>("advanced_algorithm_dropdown")->currentText(), QStringLiteral("SHA-1"));
        QCOMPARE(e.find<QComboBox>("advanced_digits_dropdown")->currentText(), QStringLiteral("6 digits"));
        // Escape reaches the dialog only.
        e.escape(e.find("advanced_period_input"));
        QTRY_VERIFY(!e.showing("advanced_config_dialog"));
        QVERIFY(!e.pending.done());

        e.click("btn_advanced_settings");
        QTRY_VERIFY2(e.showing("advanced_config_dialog"), "no second notice after Confirm");
        QVERIFY(!e.showing("advanced_notice_dialog"));
        // Index 1 is 8 digits in this list and SHA-256 in the next, as the values read back after
        // confirming show.
        e.find<QComboBox>("advanced_digits_dropdown")->setCurrentIndex(1);
        e.find<QComboBox>("advanced_algorithm_dropdown")->setCurrentIndex(1);
        auto* period = e.find<QLineEdit>("advanced_period_input");
        // The accepted range is 10 to 120, so 9 and 121 are the nearest values outside it. The
        // empty text and "6O", which ends in the letter O, cannot be read as a number. Each one
        // must keep the dialog open with the range as its error.
        for (const char* refused : {"9", "121", "", "6O"}) {
            period->setText(QString::fromLatin1(refused));
            e.click("advanced_confirm_button");
            QVERIFY2(e.showing("advanced_config_dialog"), refused);
            // The error label is not a child of the input. It belongs to the box two parents up,
            // so the search starts there to get the error of this field and not of another.
            QCOMPARE(period->parentWidget()->parentWidget()->findChild<QLabel*>("form_field_error")->text(),
                     QStringLiteral("10 ~ 120"));
        }
        // Blanks around the number are ignored, so this is taken as 60. It also shows that an
        // earlier refusal does not block a later valid value.
        period->setText(QStringLiteral(" 60 "));
        e.click("advanced_confirm_button");
        QTRY_VERIFY(!e.showing("advanced_config_dialog"));
        // The settings reach the editor's values when the sub-dialog is confirmed, before the
        // credential itself is saved.
        QCOMPARE(e.editor->values().digits, 8);
        QCOMPARE(e.editor->values().period, 60);
        QCOMPARE(e.editor->values().algorithm, TotpAlgorithm::sha256);

        e.escape();
        QTRY_VERIFY(e.showing("discard_changes_dialog"));
        // Escape inside the question means keep editing. If the key also reached the editor, the
        // question would open again or the editor would close.
        e.escape(e.find("btn_keep_editing"));
        QTRY_VERIFY(!e.showing("discard_changes_dialog"));
        QVERIFY(!e.pending.done());
        e.click("btn_editor_close");
        QTRY_VERIFY(e.showing("discard_changes_dialog"));
        e.click("btn_keep_editing");
        QTRY_VERIFY(!e.showing("discard_changes_dialog"));
        // Two rounds of asking and keeping must not have reset the settings, as the 8 digits show.
        QCOMPARE(e.editor->values().digits, 8);
        e.escape();
        QTRY_VERIFY(e.showing("discard_changes_dialog"));
        e.click("btn_discard_changes");
        QTRY_VERIFY(e.pending.done());
        QVERIFY(!e.pending.value());
    }

    // Checks both sides of the same non-change. Blanks around the stored name are ignored, so
    // closing does not ask; saving still answers with a record, trimmed and with its stored data
    // intact. The inner block ends the first editor before the second one opens.
    void savedRecordKeepsItsBookkeeping()
    {
        {
            OpenEditor e(pageSize, savedRecord());
            e.field("input_account_name")->setText(QStringLiteral("  alice@example.com "));
            e.click("btn_editor_back");
            QTRY_VERIFY2(e.pending.done(), "blanks around the name are no change");
            QVERIFY(!e.pending.value());
        }
        OpenEditor e(dialogSize, savedRecord());
        QCOMPARE(e.find<QLabel>("totp_edit_title")->text(), QStringLiteral("Edit Credential"));
        e.field("input_account_name")->setText(QStringLiteral("  alice@example.com "));
        e.click("btn_save_credential");
        QTRY_VERIFY(e.pending.done());
        const TotpRecord& saved = *e.pending.value();
        // The id ties the answer to the stored record; losing it would make the edit look like a
        // new credential, as an add answers with id 0.
        QCOMPARE(saved.id(), 42);
        QCOMPARE(saved.name(), QStringLiteral("alice@example.com"));
        QVERIFY(saved.isFavorite());
        // The stored secret that can give no code stays editable, untouched.
        QCOMPARE(saved.secret(), std::optional<QString>(QStringLiteral("AB1C")));
        // Compared with a fresh savedRecord(), so the unknown key must come back as it went in.
        // Dropping it would lose data that this app cannot read but has to pass on.
        QCOMPARE(saved.unknownEnvelopeFields(), savedRecord().unknownEnvelopeFields());
        QCOMPARE(saved.clientVersion(), std::optional<QString>(QStringLiteral("3.3.0")));
        QCOMPARE(saved.syncVersion(), 5);
        QCOMPARE(saved.createdAt(), savedRecord().createdAt());
        // The editor puts no update time on its answer, so code that receives the record must not
        // count on one being there.
        QVERIFY(!saved.updatedAt());
    }

    // A draft counts as unsaved work even before the first edit, so closing asks, unlike an
    // untouched stored record. Dismissing the question in either way keeps the fields, and
    // discarding answers with nothing. Saving it untouched answers with a record that is still
    // new.
    void untouchedDraftAsks()
    {
        {
            OpenEditor e(dialogSize, draft());
            const TotpEditValues before = e.editor->values();
            e.escape();
            QTRY_VERIFY(e.showing("discard_changes_dialog"));
            // The scrim of the question closes it with no answer: the editor stays.
            QTest::mouseClick(e.find("discard_changes_dialog_layer"), Qt::LeftButton, {}, QPoint(3, 3));
            // The scrim was pressed near its corner, at (3, 3), to stay clear of the question's
            // own box.
            QTRY_VERIFY(!e.showing("discard_changes_dialog"));
            e.click("btn_editor_close");
            QTRY_VERIFY(e.showing("discard_changes_dialog"));
            e.click("btn_keep_editing");
            QTRY_VERIFY(!e.showing("discard_changes_dialog"));
            const TotpEditValues after = e.editor->values();
            QCOMPARE(after.name, before.name);
            QCOMPARE(after.issuer, before.issuer);
            QCOMPARE(after.secret, before.secret);
            e.escape();
            QTRY_VERIFY(e.showing("discard_changes_dialog"));
            e.click("btn_discard_changes");
            QTRY_VERIFY(e.pending.done());
            QVERIFY(!e.pending.value());
        }
        OpenEditor e(pageSize, draft());
        // A draft shows the edit title even though it has no id, so the title does not tell
        // whether a record is stored.
        QCOMPARE(e.find<QLabel>("totp_edit_title")->text(), QStringLiteral("Edit Credential"));
        e.click("btn_save_credential");
        QTRY_VERIFY(e.pending.done());
        // The id stays 0 because nothing has stored the draft yet, but the editor fills in the
        // creation time that draft() left out.
        QCOMPARE(e.pending.value()->id(), 0);
        QVERIFY(e.pending.value()->createdAt());
    }

    // By keyboard alone: the form opens with the focus in the account name, so typing lands
    // there; Enter in any one-line field and Ctrl+S save; Tab reaches the fields in order.
    void savesFromTheKeyboard_data()
    {
        // The first column is the field that has the focus when the saving key is pressed, the
        // second chooses Ctrl+S over Return.
        QTest::addColumn<QString>("finalField");
        QTest::addColumn<bool>("ctrlS");
        QTest::newRow("Enter in the name") << QStringLiteral("input_account_name") << false;
        QTest::newRow("Enter in the website") << QStringLiteral("input_website_url") << false;
        QTest::newRow("Ctrl+S in the password") << QStringLiteral("input_password") << true;
    }
    // Types the name and issuer without ever setting focus by code, so a broken initial focus or
    // tab order fails the test. The keys go to whichever widget has the focus at that moment.
    void savesFromTheKeyboard()
    {
        QFETCH(QString, finalField);
        QFETCH(bool, ctrlS);
        OpenEditor e(dialogSize);
        // The application has a focus widget only while one of its windows is active, so without
        // this step the focus checks below would see none.
        e.screen.host()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.screen.host()));
        QTRY_COMPARE(QApplication::focusWidget(), e.field("input_account_name"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("alice"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), e.field("input_issuer"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("GitHub"));
        // Tabs on until the wanted field is reached, with a limit of 20 so that an unreachable
        // field fails the check below instead of looping forever. For the name row the walk starts
        // at the issuer, one past its goal, so it must go round the whole form and come back to
        // the name.
        for (int i = 0; i < 20 && QApplication::focusWidget()->objectName() != finalField; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), finalField);
        if (ctrlS)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(e.pending.done());
        QVERIFY(e.pending.value());
        QCOMPARE(e.pending.value()->name(), QStringLiteral("alice"));
        QCOMPARE(e.pending.value()->issuer(), std::optional<QString>(QStringLiteral("GitHub")));
    }

    // Enter with the account name empty saves nothing: the form shows the error and stays.
    void enterWithoutANameStays()
    {
        OpenEditor e(dialogSize);
        e.screen.host()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.screen.host()));
        QTRY_COMPARE(QApplication::focusWidget(), e.field("input_account_name"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Runs pending events first. A save that finished late would otherwise slip past the check
        // that nothing was answered.
        EventLoopDrain::run();
        QVERIFY(!e.pending.done());
        QVERIFY(e.showing("totp_edit_screen"));
    }

    // Checks that one press reports both bad fields together, not just the first. The secret AB1C
    // is refused here because it was newly typed; the same text is let through when it is a stored
    // secret left alone.
    void saveChecksNameAndSecret()
    {
        OpenEditor e(dialogSize);
        e.field("input_account_name")->setText(QStringLiteral("  "));
        e.field("input_secret_key")->setText(QStringLiteral("AB1C"));
        e.click("btn_save_credential");
        // Climbs two parents from the input to its field box, which holds the error label, so the
        // two errors cannot be mixed up.
        auto errorOf = [&](const char* field) {
            return e.field(field)->parentWidget()->parentWidget()->findChild<QLabel*>("form_field_error");
        };
        QTRY_VERIFY(errorOf("input_account_name")->isVisible());
        QCOMPARE(errorOf("input_account_name")->text(), QStringLiteral("Please enter an account name"));
        QCOMPARE(errorOf("input_secret_key")->text(),
                 QStringLiteral("Invalid secret key: use only the letters A-Z and the digits 2-7"));
        QVERIFY(!e.pending.done());
        e.field("input_account_name")->setText(QStringLiteral("me"));
        // The blank inside the secret is removed on saving, while the letter case is kept, so "ab
        // cd" is answered as "abcd".
        e.field("input_secret_key")->setText(QStringLiteral("ab cd"));
        e.click("btn_save_credential");
        QTRY_VERIFY(e.pending.done());
        QCOMPARE(e.pending.value()->secret(), std::optional<QString>(QStringLiteral("abcd")));
    }

    // A stored secret that can give no code saves unchanged when only the notes changed.
    void notesEditKeepsAStoredSecret()
    {
        OpenEditor e(dialogSize, savedRecord());
        e.click("open_notes_button");
        QTRY_VERIFY(e.showing("note_dialog_editor"));
        // Holds a line break and an emoji, which takes two UTF-16 units, so cutting or joining the
        // text wrongly would show in the comparisons below.
        e.find<QPlainTextEdit>("note_dialog_editor")->setPlainText(QStringLiteral("line one\nline two 😀"));
        e.click("note_dialog_save_button");
        QTRY_VERIFY(!e.showing("note_dialog_editor"));
        // The form shows the notes on one line with the break turned into two blanks. This is for
        // display only: the saved notes below still hold the real line break.
        QCOMPARE(e.find<ElidedLabel>("notes_value")->fullText(), QStringLiteral("line one  line two 😀"));
        e.click("btn_save_credential");
        QTRY_VERIFY(e.pending.done());
        QCOMPARE(e.pending.value()->notes(), std::optional<QString>(QStringLiteral("line one\nline two 😀")));
        QCOMPARE(e.pending.value()->secret(), std::optional<QString>(QStringLiteral("AB1C")));
    }

    // One notice for two saves: "Save Anyway" holds until the website is edited again.
    void urlNoticeHoldsUntilEdited()
    {
        // Two problems are set up at once: a website with a blank in it and a folder of
        // underscores only. The website is asked about first, and the folder stops the save
        // afterwards, which leaves the editor open for a second save.
        OpenEditor e(dialogSize, std::nullopt, {QStringLiteral("Work")});
        e.field("input_account_name")->setText(QStringLiteral("me"));
        e.field("input_website_url")->setText(QStringLiteral("exa mple.com"));
        e.field("input_folder")->setText(QStringLiteral("___"));
        e.click("btn_save_credential");
        QTRY_VERIFY(e.showing("url_notice_dialog"));
        // A second press while the notice shows opens nothing more.
        e.editor->submit();
        EventLoopDrain::run();
        // Counts the dialogs by name because a plain lookup would be satisfied by one and could
        // not tell that a second had been stacked on it.
        QCOMPARE(e.screen.host()->findChildren<QWidget*>(QStringLiteral("url_notice_dialog")).size(), 1);
        e.click("btn_url_save_anyway");
        QTRY_VERIFY(!e.showing("url_notice_dialog"));
        // Accepting the website resumes the save by itself, with no new press. It then gets as far
        // as the folder, which is refused with a toast.
        QTRY_VERIFY(AppToast::current());
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Only letters, numbers, and underscores are allowed"));
        QVERIFY(!e.pending.done());

        e.field("input_folder")->setText(QStringLiteral("Work"));
        e.click("btn_save_credential");
        QTRY_VERIFY(e.pending.done());
        // The accepted address still counts although the first save failed on the folder, so
        // fixing the folder is enough and the address is saved as typed.
        QVERIFY(!e.showing("url_notice_dialog"));
        QCOMPARE(e.pending.value()->websiteUrl(), std::optional<QString>(QStringLiteral("exa mple.com")));
        QCOMPARE(e.pending.value()->folder(), std::optional<QString>(QStringLiteral("Work")));
    }

    // Choosing to modify is not an acceptance: it closes the notice and puts the focus in the
    // website field. The text is left as it was here, and the next save still asks. Accepting then
    // completes the save without another press.
    void urlNoticeComesBackAfterAnEdit()
    {
        OpenEditor e(dialogSize);
        e.field("input_account_name")->setText(QStringLiteral("me"));
        e.field("input_website_url")->setText(QStringLiteral("exa mple.com"));
        e.click("btn_save_credential");
        QTRY_VERIFY(e.showing("url_notice_dialog"));
        e.click("btn_url_modify");
        QTRY_VERIFY(!e.showing("url_notice_dialog"));
        QCOMPARE(QApplication::focusWidget(), e.field("input_website_url"));
        QVERIFY(!e.pending.done());
        e.click("btn_save_credential");
        QTRY_VERIFY(e.showing("url_notice_dialog"));
        e.click("btn_url_save_anyway");
        QTRY_VERIFY(e.pending.done());
    }

    // Leaving the website field for another control of the editor asks; a layer opening
    // above it does not.
    void urlNoticeOnFocusLoss()
    {
        OpenEditor e(dialogSize);
        QLineEdit* website = e.field("input_website_url");
        // The field gets the focus before the notes open, so the opening layer really takes the
        // focus away from it.
        website->setFocus();
        website->setText(QStringLiteral("exa mple.com"));
        e.click("open_notes_button");
        QTRY_VERIFY(e.showing("note_dialog_editor"));
        QVERIFY2(!e.showing("url_notice_dialog"), "a layer opening above the editor does not ask");
        e.click("note_dialog_cancel_button");
        QTRY_VERIFY(!e.showing("note_dialog_editor"));
        // Now the focus moves between two fields of the same editor, which is the case that must
        // ask.
        website->setFocus();
        e.field("input_account_name")->setFocus();
        QTRY_VERIFY(e.showing("url_notice_dialog"));
        e.click("btn_url_save_anyway");
        QTRY_VERIFY(!e.showing("url_notice_dialog"));
        // Leaves the field once more with the accepted text unchanged. The events are run before
        // the check so that a late notice would be seen.
        website->setFocus();
        e.field("input_issuer")->setFocus();
        EventLoopDrain::run();
        QVERIFY2(!e.showing("url_notice_dialog"), "a kept address is not asked about again");
        // A different text ends the earlier acceptance, so leaving the field asks again.
        website->setText(QStringLiteral("exa mple.org"));
        website->setFocus();
        e.field("input_issuer")->setFocus();
        QTRY_VERIFY(e.showing("url_notice_dialog"));
    }

    // Follows the suggestions with typing and the mouse. Matching ignores case and looks anywhere
    // in the name: "WO" finds Work and work_old, and "old" finds work_old. The list holds five
    // rows at most, the last becoming "More..." when there are more matches than that.
    void folderSuggestions()
    {
        const QStringList folders{QStringLiteral("Work"), QStringLiteral("work_old"), QStringLiteral("Home"),
                                  QStringLiteral("Wa"), QStringLiteral("Wb"), QStringLiteral("Wc")};
        OpenEditor e(dialogSize, std::nullopt, folders);
        QLineEdit* folder = e.field("input_folder");
        FolderSuggestionPanel* panel = e.editor->folderPanel();
        // Reads the visible texts anew on each call, since the rows change with what is typed.
        auto rows = [&] {
            QStringList texts;
            for (int i = 0; i < panel->list()->count(); ++i)
                texts.append(panel->list()->item(i)->text());
            return texts;
        };
        folder->setFocus();
        QTRY_VERIFY(panel->isVisible());
        // Six folders do not fit into five rows, so the first four are shown in their given order
        // and the fifth row leads to the full picker.
        QCOMPARE(rows(), (QStringList{"Work", "work_old", "Home", "Wa", "More..."}));
        QTest::keyClicks(folder, QStringLiteral("WO"));
        QCOMPARE(rows(), (QStringList{"Work", "work_old"}));
        QTest::keyClick(folder, Qt::Key_Backspace);
        QTest::keyClick(folder, Qt::Key_Backspace);
        QTest::keyClicks(folder, QStringLiteral("x"));
        QVERIFY2(!panel->isVisible(), "nothing to offer");
        // A blank or a hyphen is dropped as it is typed.
        QTest::keyClicks(folder, QStringLiteral(" -y"));
        QCOMPARE(folder->text(), QStringLiteral("xy"));
        // Clears the "xy" left over from before, which would otherwise stand in front of the w and
        // match nothing.
        folder->clear();
        QTest::keyClicks(folder, QStringLiteral("w"));
        // Exactly five matches: all five, no "More...".
        QCOMPARE(rows(), (QStringList{"Work", "work_old", "Wa", "Wb", "Wc"}));
        // Focus elsewhere hides the panel; coming back shows it.
        e.field("input_issuer")->setFocus();
        QTRY_VERIFY(!panel->isVisible());
        folder->setFocus();
        QTRY_VERIFY(panel->isVisible());
        QListWidget* list = panel->list();
        folder->clear();
        QTRY_COMPARE(rows().last(), QStringLiteral("More..."));
        // Row 4 is the fifth row, "More..." in the unfiltered list just waited for. Clicking it
        // before the list was rebuilt would hit a folder instead.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(4)).center());
        QTRY_VERIFY(e.showing("folder_select_dialog"));
        auto* all = e.find<QListWidget>("folder_select_list");
        // The picker lists all six folders, without the limit of the panel. Its third entry, at
        // index 2, is Home.
        QCOMPARE(all->count(), folders.size());
        QTest::mouseClick(all->viewport(), Qt::LeftButton, {}, all->visualItemRect(all->item(2)).center());
        QTRY_VERIFY(!e.showing("folder_select_dialog"));
        QCOMPARE(folder->text(), QStringLiteral("Home"));
        // The cursor ends up behind the four letters of Home, so further typing appends to the
        // name.
        QCOMPARE(folder->cursorPosition(), 4);
        // A row of the panel sets the text and closes it.
        folder->setFocus();
        folder->clear();
        QTest::keyClicks(folder, QStringLiteral("old"));
        QTRY_VERIFY(panel->isVisible());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QCOMPARE(folder->text(), QStringLiteral("work_old"));
        QVERIFY(!panel->isVisible());
    }

    // The list by keyboard: Down enters it (opening it when closed), Up from the first row
    // leaves it, Enter picks a row without saving the form, "More..." by Enter opens the
    // picker, Escape closes the list and not the form; the focus leaving the field and its
    // button (for the notes the list covers) closes it.
    void folderSuggestionsByKeyboard()
    {
        const QStringList folders{QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Wa"),
                                  QStringLiteral("Wb"),   QStringLiteral("Wc"),   QStringLiteral("Wd")};
        OpenEditor e(dialogSize, std::nullopt, folders);
        e.screen.host()->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.screen.host()->window()));
        QLineEdit* folder = e.field("input_folder");
        FolderSuggestionPanel* panel = e.editor->folderPanel();
        QListWidget* list = panel->list();
        folder->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(panel->isVisible());
        // Opening the list marks no row, so Return pressed right away cannot pick a folder the
        // user never chose.
        QCOMPARE(list->currentRow(), -1);
        QTest::keyClick(folder, Qt::Key_Down);
        QTest::keyClick(folder, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 1);
        // Two presses go from row 1 to row 0 and then out of the list, to -1. The selection is
        // checked as well, because a list widget keeps it separately from the current row.
        QTest::keyClick(folder, Qt::Key_Up);
        QTest::keyClick(folder, Qt::Key_Up);
        QCOMPARE(list->currentRow(), -1);
        QVERIFY(list->selectedItems().isEmpty());
        // Starting from no row, two presses mark row 1, which is Home.
        QTest::keyClick(folder, Qt::Key_Down);
        QTest::keyClick(folder, Qt::Key_Down);
        QTest::keyClick(folder, Qt::Key_Return);
        QCOMPARE(folder->text(), QStringLiteral("Home"));
        QVERIFY(!panel->isVisible());
        QVERIFY(!e.pending.done());
        // The focus stays in the field while the arrows walk the list, so typing can go on after a
        // pick.
        QVERIFY(folder->hasFocus());

        // Closed, Down opens it on its first row; Escape closes it, the form stays.
        QTest::keyClick(folder, Qt::Key_Down);
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(list->currentRow(), 0);
        e.escape(folder);
        QVERIFY(!panel->isVisible());
        QVERIFY(!e.showing("discard_changes_dialog"));
        QVERIFY(e.editor && e.editor->isVisible());

        // "More..." by the keys.
        folder->clear();
        QTest::keyClick(folder, Qt::Key_Down);
        // Together with the press above this makes five: the first marks row 0, the other four
        // lead to row 4, "More...".
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(folder, Qt::Key_Down);
        QCOMPARE(list->currentItem()->text(), QStringLiteral("More..."));
        // Key_Enter is the keypad key, distinct in Qt from Key_Return, so this covers the second
        // of the two keys.
        QTest::keyClick(folder, Qt::Key_Enter);
        QTRY_VERIFY(e.showing("folder_select_dialog"));
        e.escape(e.find("folder_select_dialog"));
        QTRY_VERIFY(!e.showing("folder_select_dialog"));

        // Opened from its button, the list goes with the focus to the notes.
        QToolButton* dropDown = e.find<QToolButton>("btn_folder_dropdown");
        // Escape on the button must leave the list closed and the form open, so that the click
        // below starts from a closed list.
        dropDown->setFocus(Qt::TabFocusReason);
        e.escape(dropDown);
        QVERIFY(!panel->isVisible());
        QVERIFY(e.editor && e.editor->isVisible());
        dropDown->click();
        QTRY_VERIFY(panel->isVisible());
        // Opening from the button hands the focus to the field, since the field is where the
        // arrows are handled.
        QVERIFY(folder->hasFocus());
        // The field and its button count as one place: moving the focus between them keeps the
        // list open, and only leaving both closes it.
        dropDown->setFocus(Qt::TabFocusReason);
        QVERIFY(panel->isVisible());
        e.find("open_notes_button")->setFocus(Qt::TabFocusReason);
        QVERIFY(!panel->isVisible());
    }

    // "Select Folder" from "More...": Return, keypad Enter and Space pick the current folder as
    // a tap does; the field takes it and the form stays open.
    void folderPickerTakesTheKeys_data()
    {
        // Keys and modifiers travel as plain integers and are turned back into their Qt types when
        // the key is sent. Keypad Enter carries the keypad modifier, as a real press does.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    }
    // Goes from the field to the picker by keys alone, then lets each row of data make the pick.
    // The picked folder must reach the field, and the key must not go on to save or close the
    // form.
    void folderPickerTakesTheKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        const QStringList folders{QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Wa"),
                                  QStringLiteral("Wb"),   QStringLiteral("Wc"),   QStringLiteral("Wd")};
        OpenEditor e(dialogSize, std::nullopt, folders);
        e.screen.host()->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.screen.host()->window()));
        QLineEdit* folder = e.field("input_folder");
        folder->setFocus(Qt::TabFocusReason);
        // From no row, as many presses as there are rows end on the last one, which is "More..."
        // because six folders do not fit.
        for (int i = 0; i < FolderSuggestions::maxRows; ++i)
            QTest::keyClick(folder, Qt::Key_Down);
        QTest::keyClick(folder, Qt::Key_Return);
        QListWidget* all = nullptr;
        // Waits for the picker's list to have the focus and not just to exist, because a key sent
        // too early would not show how the dialog behaves for a user. The pointer is set inside
        // the condition and kept for the lines below.
        QTRY_VERIFY((all = e.find<QListWidget>("folder_select_list")) && all->hasFocus());
        QTest::keyClick(all, Qt::Key_Down);
        const QString chosen = all->currentItem()->text();
        // The picker starts on its first folder, so one Down leads to index 1, Home.
        QCOMPARE(chosen, folders.at(1));
        QTest::keyClick(all, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(!e.showing("folder_select_dialog"));
        QCOMPARE(folder->text(), chosen);
        QTRY_VERIFY(folder->hasFocus());
        // The focus coming back to the field would normally open the suggestions, so the events
        // are run to show that a pick keeps them closed.
        EventLoopDrain::run();
        QVERIFY2(!e.editor->folderPanel()->isVisible(), "a pick closes the list, as a row of it does");
        QVERIFY(e.editor && e.editor->isVisible());
        QVERIFY(!e.pending.done());
    }

    // Wherever the folder field lies in the editor, every row of its list, reached by Down,
    // shows whole inside the editor: the list opens upward or scrolls where it has no room
    // below the field.
    void folderSuggestionRowsShowWhenReachedByDown_data()
    {
        // Each form is tried with the body as the focus left it and scrolled to its end, which
        // puts the folder field at different heights and gives the list different room below it.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("bodyAtEnd");
        QTest::newRow("dialog, body at its top") << dialogSize << false;
        QTest::newRow("dialog, body at its end") << dialogSize << true;
        QTest::newRow("page 440, body at its top") << QSize(440, 760) << false;
        QTest::newRow("page 440, body at its end") << QSize(440, 760) << true;
    }
    // Compares rectangles in the editor's own coordinates: the list must lie inside the editor,
    // show each row whole once it is reached, and leave its own field uncovered.
    void folderSuggestionRowsShowWhenReachedByDown()
    {
        QFETCH(QSize, size);
        QFETCH(bool, bodyAtEnd);
        const QStringList folders{QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Wa"),
                                  QStringLiteral("Wb"),   QStringLiteral("Wc"),   QStringLiteral("Wd")};
        OpenEditor e(size, std::nullopt, folders);
        e.screen.host()->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.screen.host()->window()));
        QLineEdit* folder = e.field("input_folder");
        // Reached by Tab: the body scrolls the least that shows the field.
        folder->setFocus(Qt::TabFocusReason);
        EventLoopDrain::run();
        if (bodyAtEnd) {
            auto* body = e.find<QAbstractScrollArea>("totp_edit_body");
            // Scrolling after the field has the focus moves the field away under an open list, so
            // the list has to be placed anew.
            body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
            EventLoopDrain::run();
        }
        FolderSuggestionPanel* panel = e.editor->folderPanel();
        QListWidget* list = panel->list();
        QTRY_VERIFY(panel->isVisible());
        // Six folders fill the list to its maximum, so the test runs with the tallest list that
        // can occur.
        QCOMPARE(list->count(), FolderSuggestions::maxRows);
        const QRect editor = e.editor->rect();
        // The position is mapped into the editor first, because the panel's own coordinates are
        // relative to its parent and cannot be compared with the editor's rectangle.
        QVERIFY2(editor.contains(QRect(panel->mapTo(e.editor, QPoint(0, 0)), panel->size())),
                 qPrintable(QStringLiteral("the list reaches out of the editor")));
        for (int row = 0; row < list->count(); ++row) {
            QTest::keyClick(folder, Qt::Key_Down);
            QCOMPARE(list->currentRow(), row);
            EventLoopDrain::run();
            const QRect item = list->visualItemRect(list->item(row));
            // The visible region leaves out what parent widgets clip, so a row that lies inside
            // the viewport but is cut off by the editor still fails.
            QVERIFY2(list->viewport()->visibleRegion().boundingRect().contains(item),
                     qPrintable(QStringLiteral("row %1 is not seen whole").arg(row)));
        }
        // Neither way does it cover the field it belongs to.
        const QRect field(e.find("input_folder")->mapTo(e.editor, QPoint(0, 0)), folder->size());
        QVERIFY(!QRect(panel->mapTo(e.editor, QPoint(0, 0)), panel->size()).intersects(field));
    }

    // A row is marked (filled in the accent) only while the field's arrows walk the list: Tab on
    // to the list's button and Shift+Tab back to the field leave none marked that Enter would
    // pick.
    void tabAndBackLeaveNoRowMarked()
    {
        OpenEditor e(dialogSize, std::nullopt, {QStringLiteral("Work"), QStringLiteral("Home")});
        e.screen.host()->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.screen.host()->window()));
        QLineEdit* folder = e.field("input_folder");
        QListWidget* list = e.editor->folderPanel()->list();
        // Focus by the Tab reason opens the list with no row marked; the Down that follows marks
        // row 0, giving the test a mark to lose.
        folder->setFocus(Qt::TabFocusReason);
        QTest::keyClick(folder, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 0);
        QTest::keyClick(folder, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), e.find("btn_folder_dropdown"));
        // The list stays open on its button, so the mark has to be taken away on its own and does
        // not vanish with the panel.
        QVERIFY(e.editor->folderPanel()->isVisible());
        QCOMPARE(list->currentRow(), -1);
        QVERIFY(list->selectedItems().isEmpty());
        // Qt reports Shift+Tab as the Backtab key with the Shift modifier, so that is what is
        // sent.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(folder->hasFocus());
        QCOMPARE(list->currentRow(), -1);
        QVERIFY(list->selectedItems().isEmpty());
        // Down walks the list again from its first row.
        QTest::keyClick(folder, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 0);
    }

    // With no folders the drop-down button is missing and folderPanel() returns null, so callers
    // must check it. The field itself still works, and neither focus nor typing brings up a panel.
    void noFoldersNoPanel()
    {
        OpenEditor e(dialogSize);
        QVERIFY(!e.showing("btn_folder_dropdown"));
        QVERIFY(!e.editor->folderPanel());
        e.field("input_folder")->setFocus();
        QTest::keyClicks(e.field("input_folder"), QStringLiteral("a"));
        QVERIFY(!e.showing("folder_suggestion_panel"));
    }

    // Walks custom fields through their life: a hidden one with a value, one with no value, then
    // the first deleted. Items are named by position, so after deleting item 0 the second field
    // takes its place and item 1 is gone; code must not keep an index across a deletion.
    void customFieldsAddEditDelete()
    {
        OpenEditor e(dialogSize);
        e.click("add_custom_field_button");
        QTRY_VERIFY(e.showing("custom_field_name_input"));
        e.field("custom_field_name_input")->setText(QStringLiteral("PIN"));
        // Index 1 chooses the hidden type, whose value goes into an input of its own. The type
        // must be set before that input is filled.
        e.find<QComboBox>("custom_field_type_dropdown")->setCurrentIndex(1);
        e.field("custom_field_value_hidden_input")->setText(QStringLiteral("1234"));
        e.click("custom_field_save_button");
        QTRY_VERIFY(e.showing("custom_field_item_0"));
        QCOMPARE(e.editor->values().customFields.size(), 1);
        QCOMPARE(e.find("custom_field_item_0")->findChild<QLabel*>("form_field_label")->text(), QStringLiteral("PIN"));
        e.click("add_custom_field_button");
        QTRY_VERIFY(e.showing("custom_field_name_input"));
        // Saved with a name only, to show that an empty value is accepted.
        e.field("custom_field_name_input")->setText(QStringLiteral("Empty one"));
        e.click("custom_field_save_button");
        QTRY_VERIFY(e.showing("custom_field_item_1"));
        e.click("custom_field_item_0");
        QTRY_VERIFY(e.showing("custom_field_delete_button"));
        e.click("custom_field_delete_button");
        // Waits for item 1 to vanish, not item 0, because the remaining field is renumbered and
        // item 0 still exists.
        QTRY_VERIFY(!e.showing("custom_field_item_1"));
        QCOMPARE(e.editor->values().customFields.size(), 1);
        QCOMPARE(e.editor->values().customFields.first().name(), QStringLiteral("Empty one"));
    }

    // Closing the generator must leave the password alone, while its main button puts the offered
    // password into the field and reveals it, so the user sees what was set.
    void generatorFillsThePassword()
    {
        OpenEditor e(dialogSize);
        e.click("btn_password_generator");
        QTRY_VERIFY(e.showing("password_generator_sheet"));
        e.click("password_generator_close");
        QTRY_VERIFY(!e.showing("password_generator_sheet"));
        QCOMPARE(e.field("input_password")->text(), QString());
        e.click("btn_password_generator");
        QTRY_VERIFY(e.showing("password_generator_sheet"));
        // Read before the button is pressed, since the sheet closes with that press and could not
        // be asked afterwards.
        const QString generated = e.find<PasswordGeneratorSheet>("password_generator_sheet")->password();
        e.click("btn_password_main");
        QTRY_VERIFY(!e.showing("password_generator_sheet"));
        QCOMPARE(e.field("input_password")->text(), generated);
        QVERIFY(e.find<SecretLineEdit>("input_password")->isRevealed());
    }

    // Picks an icon through the search and checks that the choice alone, with no text typed, makes
    // closing ask.
    void iconPickerSetsTheKey()
    {
        OpenEditor e(dialogSize);
        e.click("editor_icon_avatar");
        QTRY_VERIFY(e.showing("icon_picker_grid"));
        e.find<QLineEdit>("icon_search_field")->setText(QStringLiteral("github"));
        auto* grid = e.find<QListView>("icon_picker_grid");
        // The search narrows the grid first, so the first cell is the wanted icon; the click goes
        // to the viewport because that is the widget that receives the mouse in an item view.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
        QTRY_VERIFY(!e.showing("icon_picker_grid"));
        QCOMPARE(e.editor->values().iconKey, std::optional<QString>(QStringLiteral("github")));
        e.escape();
        QTRY_VERIFY2(e.showing("discard_changes_dialog"), "a picked icon is a change");
    }

    // A passkey leaves only after Delete in the card's question, and only the saved result
    // drops it.
    void passkeyRemovalAsksAndSaves()
    {
        // Two passkeys, so that removing one shows whether the right one goes and the other stays.
        const TotpRecord record = TestRecordBuilder(7, QStringLiteral("carol"))
                                      .secret(QStringLiteral("JBFHX9CSUMMI2IFV"))
                                      .passkey(QStringLiteral("pk1"))
                                      .passkey(QStringLiteral("pk2"), QStringLiteral("example.org"));
        OpenEditor e(dialogSize, record);
        QVERIFY(e.find("passkey_section_card")->isVisible());
        e.click("remove_passkey_pk1");
        QTRY_VERIFY(e.showing("remove_passkey_dialog"));
        e.click("remove_passkey_cancel");
        QTRY_VERIFY(!e.showing("remove_passkey_dialog"));
        // Cancelling leaves both in place; the removal is then repeated and confirmed to compare.
        QCOMPARE(e.editor->values().passkeys.size(), 2);
        e.click("remove_passkey_pk1");
        QTRY_VERIFY(e.showing("remove_passkey_dialog"));
        e.click("remove_passkey_confirm");
        // The confirmed removal shows in the editor's values at once, before saving, and its
        // button goes with it. It still counts as unsaved work, so closing asks.
        QTRY_COMPARE(e.editor->values().passkeys.size(), 1);
        QVERIFY(!e.showing("remove_passkey_pk1"));
        e.escape();
        QTRY_VERIFY2(e.showing("discard_changes_dialog"), "a removed passkey is a change");
        e.click("btn_keep_editing");
        QTRY_VERIFY(!e.showing("discard_changes_dialog"));
        e.click("btn_save_credential");
        QTRY_VERIFY(e.pending.done());
        QCOMPARE(e.pending.value()->passkeys().size(), 1);
        // The remaining one must be pk2, since a count of one would also be right if the wrong
        // passkey had been removed.
        QCOMPARE(e.pending.value()->passkeys().first().credentialId, QStringLiteral("pk2"));
    }
};

// Supplies main() with an application object, which widgets need before they are created. The
// class with Q_OBJECT is defined in a source file, so the generated moc file is included after it;
// without that line its meta-object code would be missing at link time.
QTEST_MAIN(TotpEditScreenTest)
#include "totp_edit_screen_test.moc"
