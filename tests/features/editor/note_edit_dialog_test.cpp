/*
 * Tests the note dialog: what it returns, when it asks before closing, and how it pastes, counts
 * and clears text. Most cases open the dialog on a test screen, wait for its editor, act through
 * named buttons or key events and then read the pending result; the paste rules are also checked
 * as a plain function without any dialog. Saving yields the text, even an empty one, while every
 * other exit tested here yields no value. The guard question is a second dialog over the first, so
 * the cases wait for it to appear and to go before they act on the editor again.
 */
#include "features/editor/note_edit_dialog.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

class NoteEditDialogTest : public QObject
{
    Q_OBJECT

private:
    // Sends real key events, so the text lands at the caret and keeps what is there, whereas
    // setPlainText() would replace the document.
    static void typeInto(QPlainTextEdit* editor, const QString& text)
    {
        editor->setFocus();
        QTest::keyClicks(editor, text);
    }

private slots:
    void saveReturnsWholeTextUntrimmed()
    {
        ScreenTestFixture screen;
        PendingTask<QString> pending(NoteEditDialog::show(screen.host(), QStringLiteral(" a\n")));
        QTRY_VERIFY(screen.findByName("note_dialog_editor"));
        auto* editor = screen.findByName<QPlainTextEdit>("note_dialog_editor");
        // The caret is not moved first, so the expected " a\nb " holds only if the dialog opens
        // with the caret behind the existing text.
        typeInto(editor, QStringLiteral("b "));
        screen.findByName<QPushButton>("note_dialog_save_button")->click();
        QTRY_VERIFY(pending.done());
        QCOMPARE(pending.value(), std::optional<QString>(QStringLiteral(" a\nb ")));
    }

    // Unchanged or typed back: every way out closes at once; changed: it asks first, and
    // "Continue Editing" keeps the text.
    void closeGuard()
    {
        enum Way { CloseButton, Cancel, Escape, Scrim };
        // A pass ends with the dialog closed, so each way out gets its own screen and dialog.
        for (Way way : {CloseButton, Cancel, Escape, Scrim}) {
            ScreenTestFixture screen;
            PendingTask<QString> pending(NoteEditDialog::show(screen.host(), QStringLiteral("keep")));
            QTRY_VERIFY(screen.findByName("note_dialog_editor"));
            auto* editor = screen.findByName<QPlainTextEdit>("note_dialog_editor");
            // Runs twice in a pass: first with changed text, where it must raise the question,
            // then with restored text, where it must close.
            auto closeOnce = [&] {
                switch (way) {
                case CloseButton: screen.findByName<QAbstractButton>("note_dialog_close_button")->click(); break;
                case Cancel: screen.findByName<QPushButton>("note_dialog_cancel_button")->click(); break;
                case Escape: QTest::keyClick(editor, Qt::Key_Escape); break;
                // The point lies in the corner of the layer, away from the dialog panel, so the
                // click hits the scrim.
                case Scrim: QTest::mouseClick(screen.findByName("note_edit_dialog_layer"), Qt::LeftButton, {}, QPoint(3, 3)); break;
                }
            };
            editor->moveCursor(QTextCursor::End);
            typeInto(editor, QStringLiteral("!"));
            closeOnce();
            QTRY_VERIFY(screen.findByName("discard_notes_dialog"));
            // The result must stay open while the question is showing, otherwise the caller would
            // already have lost the edit.
            QVERIFY(!pending.done());
            screen.findByName<QPushButton>("btn_continue_editing")->click();
            QTRY_VERIFY(!screen.findByName("discard_notes_dialog"));
            QCOMPARE(editor->toPlainText(), QStringLiteral("keep!"));
            // Erased back to the starting text: clean again.
            editor->moveCursor(QTextCursor::End);
            QTest::keyClick(editor, Qt::Key_Backspace);
            // The guard has to compare the text with the starting text. A flag that merely
            // remembers an edit would ask again here.
            closeOnce();
            QTRY_VERIFY(pending.done());
            QVERIFY2(!pending.value(), "an unchanged text closes with no result");
        }
    }

    void discardClosesWithoutResult()
    {
        ScreenTestFixture screen;
        PendingTask<QString> pending(NoteEditDialog::show(screen.host(), QString()));
        QTRY_VERIFY(screen.findByName("note_dialog_editor"));
        // Text set by code counts as a change just like typed text.
        screen.findByName<QPlainTextEdit>("note_dialog_editor")->setPlainText(QStringLiteral("new"));
        screen.findByName<QPushButton>("note_dialog_cancel_button")->click();
        QTRY_VERIFY(screen.findByName("discard_notes_dialog"));
        // The question cannot be dismissed by its scrim, and Escape reaches only the question.
        QTest::mouseClick(screen.findByName("discard_notes_dialog_layer"), Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(screen.findByName("discard_notes_dialog"));
        QTest::keyClick(screen.findByName("btn_continue_editing"), Qt::Key_Escape);
        QTRY_VERIFY(!screen.findByName("discard_notes_dialog"));
        // If Escape had also reached the note dialog, the editor would be gone or a new question
        // would be open.
        QVERIFY(screen.findByName("note_dialog_editor"));
        // The text is still changed after the question was dismissed, so a second cancel has to
        // ask again.
        screen.findByName<QPushButton>("note_dialog_cancel_button")->click();
        QTRY_VERIFY(screen.findByName("discard_notes_dialog"));
        screen.findByName<QPushButton>("btn_discard_note_changes")->click();
        QTRY_VERIFY(pending.done());
        QVERIFY(!pending.value());
    }

    void pasteRules_data()
    {
        QTest::addColumn<QString>("current");
        // A negative start stands for a missing selection; the test body turns it into nullopt.
        QTest::addColumn<int>("start"); // -1: the editor never had a cursor
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("caret");
        // The caret ends behind the inserted text: start 6 plus the four characters of CLIP gives
        // 10.
        QTest::newRow("replaces the selection") << "hello world" << 6 << 11 << "hello CLIP" << 10;
        QTest::newRow("inserts at the caret") << "ab" << 1 << 1 << "aCLIPb" << 5;
        // The end 9 is cut to the text length 2, so only "b" is replaced and the caret is 1 + 4 =
        // 5.
        QTest::newRow("clamps a stale selection") << "ab" << 1 << 9 << "aCLIP" << 5;
        // Five characters, one line break and four pasted characters put the caret at 10. The next
        // row shows that an empty text gets no leading break.
        QTest::newRow("no cursor: appends on a new line") << "first" << -1 << -1 << "first\nCLIP" << 10;
        QTest::newRow("no cursor, empty editor") << "" << -1 << -1 << "CLIP" << 4;
    }

    void pasteRules()
    {
        QFETCH(QString, current);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, expected);
        QFETCH(int, caret);
        // Starts at a value no row expects, so a call that leaves the caret unset fails.
        int placed = -1;
        const auto selection = start < 0 ? std::nullopt : std::optional(std::make_pair(start, end));
        QCOMPARE(NoteEditDialog::pasted(current, selection, QStringLiteral("CLIP"), &placed), expected);
        QCOMPARE(placed, caret);
    }

    void counterAndClear()
    {
        ScreenTestFixture screen;
        PendingTask<QString> pending(NoteEditDialog::show(screen.host(), QString()));
        QTRY_VERIFY(screen.findByName("note_dialog_editor"));
        auto* editor = screen.findByName<QPlainTextEdit>("note_dialog_editor");
        auto* clear = screen.findByName<QPushButton>("note_dialog_clear_button");
        QVERIFY(!clear->isVisible());
        // The emoji takes two UTF-16 units in a QString, so the counter shows 1 + 2 = 3 rather
        // than the two visible characters.
        editor->setPlainText(u"a😀"_qs);
        QCOMPARE(screen.findByName<QLabel>("note_dialog_counter")->text(), QStringLiteral("3 characters"));
        QVERIFY(clear->isVisible());
        clear->click();
        QCOMPARE(editor->toPlainText(), QString());
        QVERIFY(!clear->isVisible());
        screen.findByName<QPushButton>("note_dialog_save_button")->click();
        QTRY_VERIFY(pending.done());
        // An empty saved note is a present, empty string. A caller can thus tell "note erased"
        // from "dialog cancelled".
        QCOMPARE(pending.value(), std::optional<QString>(QString()));
    }

    void pasteFromClipboard()
    {
        ScreenTestFixture screen;
        PendingTask<QString> pending(NoteEditDialog::show(screen.host(), QStringLiteral("line")));
        QTRY_VERIFY(screen.findByName("note_dialog_editor"));
        auto* editor = screen.findByName<QPlainTextEdit>("note_dialog_editor");
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(0);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        // textCursor() returns a copy, so the selection of all four characters takes effect only
        // once it is set back.
        editor->setTextCursor(cursor);
        screen.findByName<QPushButton>("note_dialog_paste_button")->click();
        QCOMPARE(editor->toPlainText(), QStringLiteral("pasted"));
        // The pasted text replaced the selection from position 0, so the caret is at 0 + 6.
        QCOMPARE(editor->textCursor().position(), 6);
        // An empty clipboard changes nothing.
        QGuiApplication::clipboard()->clear();
        screen.findByName<QPushButton>("note_dialog_paste_button")->click();
        QCOMPARE(editor->toPlainText(), QStringLiteral("pasted"));
    }
};

QTEST_MAIN(NoteEditDialogTest)
#include "note_edit_dialog_test.moc"
