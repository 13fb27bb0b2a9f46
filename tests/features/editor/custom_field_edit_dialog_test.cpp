/*
 * Opens the custom field dialog on a test screen, works its inputs by object name and checks the
 * result it hands back. show() takes either no field, for a new one, or an existing field to edit,
 * and PendingTask tells whether the dialog has finished and with what. A save returns the field, a
 * delete returns the remove action without a field, and closing returns no result at all. The
 * other tests look at the open dialog: its name error, its dirty state, and what a type switch or
 * a paste does to the value.
 */
#include "features/editor/custom_field_edit_dialog.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "widgets/form_field_box.h"
#include "widgets/secret_line_edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

class CustomFieldEditDialogTest : public QObject
{
    Q_OBJECT

private:
    // Builds the same hidden field on each call, so a test can pass one copy to the dialog and
    // compare the result with another.
    static VaultCustomField pin()
    {
        return VaultCustomField(QStringLiteral("field_1700000000000"), QStringLiteral("PIN"), QStringLiteral("1234"),
                                VaultCustomFieldType::hidden);
    }

private slots:
    // Name and value are treated differently: "  Employee ID " loses its outer blanks, while " 42
    // " keeps them because blanks can be part of a value.
    void newFieldGetsTimeIdTrimmedNameAndValueAsTyped()
    {
        ScreenTestFixture screen;
        PendingTask<CustomFieldEditResult> pending(CustomFieldEditDialog::show(screen.host(), std::nullopt));
        QTRY_VERIFY(screen.findByName("custom_field_name_input"));
        QVERIFY2(!screen.findByName("custom_field_delete_button"), "no Delete for a new field");
        screen.findByName<QLineEdit>("custom_field_name_input")->setText(QStringLiteral("  Employee ID "));
        // A new field starts as plain text, so the value goes into the text input; the type is
        // checked at the end.
        screen.findByName<QPlainTextEdit>("custom_field_value_text_input")->setPlainText(QStringLiteral(" 42 "));
        screen.findByName<QPushButton>("custom_field_save_button")->click();
        QTRY_VERIFY(pending.done());
        // Both levels are checked before they are dereferenced below: that there is a result, and
        // that it carries a field.
        QVERIFY(pending.value() && pending.value()->field);
        const VaultCustomField field = *pending.value()->field;
        QCOMPARE(pending.value()->action, CustomFieldEditAction::save);
        // The pattern is anchored at both ends: "field_" and exactly 13 digits, as in
        // field_1700000000000.
        QVERIFY2(QRegularExpression(QStringLiteral("^field_\\d{13}$")).match(field.id()).hasMatch(),
                 qPrintable(field.id()));
        QCOMPARE(field.name(), QStringLiteral("Employee ID"));
        QCOMPARE(field.value(), QStringLiteral(" 42 "));
        QCOMPARE(field.type(), VaultCustomFieldType::text);
    }

    // Three blanks count as no name, so Save sets the error and the dialog stays open. Typing a
    // usable name clears the error at once, without a second Save.
    void blankNameIsRefusedUntilTyped()
    {
        ScreenTestFixture screen;
        PendingTask<CustomFieldEditResult> pending(CustomFieldEditDialog::show(screen.host(), std::nullopt));
        QTRY_VERIFY(screen.findByName("custom_field_name_input"));
        auto* name = screen.findByName<QLineEdit>("custom_field_name_input");
        auto* dialog = screen.findByName<CustomFieldEditDialog>("custom_field_dialog");
        name->setText(QStringLiteral("   "));
        screen.findByName<QPushButton>("custom_field_save_button")->click();
        QCOMPARE(dialog->nameError(), std::optional<QString>(QStringLiteral("Field name is required")));
        QVERIFY(!pending.done());
        name->setText(QStringLiteral("  x"));
        QVERIFY(!dialog->nameError());
    }

    // The id ties the edited field to the stored one, so it must survive a change of name and
    // type; a new id would make it look like another field.
    void editKeepsIdWhenNameAndTypeChange()
    {
        ScreenTestFixture screen;
        PendingTask<CustomFieldEditResult> pending(CustomFieldEditDialog::show(screen.host(), pin()));
        QTRY_VERIFY(screen.findByName("custom_field_name_input"));
        screen.findByName<QLineEdit>("custom_field_name_input")->setText(QStringLiteral("Backup"));
        auto* type = screen.findByName<QComboBox>("custom_field_type_dropdown");
        // Index 2 is the URL type, as the saved type confirms below.
        type->setCurrentIndex(2);
        QVERIFY(screen.findByName("custom_field_value_url_input")->isVisible());
        screen.findByName<QPushButton>("custom_field_save_button")->click();
        QTRY_VERIFY(pending.done());
        const VaultCustomField field = *pending.value()->field;
        QCOMPARE(field.id(), pin().id());
        QCOMPARE(field.name(), QStringLiteral("Backup"));
        // The value was never touched in the URL input; it was carried over from the hidden one.
        QCOMPARE(field.value(), QStringLiteral("1234"));
        QCOMPARE(field.type(), VaultCustomFieldType::url);
    }

    // Dirty means different from the field that was opened, not that something was typed. The name
    // is compared without its outer blanks and the value exactly as it stands.
    void dirtyRules()
    {
        ScreenTestFixture screen;
        PendingTask<CustomFieldEditResult> pending(CustomFieldEditDialog::show(screen.host(), pin()));
        QTRY_VERIFY(screen.findByName("custom_field_name_input"));
        auto* dialog = screen.findByName<CustomFieldEditDialog>("custom_field_dialog");
        auto* name = screen.findByName<QLineEdit>("custom_field_name_input");
        auto* hidden = screen.findByName<SecretLineEdit>("custom_field_value_hidden_input");
        name->setText(QStringLiteral("  PIN "));
        QVERIFY2(!dialog->isDirty(), "blanks around the name do not count");
        hidden->setText(QStringLiteral("1234 "));
        QVERIFY2(dialog->isDirty(), "blanks of the value count");
        // Putting the original value back makes the dialog clean again.
        hidden->setText(QStringLiteral("1234"));
        QVERIFY(!dialog->isDirty());
        // Name and value now equal the original, so the type alone makes the difference.
        screen.findByName<QComboBox>("custom_field_type_dropdown")->setCurrentIndex(0);
        QVERIFY2(dialog->isDirty(), "another type counts");
    }

    // Hidden to URL and back: the value and the show/hide state both survive.
    void typeSwitchKeepsValueAndRevealState()
    {
        ScreenTestFixture screen;
        PendingTask<CustomFieldEditResult> pending(CustomFieldEditDialog::show(screen.host(), pin()));
        QTRY_VERIFY(screen.findByName("custom_field_name_input"));
        // This pointer is used again after the type has gone to URL and back, so the dialog must
        // keep the same input alive and not build a new one for each type.
        auto* hidden = screen.findByName<SecretLineEdit>("custom_field_value_hidden_input");
        QVERIFY(!hidden->isRevealed());
        hidden->setRevealed(true);
        auto* type = screen.findByName<QComboBox>("custom_field_type_dropdown");
        type->setCurrentIndex(2);
        auto* url = screen.findByName<QLineEdit>("custom_field_value_url_input");
        QCOMPARE(url->text(), QStringLiteral("1234"));
        // Text that is no address must still be carried back; switching the type does not check or
        // drop it.
        url->setText(QStringLiteral("not an address"));
        type->setCurrentIndex(1);
        QCOMPARE(hidden->text(), QStringLiteral("not an address"));
        QVERIFY(hidden->isRevealed());
    }

    // The input starts with "1234" and must end as "9876", not as "12349876": pasting replaces and
    // does not insert at the cursor.
    void pasteReplacesTheWholeValue()
    {
        ScreenTestFixture screen;
        PendingTask<CustomFieldEditResult> pending(CustomFieldEditDialog::show(screen.host(), pin()));
        QTRY_VERIFY(screen.findByName("custom_field_name_input"));
        QGuiApplication::clipboard()->setText(QStringLiteral("9876"));
        screen.findByName<QAbstractButton>("custom_field_hidden_paste_button")->click();
        QCOMPARE(screen.findByName<QLineEdit>("custom_field_value_hidden_input")->text(), QStringLiteral("9876"));
    }

    // Delete closes at once, even with changes; the close button, Escape and the scrim ask
    // only when dirty, and "Continue Editing" keeps the input.
    void waysOut()
    {
        {
            ScreenTestFixture screen;
            PendingTask<CustomFieldEditResult> pending(CustomFieldEditDialog::show(screen.host(), pin()));
            QTRY_VERIFY(screen.findByName("custom_field_name_input"));
            // Makes the dialog dirty, so that the delete below shows it closes without asking
            // about the change.
            screen.findByName<QLineEdit>("custom_field_name_input")->setText(QStringLiteral("changed"));
            screen.findByName<QPushButton>("custom_field_delete_button")->click();
            QTRY_VERIFY(pending.done());
            QCOMPARE(pending.value()->action, CustomFieldEditAction::remove);
            // The remove action alone says what happened, so a caller must look at the action
            // before it reads the field.
            QVERIFY(!pending.value()->field);
        }
        enum Way { CloseButton, Escape, Scrim };
        // Each way out starts with a new screen and a new, empty field, because the loop body ends
        // with the dialog closed.
        for (Way way : {CloseButton, Escape, Scrim}) {
            ScreenTestFixture screen;
            PendingTask<CustomFieldEditResult> pending(CustomFieldEditDialog::show(screen.host(), std::nullopt));
            QTRY_VERIFY(screen.findByName("custom_field_name_input"));
            auto* name = screen.findByName<QLineEdit>("custom_field_name_input");
            // Called twice in each round: first to go back to editing, then to discard. It takes
            // its variables by reference, so it follows the current way.
            auto closeOnce = [&] {
                switch (way) {
                case CloseButton: screen.findByName<QAbstractButton>("custom_field_close_button")->click(); break;
                case Escape: QTest::keyClick(name, Qt::Key_Escape); break;
                case Scrim:
                    // The click goes to the layer around the dialog, three pixels in from its top
                    // left corner, which is outside the dialog itself.
                    QTest::mouseClick(screen.findByName("custom_field_dialog_layer"), Qt::LeftButton, {}, QPoint(3, 3));
                    break;
                }
            };
            // Only another type chosen: dirty.
            screen.findByName<QComboBox>("custom_field_type_dropdown")->setCurrentIndex(1);
            // Gives the check after "Continue Editing" a text to find again.
            name->setText(QStringLiteral("typed"));
            closeOnce();
            QTRY_VERIFY(screen.findByName("discard_field_dialog"));
            screen.findByName<QPushButton>("btn_continue_editing")->click();
            // The question must be gone before the second attempt; otherwise the wait after it
            // could be satisfied by the first question.
            QTRY_VERIFY(!screen.findByName("discard_field_dialog"));
            QCOMPARE(name->text(), QStringLiteral("typed"));
            QVERIFY(!pending.done());
            closeOnce();
            QTRY_VERIFY(screen.findByName("discard_field_dialog"));
            screen.findByName<QPushButton>("btn_discard_field_changes")->click();
            QTRY_VERIFY(pending.done());
            // Discarding finishes with no result, unlike Delete, which finishes with a remove
            // action.
            QVERIFY(!pending.value());
        }
        {
            // Nothing was entered, so Escape must finish the dialog without the question; the wait
            // would time out if one appeared.
            ScreenTestFixture screen;
            PendingTask<CustomFieldEditResult> pending(CustomFieldEditDialog::show(screen.host(), std::nullopt));
            QTRY_VERIFY(screen.findByName("custom_field_name_input"));
            QTest::keyClick(screen.findByName("custom_field_name_input"), Qt::Key_Escape);
            QTRY_VERIFY2(pending.done(), "an untouched new field closes at once");
            QVERIFY(!pending.value());
        }
    }
};

QTEST_MAIN(CustomFieldEditDialogTest)
#include "custom_field_edit_dialog_test.moc"
