// The record editor and each of its dialogs in a real window (on the private Xvfb that the
// test command starts and names in QD_TEST_X11_DISPLAY; offscreen without it), in Chinese and
// English, as a dialog (960x680) and as a page (420x800): every text is drawn with real glyphs
// and fits its box. With QD_SCREENSHOT_DIR set each state is saved for a look.
#include "features/editor/password_generator_sheet.h"
#include "features/editor/totp_edit_screen.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "support/shown_part.h"
#include "support/test_record_builder.h"
#include "support/x11_app_run.h"
#include "widgets/app_toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// A record that fills much of the form, so the pictures show real content. The Chinese one uses
// Chinese text in most fields, and both notes hold a line break and an emoji to test the glyphs.
TotpRecord sampleRecord(bool chinese)
{
    TestRecordBuilder b(42, chinese ? QStringLiteral("张伟@example.cn") : QStringLiteral("alice@example.com"));
    b.issuer(chinese ? QStringLiteral("招商银行") : QStringLiteral("GitHub"))
        .secret(QStringLiteral("JBFHX9CSUMMI2IFV"))
        .password(QStringLiteral("correct horse"))
        .website(QStringLiteral("https://github.com/login"))
        .notes(chinese ? QStringLiteral("恢复码放在保险柜里。\n第二行备注 😀") : QStringLiteral("Recovery codes are in the safe.\nSecond line 😀"))
        .folder(chinese ? QStringLiteral("工作") : QStringLiteral("Work"))
        .passkey(QStringLiteral("pk1"), QStringLiteral("github.com"));
    // One hidden field, one that takes the constructor's default type and one URL field, so the
    // list shows different kinds side by side.
    b.f.customFields = {
        VaultCustomField(QStringLiteral("f1"), chinese ? QStringLiteral("取款密码") : QStringLiteral("PIN"),
                         QStringLiteral("4321"), VaultCustomFieldType::hidden),
        VaultCustomField(QStringLiteral("f2"), chinese ? QStringLiteral("开户行") : QStringLiteral("Branch"),
                         chinese ? QStringLiteral("北京分行") : QStringLiteral("North")),
        VaultCustomField(QStringLiteral("f3"), chinese ? QStringLiteral("网址") : QStringLiteral("Portal"),
                         QStringLiteral("https://example.com"), VaultCustomFieldType::url),
    };
    // The builder converts to the TotpRecord that the function returns.
    return b;
}

} // namespace

// Walks through the editor's states in the order a user could reach them and checks the looks at
// each stop. The private helpers use the QVERIFY macros, which return only from the helper itself,
// so the test goes on after a failure there.
class EditorLooksTest : public QObject
{
    Q_OBJECT

    static void click(ScreenTestFixture& screen, const QString& name)
    {
        // A button is clicked through its own method, wherever it lies on the screen. Any other
        // widget gets a real mouse click 20 pixels from its left edge and 4 above its middle: for
        // a height of 48 that is the point (20, 20).
        QWidget* widget = screen.findByName(name);
        QVERIFY2(widget, qPrintable(name));
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->click();
        else
            QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(20, widget->height() / 2 - 4));
    }

    // Opens a dialog of the editor, checks it, and closes it again by `closer` (Escape when empty).
    void dialog(ScreenTestFixture& screen, const QString& opener, const QString& shown, const QString& closer,
                const QString& name)
    {
        // The steps are open, wait until shown, check, close and wait until gone. The opener must
        // be in the editor itself, with no other dialog over it.
        click(screen, opener);
        QTRY_VERIFY2(screen.findByName(shown), qPrintable(shown));
        screen.checkLooks(name);
        if (closer.isEmpty())
            QTest::keyClick(screen.findByName(shown), Qt::Key_Escape);
        else
            click(screen, closer);
        // The wait matters because the custom field dialog is opened twice in a row under one
        // name; a leftover from the first time would pass for the second.
        QTRY_VERIFY2(!screen.findByName(shown), qPrintable(shown));
    }

private slots:
    void initTestCase()
    {
        // When a display is named, the test must really run on it. A fall back to another platform
        // plugin fails here instead of giving pictures of something else.
        if (!qEnvironmentVariableIsEmpty("QD_TEST_X11_DISPLAY"))
            QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    // Runs before each data row, so a toast from one row does not reach the pictures of the next.
    void init() { AppToast::hide(); }

    // Once custom fields make the form longer than the window, the main action is still in view
    // (it stays below the scrolling form), in both languages, wide and narrow.
    void saveStaysInViewWithCustomFields_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Gives four rows, named by language and width: "en 960", "en 440", "zh 960" and "zh 440".
        for (const char* language : {"en", "zh"})
            for (const QSize& size : {QSize(960, 680), QSize(440, 760)})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(language).arg(size.width())))
                    << QString::fromLatin1(language) << size;
    }
    void saveStaysInViewWithCustomFields()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        ScreenTestFixture screen(size, language);
        // No folders and no record: an empty editor for a new entry.
        PendingTask<TotpRecord> pending(TotpEditScreen::show(screen.host(), {}, std::nullopt));
        QTRY_VERIFY(screen.findByName("totp_edit_screen"));
        // Two fields are added through the dialog, as a user would do it, to make the form longer.
        for (const char* name : {"PIN", "Branch"}) {
            click(screen, QStringLiteral("add_custom_field_button"));
            QTRY_VERIFY(screen.findByName(QStringLiteral("custom_field_name_input")));
            screen.findByName<QLineEdit>(QStringLiteral("custom_field_name_input"))->setText(QString::fromLatin1(name));
            screen.findByName<QPlainTextEdit>(QStringLiteral("custom_field_value_text_input"))
                ->setPlainText(QStringLiteral("1"));
            click(screen, QStringLiteral("custom_field_save_button"));
            // The dialog has to be gone before the next round, which looks up its inputs by the
            // same names.
            QTRY_VERIFY(!screen.findByName(QStringLiteral("custom_field_dialog")));
        }
        // Items count from zero, so item 1 is the second field and proves that both were added.
        QTRY_VERIFY(screen.findByName(QStringLiteral("custom_field_item_1")));
        // The next lines judge positions, so the layouts must have caught up with the added rows
        // first.
        settleLayouts(screen.host());
        auto* save = screen.findByName(QStringLiteral("btn_save_credential"));
        // An empty text means that the button is in view; otherwise the text says what is wrong
        // and becomes the failure message.
        QVERIFY2(shownPartFault(save).isEmpty(), qPrintable(shownPartFault(save)));
        screen.checkLooks(QStringLiteral("editor_custom_fields_") + language + QLatin1Char('_')
                          + QString::number(size.width()));
    }

    // Each language at the wide and the narrow size. The generator test below uses the same rows.
    void editor_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char* language : {"en", "zh"})
            for (const QSize& size : {QSize(960, 680), QSize(420, 800)})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(language).arg(size.width())))
                    << QString::fromLatin1(language) << size;
    }
    void editor()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        const bool chinese = language == QLatin1String("zh");
        // Ends each picture name, for example "_zh_420", so no row overwrites another's pictures.
        const QString suffix = QStringLiteral("_%1_%2").arg(language).arg(size.width());
        // Six folders: the suggestions end in "More...", which opens "Select Folder".
        const QStringList folders = chinese ? QStringList{QStringLiteral("工作"), QStringLiteral("个人"),
                                                          QStringLiteral("银行"), QStringLiteral("游戏"),
                                                          QStringLiteral("社交"), QStringLiteral("购物")}
                                            : QStringList{QStringLiteral("Work"), QStringLiteral("Personal"),
                                                          QStringLiteral("Banking"), QStringLiteral("Games"),
                                                          QStringLiteral("Social"), QStringLiteral("Shopping")};
        {
            // The first part works on a new entry, in a block of its own so that its screen is
            // gone before the second part builds another.
            ScreenTestFixture screen(size, language);
            PendingTask<TotpRecord> pending(TotpEditScreen::show(screen.host(), folders, std::nullopt));
            QTRY_VERIFY(screen.findByName("totp_edit_screen"));
            screen.checkLooks(QStringLiteral("editor_add") + suffix);
            // Saving the empty form brings out its error messages, which are then checked for fit
            // like any other text.
            click(screen, QStringLiteral("btn_save_credential"));
            screen.checkLooks(QStringLiteral("editor_errors") + suffix);
            // One typed name is enough to make the editor ask before it closes.
            screen.findByName<QLineEdit>(QStringLiteral("input_account_name"))->setText(QStringLiteral("me"));
            // The wide dialog has a close button and the narrow page a back button: 960 takes the
            // first and 420 the second.
            click(screen, size.width() > 600 ? QStringLiteral("btn_editor_close") : QStringLiteral("btn_editor_back"));
            QTRY_VERIFY(screen.findByName(QStringLiteral("discard_changes_dialog")));
            screen.checkLooks(QStringLiteral("editor_discard") + suffix);
            click(screen, QStringLiteral("btn_keep_editing"));
            QTRY_VERIFY(!screen.findByName(QStringLiteral("discard_changes_dialog")));
            // The blank inside "exa mple" makes Save ask about the address instead of finishing.
            // Choosing to modify it returns to the form.
            screen.findByName<QLineEdit>(QStringLiteral("input_website_url"))->setText(QStringLiteral("exa mple"));
            click(screen, QStringLiteral("btn_save_credential"));
            QTRY_VERIFY(screen.findByName(QStringLiteral("url_notice_dialog")));
            screen.checkLooks(QStringLiteral("editor_url_notice") + suffix);
            click(screen, QStringLiteral("btn_url_modify"));
            QTRY_VERIFY(!screen.findByName(QStringLiteral("url_notice_dialog")));
            // The editor is still open at this point, so it is closed before the pending task and
            // the screen are destroyed.
            screen.host()->closeAll();
        }
        ScreenTestFixture screen(size, language);
        // The second part edits a filled record, which gives the dialogs below real content to
        // show.
        PendingTask<TotpRecord> pending(TotpEditScreen::show(screen.host(), folders, sampleRecord(chinese)));
        QTRY_VERIFY(screen.findByName("totp_edit_screen"));
        screen.checkLooks(QStringLiteral("editor_edit") + suffix);
        auto* folder = screen.findByName<QLineEdit>(QStringLiteral("input_folder"));
        QTest::mouseClick(folder, Qt::LeftButton);
        // The record comes with a folder already filled in; emptying the input lets the list offer
        // the folders without that text as a filter.
        folder->clear();
        QTRY_VERIFY(screen.findByName(QStringLiteral("folder_suggestion_panel"))->isVisible());
        screen.checkLooks(QStringLiteral("editor_folder_suggestions") + suffix);
        auto* suggestions = screen.findByName<QListWidget>(QStringLiteral("folder_suggestion_list"));
        QTRY_COMPARE(suggestions->count(), 5);
        // Index 4 is the last of the five entries, the one that opens the full folder dialog. List
        // items are drawn on the viewport and visualItemRect() gives viewport coordinates, so the
        // click is sent there and not to the list.
        QTest::mouseClick(suggestions->viewport(), Qt::LeftButton, {},
                          suggestions->visualItemRect(suggestions->item(4)).center());
        QTRY_VERIFY(screen.findByName(QStringLiteral("folder_select_dialog")));
        screen.checkLooks(QStringLiteral("folder_select") + suffix);
        click(screen, QStringLiteral("folder_select_cancel_button"));
        QTRY_VERIFY(!screen.findByName(QStringLiteral("folder_select_dialog")));
        // A notice stands before the advanced settings, and only its confirm button leads on to
        // them.
        click(screen, QStringLiteral("btn_advanced_settings"));
        QTRY_VERIFY(screen.findByName(QStringLiteral("advanced_notice_dialog")));
        screen.checkLooks(QStringLiteral("advanced_notice") + suffix);
        click(screen, QStringLiteral("btn_advanced_notice_confirm"));
        QTRY_VERIFY(screen.findByName(QStringLiteral("advanced_config_dialog")));
        screen.checkLooks(QStringLiteral("advanced_settings") + suffix);
        click(screen, QStringLiteral("advanced_cancel_button"));
        QTRY_VERIFY(!screen.findByName(QStringLiteral("advanced_config_dialog")));
        // From here on the dialogs open straight from the form and close without changing it, so
        // each finds the editor as the one before left it.
        dialog(screen, QStringLiteral("open_notes_button"), QStringLiteral("note_edit_dialog"),
               QStringLiteral("note_dialog_cancel_button"), QStringLiteral("notes") + suffix);
        // An existing field and a new one use the same dialog, so both forms get a picture under
        // different names.
        dialog(screen, QStringLiteral("custom_field_item_0"), QStringLiteral("custom_field_dialog"),
               QStringLiteral("custom_field_close_button"), QStringLiteral("custom_field_edit") + suffix);
        dialog(screen, QStringLiteral("add_custom_field_button"), QStringLiteral("custom_field_dialog"),
               QStringLiteral("custom_field_close_button"), QStringLiteral("custom_field_add") + suffix);
        dialog(screen, QStringLiteral("btn_password_generator"), QStringLiteral("password_generator_sheet"),
               QStringLiteral("password_generator_close"), QStringLiteral("generator_picker") + suffix);
        // No closer is named, so the helper closes the icon picker with Escape.
        dialog(screen, QStringLiteral("editor_icon_avatar"), QStringLiteral("icon_picker_sheet"),
               QString(), QStringLiteral("icon_picker") + suffix);
        screen.host()->closeAll();
    }

    void standaloneGenerator_data() { editor_data(); }
    // The generator also opens directly on the host without an editor behind it, and then hands
    // back a plain string.
    void standaloneGenerator()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        ScreenTestFixture screen(size, language);
        PendingTask<QString> pending(PasswordGeneratorSheet::show(screen.host()));
        QTRY_VERIFY(screen.findByName(QStringLiteral("password_generator_sheet")));
        screen.checkLooks(QStringLiteral("generator_%1_%2").arg(language).arg(size.width()));
        screen.host()->closeAll();
    }
};

// Written out instead of QTEST_MAIN because the display has to be chosen before the application
// object exists.
int main(int argc, char** argv)
{
    // Must stay ahead of QApplication, which picks its platform plugin and connects to the display
    // while it is constructed.
    X11AppRun::useTestDisplay();
    QApplication app(argc, argv);
    EditorLooksTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "editor_looks_test.moc"
