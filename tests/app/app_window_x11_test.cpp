// The real app window on a real X server (the private Xvfb that scripts/test.sh starts and
// names in QD_TEST_X11_DISPLAY). Every run of the app is its own process of this program,
// started with a fresh profile (HOME and the XDG folders in a temporary folder), so a
// restart is a real restart. Without the variable every test skips.
#include "app/quendrel_totp_app.h"
#include "core/services/storage/app_storage.h"
#include "core/services/telemetry/privacy_service.h"
#include "core/utils/codes/totp_generator.h"
#include "features/editor/password_generator_sheet.h"
#include "features/home/totp_home_screen.h"
#include "features/records/totp_code_strip.h"
#include "features/records/totp_detail_panel.h"
#include "support/fake_server.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "support/x11_app_window_runs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QWindow>
#include <QFloat16>
#include <QTest>

using Page = QuendrelTotpApp::Page;

namespace {
// Handed to run, runPhases and exec alike, so the starting side and the started process must share
// this one name.
constexpr const char* phaseVariable = "QD_APP_WINDOW_PHASE";
// Upper bound for the slow waits. The QTRY macros poll and go on as soon as the condition holds,
// so a large value costs time only when a test fails.
constexpr int pageTimeoutMs = 20000;

// ---- Checks on what a window shows ----

// Pixels of `image` close to `color`.
int pixelsNear(const QImage& image, const QColor& color)
{
    // A pixel counts when each channel differs by at most 11, each judged on its own: a red of 100
    // accepts 89 to 111. The margin lets slightly blended or rounded shades of the colour count
    // too.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - color.red()) < 12 && qAbs(pixel.green() - color.green()) < 12
                && qAbs(pixel.blue() - color.blue()) < 12)
                ++count;
        }
    }
    return count;
}

// ---- One run of the app per process ----

// The app as the host starts it, its session talking to `server`.
// What the editor walk typed and picked, as the store must give it back after a restart.
const QString walkName = QStringLiteral("alice@example.com");
const QString walkIssuer = QStringLiteral("Example Corp");
// The form the store must give back. The editor walk types the same secret in blocks of four with
// blanks between them, so the comparison after the restart also shows that the blanks were
// dropped.
const QString walkSecret = QStringLiteral("JBFHX9CSUMMI2IFV");
const QString walkWebsite = QStringLiteral("https://example.com/login");
// The emoji lies outside the 16-bit range and takes two QString units, and the line break has to
// be typed as a key. typeNotes handles both cases.
const QString walkNotes = QStringLiteral("First line\nSecond line \U0001F510");
const QString walkEditedNotes = QStringLiteral("Notes edited later");
struct WalkField
{
    // Also picks the dropdown row and the value input in the editor walk, as its numeric value is
    // used as the row index.
    VaultCustomFieldType type;
    QString name;
    QString value;
};
// The order matters: the walk adds the fields in this order and the run after the restart compares
// them index by index.
const QList<WalkField> walkFields{{VaultCustomFieldType::text, QStringLiteral("Recovery email"), QStringLiteral("alice@backup.example")},
                                  {VaultCustomFieldType::hidden, QStringLiteral("PIN"), QStringLiteral("4711")},
                                  {VaultCustomFieldType::url, QStringLiteral("Portal"), QStringLiteral("https://portal.example.com")}};

// Values one run leaves for the next (the generated password, the creation time), beside the
// profile's home folder.
QString walkNotePath()
{
    // The home folder belongs to the profile, so the runs of one test share this file while
    // another test with its own profile never sees it.
    return QDir::home().filePath(QStringLiteral("walk.json"));
}
QJsonObject readWalkNote()
{
    QFile file(walkNotePath());
    // A file that can't be opened reads as an empty object. Its missing values then turn into an
    // empty string or 0, and the comparisons in the later runs fail on those.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}
void writeWalkNote(const QJsonObject& note)
{
    // The whole file is replaced. A run that wants to keep earlier values must read the note,
    // insert its own value and write the result back, as editorRecordSurvivesARestart does.
    QFile file(walkNotePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(note).toJson());
}

bool storedConsent()
{
    // The stored string is judged by isCurrentVersion, not by being present, so a stored value
    // which that check rejects counts as no consent.
    return PrivacyService::isCurrentVersion(
        AppStorage::instance().getStringSync(QString::fromLatin1(PrivacyService::storageKey)));
}
} // namespace

// The runs of the app; each test function is started alone in its own process.
class AppWindowRuns : public X11AppWindowRuns
{
    Q_OBJECT

    static std::optional<TotpRecord> recordNamed(TotpHomeScreen* home, const QString& name)
    {
        // Looks only at what the home screen lists at the moment, so a folder filter or search can
        // hide a record from it. The first match wins, and the caller gets a copy that later
        // changes to the list don't touch.
        for (const TotpRecord& record : home->visibleRecords()) {
            if (record.name() == name)
                return record;
        }
        return std::nullopt;
    }

    // Types a note of lines into the open notes editor; text beyond the keyboard (an emoji)
    // comes as an input method sends it, as the text of one key event.
    void typeNotes(const QString& notes) const
    {
        // A failed QVERIFY in here returns from this helper only, not from the test function.
        // Callers therefore ask QTest::currentTestFailed() straight after the call and return
        // themselves.
        auto* editor = shown<QPlainTextEdit>(QStringLiteral("note_dialog_editor"));
        QVERIFY(editor);
        // Select all and delete first, because on the second use the editor opens with the notes
        // saved earlier, and the new text must replace them.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        // Return is pressed before each line but the first. "a\nb" gives two lines and one Return,
        // so no blank line is left at the end.
        const QStringList lines = notes.split(QLatin1Char('\n'));
        for (qsizetype line = 0; line < lines.size(); ++line) {
            if (line > 0)
                QTest::keyClick(editor, Qt::Key_Return);
            for (qsizetype i = 0; i < lines[line].size(); ++i) {
                // The index runs over 16-bit units. U+1F510 is stored as the pair D83D DD10: on
                // D83D both units are sent together, and the extra step skips DD10 so that half a
                // character is never typed alone.
                if (lines[line][i].isHighSurrogate()) {
                    QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, lines[line].mid(i, 2), Qt::NoModifier);
                    ++i;
                } else {
                    QTest::keyClicks(editor, QString(lines[line][i]));
                }
            }
        }
        // Compared before saving, so that a lost or doubled key shows up here and not as a wrong
        // record after the restart.
        QCOMPARE(editor->toPlainText(), notes);
        QVERIFY(click(QStringLiteral("note_dialog_save_button")));
        // The dialog has to be gone before the caller goes on to the widgets of the editor behind
        // it.
        QVERIFY(gone(QStringLiteral("note_edit_dialog")));
    }

private slots:
    // Qt Test calls this after the test function even when that one failed, so the app is torn
    // down within the run. With one function per process the pointer isn't used again.
    void cleanup() { delete app; }

    void firstStart()
    {
        launch();
        // On another platform plugin, such as offscreen, the widgets would work without the X
        // server and the run would prove nothing about the real window.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(app->currentPage(), Page::consent);
        QVERIFY(button(QStringLiteral("btn_agree_privacy")));
        // The window is on the X server once its agree button is drawn there.
        QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(X11AppRun::screenImage(app, QStringLiteral("first_start")),
                                            QuendrelTotpApp::seedColor())
                                     > 500,
                                 pageTimeoutMs);
        // These checks for nothing having happened come after the window is drawn, so the app has
        // had its whole start-up in which to open a session or a connection by mistake.
        QCOMPARE(app->sessionStarts(), 0);
        QVERIFY(!app->session());
        QVERIFY(!storedConsent());
        QCOMPARE(server.acceptedConnections(), 0);
        QVERIFY(server.requests().isEmpty());
        // Asked a second time: the app must still be waiting for consent after the time spent on
        // drawing.
        QCOMPARE(app->currentPage(), Page::consent);
    }

    void agreeAndUseOffline()
    {
        // Besides being a test of its own, this is the first phase for the longer walks: it leaves
        // a profile with consent stored and offline use chosen, from which the later runs start on
        // the home page.
        launch();
        QCOMPARE(app->currentPage(), Page::consent);
        QTest::mouseClick(button(QStringLiteral("btn_agree_privacy")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::signIn, pageTimeoutMs);
        // The exact list is compared, so a repeated or additional page on the way fails, even
        // though the run would still end on the sign-in page.
        QCOMPARE(pages, (QList<Page>{Page::splash, Page::signIn}));
        QVERIFY(storedConsent());
        // The page changes before the consent panel has to be gone, so its removal is waited for
        // separately, ahead of the click on the sign-in page.
        QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<QWidget*>(QStringLiteral("privacy_agreement_dialog")), pageTimeoutMs);

        QTRY_VERIFY_WITH_TIMEOUT(button(QStringLiteral("btn_continue_offline")), pageTimeoutMs);
        QTest::mouseClick(button(QStringLiteral("btn_continue_offline")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        // Agreeing and then going on offline must together start the session once, not once for
        // each step.
        QCOMPARE(app->sessionStarts(), 1);
    }

    void restart()
    {
        launch();
        // Consent was given in the earlier run: the session starts before the first frame.
        QVERIFY(!app->findChild<QWidget*>(QStringLiteral("privacy_agreement_dialog")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        // Checked on the recorded pages once home is reached, so even a short stop at consent or
        // sign-in is caught.
        QVERIFY(!pages.contains(Page::consent));
        QVERIFY(!pages.contains(Page::signIn));
        QCOMPARE(app->sessionStarts(), 1);
    }

    // A new user's first records, after consent and offline use in an earlier run: the guide,
    // a record added with a folder, search and folder filter, archive and undo, restore from the
    // archive, then delete.
    void homeWalk()
    {
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        auto* home = app->findChild<TotpHomeScreen*>();
        QVERIFY(home);
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<QWidget*>(QStringLiteral("home_empty_vault_view"))->isVisible(),
                                 pageTimeoutMs);
        QVERIFY(click(QStringLiteral("fab_quick_actions")));
        QVERIFY(click(QStringLiteral("action_add_credential")));
        QVERIFY(typeInto(QStringLiteral("input_issuer"), QStringLiteral("GitHub")));
        QVERIFY(typeInto(QStringLiteral("input_account_name"), QStringLiteral("alice")));
        QVERIFY(typeInto(QStringLiteral("input_secret_key"), QStringLiteral("JBFHX9CSUMMI2IFV")));
        QVERIFY(typeInto(QStringLiteral("input_folder"), QStringLiteral("Work")));
        QVERIFY(click(QStringLiteral("btn_save_credential")));
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), 1, pageTimeoutMs);
        // Taken once the list is known to hold exactly one record, and used for the rest of the
        // walk. Undo and restore must bring back a record with this same id, or the later
        // selections would miss it.
        const qint64 id = home->visibleRecords().first().id();
        QCOMPARE(home->visibleRecords().first().folder(), std::optional<QString>(QStringLiteral("Work")));
        // The selected record's live code in the detail pane.
        home->setSelectedRecordId(id);
        // The panel appears some time after the selection. This wait has to come first, since the
        // next one looks inside the panel.
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<TotpDetailPanel*>(), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            !app->findChild<TotpDetailPanel*>()->findChild<TotpCodeStrip*>()->currentCode().isEmpty(), pageTimeoutMs);

        // Copy the code: another X client reads the code of that moment from the clipboard.
        QVERIFY(click(QStringLiteral("copy_code_button")));
        // Read after the click has returned, so it can be slightly later than the moment the code
        // was copied.
        const qint64 copiedAt = QDateTime::currentMSecsSinceEpoch();
        QString pasted;
        // The assignment inside the condition is run again on each poll, so pasted ends up holding
        // the text that passed the length check.
        QTRY_VERIFY_WITH_TIMEOUT((pasted = QString::fromUtf8(X11AppRun::clipboardText()).trimmed()).size() == 6, pageTimeoutMs);
        // Works out the expected code apart from the app's screen, with the values a record has
        // when the advanced settings were left alone: SHA-1, 30 seconds, 6 digits.
        const auto codeAt = [](qint64 ms) {
            return TotpGenerator::generate(u"JBFHX9CSUMMI2IFV", ms, TotpAlgorithm::sha1, 30, 6).value_or(QString());
        };
        // The code of the period before is accepted too. If the click lands at 29.9 s and copiedAt
        // reads 30.1 s, the copied code belongs to the first period, and copiedAt - 30000 gives
        // 0.1 s, which falls in it.
        QVERIFY2(pasted == codeAt(copiedAt) || pasted == codeAt(copiedAt - 30000), qPrintable(pasted));

        // The texts are checked at a wide and at a narrow size, as a label that fits in one can be
        // cut off in the other.
        for (const QSize& size : {QSize(960, 680), QSize(440, 760)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            // The window has its new size by now; the short pause lets the layout and repaint
            // events that follow run before the texts are measured.
            QTest::qWait(100);
            int checked = 0;
            const QStringList faults = TextChecker::faults(app, &checked);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
            X11AppRun::screenImage(app, QStringLiteral("home_walk_list_%1").arg(size.width()));
        }
        // The loop ends at 440 by 760. The steps below run at the wide size again.
        app->resize(960, 680);

        // Search narrows; the folder chip filters.
        auto* search = app->findChild<QLineEdit*>(QStringLiteral("home_search_field"));
        // A search without a match must give its own empty body, different from the one shown when
        // there are no records at all.
        QTest::keyClicks(search, QStringLiteral("nothing"));
        QTRY_COMPARE(home->body(), TotpHomeScreen::Body::EmptySearch);
        search->clear();
        // Lower-case "git" has to find the issuer "GitHub", so the search must ignore case.
        QTest::keyClicks(search, QStringLiteral("git"));
        QTRY_COMPARE(home->visibleRecords().size(), 1);
        search->clear();
        QVERIFY(click(QStringLiteral("folder_chip_Work")));
        QTRY_COMPARE(home->selectedFolder(), std::optional<QString>(QStringLiteral("Work")));
        QVERIFY(click(QStringLiteral("folder_chip_all")));

        // Archive from the record's menu, then Undo.
        home->setSelectedRecordId(id);
        QVERIFY(click(QStringLiteral("totp_detail_more_button")));
        QVERIFY(click(QStringLiteral("btn_action_menu_archive")));
        QVERIFY(click(QStringLiteral("app_toast_action")));
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), 1, pageTimeoutMs);
        // The count can read 1 before the archive has reached the list, which would pass without
        // any undo. The second look after 300 ms shows that the record stays.
        QTest::qWait(300);
        QCOMPARE(home->visibleRecords().size(), 1);

        // Archive again, then restore from Settings > Archived Records.
        home->setSelectedRecordId(id);
        QVERIFY(click(QStringLiteral("totp_detail_more_button")));
        QVERIFY(click(QStringLiteral("btn_action_menu_archive")));
        // An archived record doesn't count as visible, so archiving the only one leaves the home
        // screen with the same empty body as a new vault.
        QTRY_COMPARE_WITH_TIMEOUT(home->body(), TotpHomeScreen::Body::EmptyVault, pageTimeoutMs);
        QVERIFY(click(QStringLiteral("btn_home_settings")));
        // The archived records' tile sits below the fold of the settings list: scroll to it.
        QScrollArea* list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((list = app->findChild<QScrollArea*>(QStringLiteral("settings_list"))), pageTimeoutMs);
        QWidget* archivedTile = list->findChild<QWidget*>(QStringLiteral("btn_settings_archived_vault"));
        QVERIFY(archivedTile);
        // The margin of 40 pixels keeps the tile away from the edge of the view, so that the click
        // on it meets a fully shown tile.
        list->ensureWidgetVisible(archivedTile, 0, 40);
        QVERIFY(click(QStringLiteral("btn_settings_archived_vault")));
        QVERIFY(click(QStringLiteral("btn_unarchive_record")));
        // The home list must take the record back while the archive page is still on top, without
        // being opened again.
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), 1, pageTimeoutMs);
        // Two steps back: from the archived records to the settings, then from the settings to
        // home.
        QVERIFY(click(QStringLiteral("btn_appbar_back")));
        QVERIFY(click(QStringLiteral("btn_appbar_back")));
        QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), pageTimeoutMs);

        // Delete.
        home->setSelectedRecordId(id);
        QVERIFY(click(QStringLiteral("totp_detail_more_button")));
        QVERIFY(click(QStringLiteral("btn_action_menu_delete")));
        QVERIFY(click(QStringLiteral("btn_confirm_delete")));
        QTRY_COMPARE_WITH_TIMEOUT(home->body(), TotpHomeScreen::Body::EmptyVault, pageTimeoutMs);
    }

    // After the walk's delete: still gone after a restart.
    void deletedStaysGone()
    {
        // Relies on the profile that homeWalk left behind. An empty body here shows that the
        // delete reached the store and not just the list in memory.
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        auto* home = app->findChild<TotpHomeScreen*>();
        QVERIFY(home);
        QTRY_COMPARE_WITH_TIMEOUT(home->body(), TotpHomeScreen::Body::EmptyVault, pageTimeoutMs);
    }

    // A full record through the editor, as a new user enters it: an earlier record makes the
    // folder "Work", then an icon from the picker, a generated password, a secret with blanks,
    // SHA-256 / 8 digits / 60 s, a website, the folder from the suggestions, notes of two lines
    // with an emoji and a custom field of each type.
    void editorAddsAFullRecord()
    {
        TotpHomeScreen* home = openHome();
        QVERIFY(home);
        QVERIFY(click(QStringLiteral("fab_quick_actions")));
        QVERIFY(click(QStringLiteral("action_add_credential")));
        // No issuer is typed for this record: a name, a secret and a folder are enough to save. It
        // stays in the vault and is the second record counted in the last run.
        QVERIFY(typeInto(QStringLiteral("input_account_name"), QStringLiteral("bob")));
        QVERIFY(typeInto(QStringLiteral("input_secret_key"), QStringLiteral("GEZDGNBVGY3TQOJQ")));
        QVERIFY(typeInto(QStringLiteral("input_folder"), QStringLiteral("Work")));
        QVERIFY(click(QStringLiteral("btn_save_credential")));
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), 1, pageTimeoutMs);

        QVERIFY(click(QStringLiteral("fab_quick_actions")));
        QVERIFY(click(QStringLiteral("action_add_credential")));
        QVERIFY(shown(QStringLiteral("totp_edit_screen")));

        QVERIFY(click(QStringLiteral("editor_icon_avatar")));
        QVERIFY(typeInto(QStringLiteral("icon_search_field"), QStringLiteral("github")));
        auto* grid = shown<QListView>(QStringLiteral("icon_picker_grid"));
        QVERIFY(grid);
        QTRY_VERIFY(grid->model()->rowCount() > 0);
        // visualRect is in viewport coordinates, so the click goes to the viewport. The first hit
        // for "github" is taken, and the run after the restart expects the icon key "github" from
        // it.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
        QVERIFY(gone(QStringLiteral("icon_picker_sheet")));

        QVERIFY(typeInto(QStringLiteral("input_issuer"), walkIssuer));
        QVERIFY(typeInto(QStringLiteral("input_account_name"), walkName));

        QVERIFY(click(QStringLiteral("btn_password_generator")));
        auto* generator = shown<PasswordGeneratorSheet>(QStringLiteral("password_generator_sheet"));
        QVERIFY(generator);
        // The password is generated, so it can't be a constant like the other walk values. It is
        // read before the sheet closes, compared with the editor's field, and left in the note for
        // the later runs.
        const QString password = generator->password();
        QCOMPARE(password.size(), 16);
        QVERIFY(click(QStringLiteral("btn_password_main")));
        QVERIFY(gone(QStringLiteral("password_generator_sheet")));
        QCOMPARE(shown<QLineEdit>(QStringLiteral("input_password"))->text(), password);

        QVERIFY(typeInto(QStringLiteral("input_secret_key"), QStringLiteral("JBSW Y3DP EHPK 3PXP")));
        QVERIFY(click(QStringLiteral("btn_advanced_settings")));
        QVERIFY(click(QStringLiteral("btn_advanced_notice_confirm")));
        // One step down from the first row picks the second in both lists: SHA-256 and 8 digits,
        // as the record must show after the restart.
        for (const char* name : {"advanced_algorithm_dropdown", "advanced_digits_dropdown"}) {
            auto* dropdown = shown<QComboBox>(QString::fromLatin1(name));
            QVERIFY(dropdown);
            QTest::keyClick(dropdown, Qt::Key_Down);
            QCOMPARE(dropdown->currentIndex(), 1);
        }
        auto* period = shown<QLineEdit>(QStringLiteral("advanced_period_input"));
        QVERIFY(period);
        // The field already holds a period. Selecting it all makes the typing replace it;
        // otherwise 30 and 60 could run together as 3060.
        QTest::keyClick(period, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(period, QStringLiteral("60"));
        QVERIFY(click(QStringLiteral("advanced_confirm_button")));
        QVERIFY(gone(QStringLiteral("advanced_config_dialog")));

        QVERIFY(typeInto(QStringLiteral("input_website_url"), walkWebsite));
        // The folder from the suggestions: focus on the field opens them.
        QVERIFY(click(QStringLiteral("input_folder")));
        auto* suggestions = shown<QListWidget>(QStringLiteral("folder_suggestion_list"));
        QVERIFY(suggestions);
        // The suggestion comes from the record saved at the start of this run, the only one with a
        // folder so far, so it must be the first entry.
        QCOMPARE(suggestions->item(0)->text(), QStringLiteral("Work"));
        QTest::mouseClick(suggestions->viewport(), Qt::LeftButton, {},
                          suggestions->visualItemRect(suggestions->item(0)).center());
        QCOMPARE(shown<QLineEdit>(QStringLiteral("input_folder"))->text(), QStringLiteral("Work"));

        QVERIFY(click(QStringLiteral("open_notes_button")));
        typeNotes(walkNotes);
        // typeNotes can only leave itself when a check fails, so the failure has to be passed on
        // here.
        if (QTest::currentTestFailed())
            return;

        for (const WalkField& field : walkFields) {
            QVERIFY(click(QStringLiteral("add_custom_field_button")));
            QVERIFY(typeInto(QStringLiteral("custom_field_name_input"), field.name));
            auto* type = shown<QComboBox>(QStringLiteral("custom_field_type_dropdown"));
            QVERIFY(type);
            // The dropdown's rows must stand in the order of the enum's values, as the value is
            // used as the row to reach. A type whose value is the current row needs no key press.
            while (type->currentIndex() < int(VaultCustomFieldType::Value(field.type)))
                QTest::keyClick(type, Qt::Key_Down);
            // Each type shows a value input of its own. The text type has a multi-line editor,
            // which is typed into directly, while the other two go through typeInto.
            if (field.type == VaultCustomFieldType::text) {
                auto* text = shown<QPlainTextEdit>(QStringLiteral("custom_field_value_text_input"));
                QVERIFY(text);
                QTest::keyClicks(text, field.value);
            } else {
                QVERIFY(typeInto(field.type == VaultCustomFieldType::hidden ? QStringLiteral("custom_field_value_hidden_input")
                                                                            : QStringLiteral("custom_field_value_url_input"),
                                 field.value));
            }
            QVERIFY(click(QStringLiteral("custom_field_save_button")));
            // Waited for on each pass, so the next field's inputs aren't looked up in a dialog
            // that is still closing.
            QVERIFY(gone(QStringLiteral("custom_field_dialog")));
        }

        QVERIFY(click(QStringLiteral("btn_save_credential")));
        QVERIFY(gone(QStringLiteral("totp_edit_screen")));
        // The record has to show up in the home list before the run ends, since the next process
        // reads it from the store.
        QTRY_VERIFY_WITH_TIMEOUT(recordNamed(home, walkName), pageTimeoutMs);
        writeWalkNote({{QStringLiteral("password"), password}});
    }

    // After a restart: the record read from the store holds what was entered; then its notes
    // are edited through the record's menu.
    void editorRecordSurvivesARestart()
    {
        TotpHomeScreen* home = openHome();
        QVERIFY(home);
        QTRY_VERIFY_WITH_TIMEOUT(recordNamed(home, walkName), pageTimeoutMs);
        // A copy from before the edit below. Its creation time is what goes into the note at the
        // end, so the next run compares against the value from before the edit.
        const TotpRecord record = *recordNamed(home, walkName);
        QCOMPARE(record.issuer(), std::optional(walkIssuer));
        QCOMPARE(record.secret(), std::optional(walkSecret));
        QCOMPARE(record.algorithm(), TotpAlgorithm::sha256);
        QCOMPARE(record.digits(), 8);
        QCOMPARE(record.period(), 60);
        QCOMPARE(record.iconKey(), std::optional(QStringLiteral("github")));
        QCOMPARE(record.password(), std::optional(readWalkNote().value(QStringLiteral("password")).toString()));
        QCOMPARE(record.websiteUrl(), std::optional(walkWebsite));
        QCOMPARE(record.folder(), std::optional(QStringLiteral("Work")));
        QCOMPARE(record.notes(), std::optional(walkNotes));
        QCOMPARE(record.customFields().size(), walkFields.size());
        for (qsizetype i = 0; i < walkFields.size(); ++i) {
            const VaultCustomField& field = record.customFields()[i];
            QCOMPARE(field.name(), walkFields[i].name);
            QCOMPARE(VaultCustomFieldType::Value(field.type()), VaultCustomFieldType::Value(walkFields[i].type));
            QCOMPARE(field.value(), walkFields[i].value);
            // The ids are made by the app, so only their prefix can be checked; the message shows
            // the id found.
            QVERIFY2(field.id().startsWith(QStringLiteral("field_")), qPrintable(field.id()));
        }
        QVERIFY(!record.isArchived());
        QVERIFY(!record.isFavorite());
        QVERIFY(record.passkeys().isEmpty());
        QVERIFY(record.createdAt());
        // The record was made by an earlier process, so the times can't match exactly. Up to ten
        // minutes either way is accepted, which still catches a missing time zone conversion of an
        // hour or more.
        QVERIFY(qAbs(record.createdAt()->secsTo(QDateTime::currentDateTimeUtc())) < 600);

        home->setSelectedRecordId(record.id());
        QVERIFY(click(QStringLiteral("totp_detail_more_button")));
        QVERIFY(click(QStringLiteral("btn_action_menu_edit")));
        QCOMPARE(shown<QLineEdit>(QStringLiteral("input_account_name"))->text(), walkName);
        QVERIFY(click(QStringLiteral("open_notes_button")));
        typeNotes(walkEditedNotes);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(click(QStringLiteral("btn_save_credential")));
        QVERIFY(gone(QStringLiteral("totp_edit_screen")));
        QTRY_COMPARE_WITH_TIMEOUT(recordNamed(home, walkName)->notes(), std::optional(walkEditedNotes), pageTimeoutMs);
        // The note is read first and written back whole, so the password stays in it for the last
        // run.
        QJsonObject note = readWalkNote();
        note.insert(QStringLiteral("createdAt"), record.createdAt()->toMSecsSinceEpoch());
        writeWalkNote(note);
    }

    // After another restart: the edit kept the creation time and only the notes changed.
    void editedRecordKeepsItsCreationTime()
    {
        TotpHomeScreen* home = openHome();
        QVERIFY(home);
        QTRY_VERIFY_WITH_TIMEOUT(recordNamed(home, walkName), pageTimeoutMs);
        const TotpRecord record = *recordNamed(home, walkName);
        QCOMPARE(record.notes(), std::optional(walkEditedNotes));
        QVERIFY(record.createdAt());
        // JSON numbers are doubles. Milliseconds since 1970 are around 1.7e12, far below 2^53, so
        // the value comes back exact and can be compared without a margin.
        QCOMPARE(record.createdAt()->toMSecsSinceEpoch(),
                 qint64(readWalkNote().value(QStringLiteral("createdAt")).toDouble()));
        QCOMPARE(record.secret(), std::optional(walkSecret));
        QCOMPARE(record.password(), std::optional(readWalkNote().value(QStringLiteral("password")).toString()));
        QCOMPARE(record.customFields().size(), walkFields.size());
        // The walk's record and the one saved before it. A third would mean that the edit had
        // added a record instead of changing one.
        QCOMPARE(home->visibleRecords().size(), 2);
    }

    void consentTexts()
    {
        launch();
        // The first two letters are enough to pick the expected text: zh_CN gives zh, en_US gives
        // en.
        const QString language = qEnvironmentVariable("LANGUAGE").left(2);
        for (const QSize& size : {QSize(960, 680), QSize(420, 800)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            auto* panel = app->findChild<QWidget*>(QStringLiteral("privacy_agreement_dialog"));
            QVERIFY(panel);
            // The panel is laid out again after the resize, so this waits until it fits: at a
            // window width of 420 it may be at most 420 wide.
            QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible() && panel->width() > 0
                                         && panel->width() <= size.width(),
                                     pageTimeoutMs);
            // Language and size together keep the names apart, for example consent_en_420x800.
            const QString name = QStringLiteral("consent_%1_%2x%3").arg(language).arg(size.width()).arg(size.height());
            // Drawn on the X server at this size: the agree button in the accent colour.
            QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(X11AppRun::screenImage(app, name), QuendrelTotpApp::seedColor()) > 500,
                                     pageTimeoutMs);
            // The number of texts looked at. Without it an empty list of faults could also mean
            // that no text was found at all.
            int checked = 0;
            const QStringList faults = TextChecker::faults(app, &checked);
            QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'))));
            // Title, notice, both links, "and" and both buttons at least.
            QVERIFY2(checked >= 7, qPrintable(QString::number(checked)));
            // The shown text is compared and not the raw one, because Qt reads a single & in a
            // button's text as a shortcut mark, so the two can differ.
            const QString agree = TextChecker::shownText(button(QStringLiteral("btn_agree_privacy")));
            QCOMPARE(agree, language == QLatin1String("zh") ? QStringLiteral("同意并继续")
                                                             : QStringLiteral("Agree & Continue"));
        }
    }
};

// Starts the runs above as processes on the X server, each with the profile it is given.
class AppWindowX11Test : public X11RunStarter
{
    Q_OBJECT

    static QPair<int, QString> run(const QString& function, const QString& profile, const QString& display,
                                   const QString& language = QStringLiteral("en_US"))
    {
        // The pair holds the exit code and the output of the run. Callers pass the output to
        // QVERIFY2, so a failure inside the other process can be read in this one's log.
        return X11AppRun::run(phaseVariable, function, profile, display, language);
    }

private slots:
    void firstStartAsksForConsentAndSendsNothing()
    {
        // The folder is removed when this object goes out of scope, so it must outlive the run
        // that uses it.
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const auto [code, output] = run(QStringLiteral("firstStart"), profile.path(), display);
        QVERIFY2(code == 0, qPrintable(output));
    }

    void agreeingStartsTheSessionAndARestartSkipsConsent()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        // Both phases get the same profile, which makes the second a restart. The returned text is
        // empty on success and otherwise serves as the failure message.
        const QString failure = X11AppRun::runPhases(
            phaseVariable, {QStringLiteral("agreeAndUseOffline"), QStringLiteral("restart")}, profile.path(), display);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void aNewUserAddsFindsArchivesRestoresAndDeletesARecord()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        // The order is fixed: the walk expects to start on the home page, which needs the consent
        // of the first phase, and the last phase checks the vault that the walk emptied.
        const QString failure = X11AppRun::runPhases(
            phaseVariable,
            {QStringLiteral("agreeAndUseOffline"), QStringLiteral("homeWalk"), QStringLiteral("deletedStaysGone")},
            profile.path(), display);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void theEditorStoresAFullRecordAndAnEditKeepsItsCreationTime()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        // Each phase builds on the one before, through the store and the note file in the shared
        // profile: add the record, check and edit it, then check the edit.
        const QString failure = X11AppRun::runPhases(
            phaseVariable,
            {QStringLiteral("agreeAndUseOffline"), QStringLiteral("editorAddsAFullRecord"),
             QStringLiteral("editorRecordSurvivesARestart"), QStringLiteral("editedRecordKeepsItsCreationTime")},
            profile.path(), display);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void consentPanelShowsEveryText_data()
    {
        // One row for each language, each with a fresh profile, so that the consent panel is shown
        // again. The row names match the two letters that consentTexts takes from its environment.
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
        QTest::newRow("en") << QStringLiteral("en_US");
    }
    void consentPanelShowsEveryText()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const auto [code, output] = run(QStringLiteral("consentTexts"), profile.path(), display, language);
        QVERIFY2(code == 0, qPrintable(output));
    }
};

int main(int argc, char** argv)
{
    // One program plays both parts: AppWindowX11Test starts it again for the functions of
    // AppWindowRuns, and the shared variable ties the two together.
    return X11AppRun::exec<AppWindowRuns, AppWindowX11Test>(phaseVariable, argc, argv);
}

#include "app_window_x11_test.moc"
