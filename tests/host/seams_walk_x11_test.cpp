// The seams of an account hand-over on the real app under a real X server (the private Xvfb
// named in QD_TEST_X11_DISPLAY; without it every test skips), walked with real X input
// (xdotool) as a new user would, in English and in Chinese, each language in processes and
// profiles of its own:
// - two profiles on one server: A signs in to an account whose vault is end-to-end encrypted;
//   B holds another account's records (one of them also the encrypted account's own), signs in
//   to the encrypted one, merges its records into it and unlocks; the record both held stays
//   one everywhere; A sees them after a sync, B after a restart, and B's log-out shows the
//   locked vault rather than an empty one until the account is signed in and unlocked again;
// - a signed-out profile that imported a backup reads as offline everywhere in the settings;
// - the empty home restores a password backup exported from the settings, a wrong password
//   asked again in the same dialog.
// The host's device channel is wired as main() wires it; the key screens are checked for
// glyphs and clipping at the narrow and the wide size and saved when QD_SCREENSHOT_DIR is set.
#include "app/quendrel_totp_app.h"
#include "app/root_session.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "features/home/totp_home_screen.h"
#include "features/session/session_controller.h"
#include "features/settings/settings_screen.h"
#include "support/auto_type_target.h"
#include "support/fake_credential_store.h"
#include "support/fake_server.h"
#include "support/test_record_builder.h"
#include "support/x11_app_run.h"
#include "support/x11_host_wiring.h"
#include "support/x11_profile_walk.h"
#include "support/x11_walk_marks.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_toast.h"
#include "widgets/icon_square.h"
#include "widgets/list_tile.h"
#include "widgets/status_pill.h"
#include "widgets/toast_widget.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Page = QuendrelTotpApp::Page;

namespace {
constexpr const char* phaseVariable = "QD_SEAMS_WALK_PHASE";
// The folder the runs of one walk share: marks the two profiles leave for each other, and
// the backup file.
constexpr const char* folderVariable = "QD_SEAMS_WALK_FOLDER";
const QString xAccount = QStringLiteral("xwalker");
const QString xPassword = QStringLiteral("x-pass-1");
const QString yAccount = QStringLiteral("ywalker");
const QString yPassword = QStringLiteral("y-pass-1");
const QString vaultPassword = QStringLiteral("vault-pass-8");
const QString backupPassword = QStringLiteral("seams-backup-pass");
const QString backupName = QStringLiteral("seams_backup.txt");
// The account Y's own record (made on A) and the device's records of account X (made on B).
const QString yRecord = QStringLiteral("Y Mail");
const QStringList xRecords = {QStringLiteral("X Bank"), QStringLiteral("X Cloud"), QStringLiteral("X Shop")};
const QStringList xSecrets = {QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("GEZDGNBVGY3TQOJQ"),
                              QStringLiteral("MFRGGZDFMZTWQ2LK")};

// Y's own record: A makes it, and B holds it too before it merges into Y.
TotpRecord yOwnRecord()
{
    return TestRecordBuilder(0, QStringLiteral("me@y.example")).issuer(yRecord).secret(QStringLiteral("KRSXG5CTMVRXEZLU"));
}

QString sharedFile(const QString& name)
{
    return X11WalkMarks::file(folderVariable, name);
}
bool mark(const QString& name)
{
    return X11WalkMarks::mark(folderVariable, name);
}
// False as soon as the other profile's run failed.
bool waitForMark(const QString& name, int timeoutMs)
{
    return X11WalkMarks::waitFor(folderVariable, name, timeoutMs);
}

using X11WalkMarks::pick;
#define STEP(call) X11_WALK_STEP(call)

QString toastText()
{
    return AppToast::current() ? AppToast::current()->message() : QString();
}
} // namespace

class SeamsWalkRuns : public X11ProfileWalk
{
    Q_OBJECT

public:
    SeamsWalkRuns() { xPointer = true; }

private:
    // A run's own server, for the runs that need none shared.
    FakeServer ownServer;

    bool closeSettings()
    {
        return click(QStringLiteral("btn_appbar_back"))
            && QTest::qWaitFor([this] { return !settings() || !settings()->isVisible(); }, waitMs);
    }
    void shot(const QString& name)
    {
        QTest::qWait(300);
        X11AppRun::screenImage(app, name + QLatin1Char('_') + QLocale().name());
    }

    // A first start on the starter's server (shared) or on the run's own: consent given.
    void firstStart(bool shared)
    {
        host = std::make_unique<X11HostWiring>();
        if (shared) {
            api = X11AppRun::sharedServerOptions();
            QVERIFY(api);
        } else {
            QVERIFY(ownServer.start());
            api = ownServer.clientOptions(std::make_shared<FakeCredentialStore>());
        }
        STEP(startApp());
        QVERIFY(click(QStringLiteral("btn_agree_privacy")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::signIn, waitMs);
    }
    // A first start that goes on offline, to the empty home.
    void firstStartOffline(bool shared)
    {
        STEP(firstStart(shared));
        QVERIFY(click(QStringLiteral("btn_continue_offline")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, waitMs);
        QVERIFY(shown(QStringLiteral("empty_vault_title")));
    }
    // Names the file in the open in-window file dialog with the X server's keys.
    void answerFileDialog(const QString& path)
    {
        QPointer<QFileDialog> dialog;
        QTRY_VERIFY_WITH_TIMEOUT(
            (dialog = app->findChild<QFileDialog*>(QStringLiteral("file_pick_dialog"))) && dialog->isVisible(), waitMs);
        QVERIFY(!dialog->isWindow());
        auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(fileName);
        STEP(activate());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), fileName, waitMs);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), path}));
        QTRY_COMPARE_WITH_TIMEOUT(fileName->text(), path, waitMs);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), waitMs);
    }
    bool fileDialogShown() const
    {
        for (QFileDialog* dialog : app->findChildren<QFileDialog*>())
            if (dialog->isVisible())
                return true;
        return false;
    }

private slots:
    void cleanup() { endProfileRun(folderVariable); }

    // Profile A: signed in to Y from the sign-in page, with a record of Y's own, switches the
    // vault's end-to-end encryption on; once B has merged, a sync from the settings brings B's
    // records, all readable here.
    void profileA()
    {
        STEP(firstStart(true));
        STEP(submitSignIn(yAccount, yPassword));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user().has_value(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, waitMs);
        QCoro::waitFor(session()->saveRecord(yOwnRecord()));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        QCoro::waitFor(session()->enableVaultEncryption(vaultPassword));
        QVERIFY(session()->user()->isVaultEncrypted);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        STEP(homeShows({yRecord}));
        // Out of B's way until B has merged: one window takes the X server's pointer at a time.
        app->hide();
        QVERIFY(mark(QStringLiteral("a_ready")));

        QVERIFY(waitForMark(QStringLiteral("b_merged"), 180000));
        app->show();
        app->raise();
        QVERIFY(QTest::qWaitForWindowExposed(app, waitMs));
        STEP(activate());
        QVERIFY(openSettings());
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        AppToast::hide();
        QVERIFY(clickTile(QStringLiteral("settings_sync_tile")));
        QTRY_VERIFY_WITH_TIMEOUT(AppToast::current() != nullptr, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        QVERIFY(closeSettings());
        STEP(homeShows(QStringList(xRecords) << yRecord));
        QVERIFY(!session()->isVaultLocked());
        STEP(checkTexts(QStringLiteral("seams_a_after_sync")));
        app->hide();
        QVERIFY(mark(QStringLiteral("a_checked")));
    }

    // Profile B: X's records, one of them the same as Y's own, then the hand-over to the
    // encrypted Y, a restart, the log-out and the sign-in again.
    void profileB()
    {
        QVERIFY(waitForMark(QStringLiteral("a_ready"), 120000));
        STEP(firstStartOffline(true));
        for (int i = 0; i < xRecords.size(); ++i)
            QCoro::waitFor(session()->saveRecord(
                TestRecordBuilder(0, QStringLiteral("me@x.example")).issuer(xRecords.at(i)).secret(xSecrets.at(i))));
        QCoro::waitFor(session()->saveRecord(yOwnRecord()));
        STEP(homeShows(QStringList(xRecords) << yRecord));

        // Signed in to X: the records go to X.
        QVERIFY(click(QStringLiteral("btn_banner_login_sync")));
        STEP(submitSignIn(xAccount, xPassword));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user() && session()->user()->username == xAccount, waitMs);
        QVERIFY(gone(QStringLiteral("login_screen")));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        STEP(homeShows(QStringList(xRecords) << yRecord));
        // Signed out of X: the records stay on the device.
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_logout_tile")));
        QVERIFY(click(QStringLiteral("btn_account_logout_confirm")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user(), waitMs);
        STEP(homeShows(QStringList(xRecords) << yRecord));

        // 1. Signed in to Y, whose vault is encrypted and locked here: the device's records
        // merge into Y and the master password opens them all.
        QVERIFY(click(QStringLiteral("btn_banner_login_sync")));
        STEP(submitSignIn(yAccount, yPassword));
        QVERIFY(shown(QStringLiteral("switch_account_prompt_dialog")));
        auto* merge = shown(QStringLiteral("btn_switch_account_merge"));
        QVERIFY(merge);
        QStringList mergeTexts;
        for (QLabel* label : merge->findChildren<QLabel*>())
            mergeTexts.append(label->text());
        QVERIFY2(mergeTexts.contains(pick(QStringLiteral("合并导入至新账号（推荐）"),
                                          QStringLiteral("Merge into New Account (Recommended)"))),
                 qPrintable(mergeTexts.join(QLatin1String(" | "))));
        STEP(checkTexts(QStringLiteral("seams_b_switch_question")));
        QVERIFY(clickAt(merge));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user() && session()->user()->username == yAccount, waitMs);
        QVERIFY(session()->user()->isVaultEncrypted);
        QVERIFY(shown(QStringLiteral("vault_recovery_dialog")));
        STEP(checkTexts(QStringLiteral("seams_b_unlock_after_merge")));
        STEP(unlockInPrompt(vaultPassword));
        STEP(homeShows(QStringList(xRecords) << yRecord));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        STEP(checkTexts(QStringLiteral("seams_b_merged")));
        // Nothing may take them away afterwards (the stream's sync, a manual one).
        QCoro::waitFor(session()->refreshRecords());
        STEP(homeShows(QStringList(xRecords) << yRecord));

        // A syncs and shows them; B waits with its window out of the way.
        app->hide();
        QVERIFY(mark(QStringLiteral("b_merged")));
        QVERIFY(waitForMark(QStringLiteral("a_checked"), 180000));
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app, waitMs));
        STEP(activate());

        // After a restart: the unlock prompt, then all of them again.
        STEP(restartApp());
        QVERIFY(session()->user() && session()->isVaultLocked());
        STEP(unlockInPrompt(vaultPassword));
        STEP(homeShows(QStringList(xRecords) << yRecord));
        shot(QStringLiteral("seams_b_after_restart"));

        // 2. Logged out of Y: the sealed records are there, so the home shows the locked
        // vault, not the empty-vault guide; also after a restart.
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_logout_tile")));
        QVERIFY(shown(QStringLiteral("account_logout_dialog")));
        STEP(checkTexts(QStringLiteral("seams_b_logout_question")));
        QVERIFY(click(QStringLiteral("btn_account_logout_confirm")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!settings() || !settings()->isVisible(), waitMs);
        const auto checkLockedHome = [this](const QString& name) {
            QTRY_VERIFY_WITH_TIMEOUT(isShowing(QStringLiteral("home_locked_view")), waitMs);
            QVERIFY2(!isShowing(QStringLiteral("empty_vault_title")),
                     "the empty-vault guide shows over sealed records");
            auto* title = app->findChild<QLabel*>(QStringLiteral("home_locked_title"));
            QVERIFY(title);
            QCOMPARE(title->text(),
                     pick(QStringLiteral("保险库已加密锁定"), QStringLiteral("Vault Encrypted & Locked")));
            QVERIFY(homeCardTitles().isEmpty());
            STEP(checkTexts(name));
        };
        QTest::qWait(500);
        STEP(checkLockedHome(QStringLiteral("seams_b_after_logout")));
        STEP(restartApp());
        STEP(checkLockedHome(QStringLiteral("seams_b_after_logout_restart")));

        // Signed in to Y again and unlocked: every record is back.
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_login_tile")));
        STEP(submitSignIn(yAccount, yPassword));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user() && session()->user()->username == yAccount, waitMs);
        QVERIFY2(!isShowing(QStringLiteral("switch_account_prompt_dialog")), "asked to switch to the same account");
        QVERIFY(gone(QStringLiteral("login_screen")));
        if (!shown(QStringLiteral("vault_recovery_dialog"), 3000)) {
            // No prompt of its own: the locked view's unlock button asks.
            if (settings() && settings()->isVisible())
                QVERIFY(closeSettings());
            QVERIFY(click(QStringLiteral("btn_locked_unlock")));
        }
        STEP(unlockInPrompt(vaultPassword));
        if (settings() && settings()->isVisible())
            QVERIFY(closeSettings());
        STEP(homeShows(QStringList(xRecords) << yRecord));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        STEP(checkTexts(QStringLiteral("seams_b_signed_in_again")));
    }

    // A password backup of a few records, exported from the settings into the shared folder.
    void exportBackup()
    {
        STEP(firstStartOffline(false));
        for (int i = 0; i < xRecords.size(); ++i)
            QCoro::waitFor(session()->saveRecord(
                TestRecordBuilder(0, QStringLiteral("me@x.example")).issuer(xRecords.at(i)).secret(xSecrets.at(i))));
        STEP(homeShows(xRecords));
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_export_tile")));
        QVERIFY(click(QStringLiteral("export_format_encrypted")));
        QVERIFY(click(QStringLiteral("export_option_password")));
        STEP(typeInto(QStringLiteral("export_password_field"), backupPassword));
        STEP(typeInto(QStringLiteral("export_confirm_field"), backupPassword));
        QVERIFY(click(QStringLiteral("export_confirm")));
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = app->findChild<QFileDialog*>(QStringLiteral("file_save_dialog"))), waitMs);
        auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(fileName);
        STEP(activate());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), fileName, waitMs);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
        QVERIFY(
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), sharedFile(backupName)}));
        QTRY_COMPARE_WITH_TIMEOUT(fileName->text(), sharedFile(backupName), waitMs);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(toastText().contains(backupName), waitMs);
        QVERIFY(QFile::exists(sharedFile(backupName)));
    }

    // 4. The empty home's "Restore from Offline Backup": the app's file dialog, then the
    // backup's password; a wrong one is refused in the same dialog, the right one restores.
    void restoreFromEmptyHome()
    {
        STEP(firstStartOffline(false));
        auto* card = shown(QStringLiteral("empty_guide_restore_backup"));
        QVERIFY(card);
        QVERIFY(clickAt(card));
        QTRY_VERIFY2_WITH_TIMEOUT(fileDialogShown(),
                                  qPrintable(QStringLiteral("no file dialog; toast: ") + toastText()), waitMs);
        STEP(checkTexts(QStringLiteral("seams_restore_file_dialog")));
        STEP(answerFileDialog(sharedFile(backupName)));
        QVERIFY(shown(QStringLiteral("import_password_dialog")));
        STEP(checkTexts(QStringLiteral("seams_restore_password")));

        STEP(typeInto(QStringLiteral("import_password_field"), QStringLiteral("not-the-backup-pass")));
        QVERIFY(click(QStringLiteral("import_confirm")));
        QTest::qWait(1500);
        QVERIFY2(isShowing(QStringLiteral("import_password_dialog")),
                 qPrintable(QStringLiteral("the dialog closed on a wrong password; toast: ") + toastText()));
        auto* error = shown(QStringLiteral("import_password_error"));
        QVERIFY(error);
        QVERIFY(!fileDialogShown());
        QVERIFY(session()->records().isEmpty());
        STEP(checkTexts(QStringLiteral("seams_restore_wrong_password"), true));

        // The file is still the chosen one: the right password restores it without a new pick.
        STEP(typeInto(QStringLiteral("import_password_field"), backupPassword));
        QVERIFY(click(QStringLiteral("import_confirm")));
        QVERIFY(gone(QStringLiteral("import_password_dialog")));
        QVERIFY(!fileDialogShown());
        STEP(homeShows(xRecords));
        shot(QStringLiteral("seams_restore_done"));
    }

    // 3. Signed out, a backup imported from the settings: the account card still reads offline
    // with its sign-in button, the sync asks for a sign-in, and the health check shows no
    // working encryption.
    void signedOutImport()
    {
        STEP(firstStartOffline(false));
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_import_tile")));
        STEP(answerFileDialog(sharedFile(backupName)));
        QVERIFY(shown(QStringLiteral("import_password_dialog")));
        STEP(typeInto(QStringLiteral("import_password_field"), backupPassword));
        QVERIFY(click(QStringLiteral("import_confirm")));
        QVERIFY(gone(QStringLiteral("import_password_dialog")));
        QTRY_COMPARE_WITH_TIMEOUT(int(session()->activeRecords().size()), int(xRecords.size()), waitMs);
        QVERIFY(!session()->user());

        auto* status = app->findChild<StatusPill*>(QStringLiteral("settings_account_status"));
        QVERIFY(status);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), pick(QStringLiteral("离线模式"), QStringLiteral("Offline")), waitMs);
        QVERIFY(status->colorRole() != AppColorRole::Success);
        // The import tile lies further down: back up to the account card.
        if (auto* list = settings()->findChild<QScrollArea*>(QStringLiteral("settings_list")))
            list->ensureWidgetVisible(status, 0, 40);
        auto* signIn = shown<AppButton>(QStringLiteral("settings_account_sign_in"));
        QVERIFY2(signIn, "the account card has no sign-in button");
        QCOMPARE(signIn->label(), pick(QStringLiteral("去登录"), QStringLiteral("Sign In")));
        STEP(checkTexts(QStringLiteral("seams_signed_out_card")));

        // "Sync Cloud Vault" asks for a sign-in; its action opens the sign-in page.
        AppToast::hide();
        QVERIFY(clickTile(QStringLiteral("settings_sync_tile")));
        QTRY_VERIFY_WITH_TIMEOUT(AppToast::current() != nullptr, waitMs);
        QVERIFY2(
            toastText()
                != pick(QStringLiteral("已是最新数据，无需同步"), QStringLiteral("Already up to date, no sync needed")),
            qPrintable(toastText()));
        QVERIFY2(AppToast::current()->hasAction(), qPrintable(toastText()));
        auto* action = AppToast::current()->findChild<QPushButton*>(QStringLiteral("app_toast_action"));
        QVERIFY(action);
        QCOMPARE(action->text(), pick(QStringLiteral("去登录"), QStringLiteral("Login")));
        QTest::qWait(400);
        shot(QStringLiteral("seams_signed_out_sync_toast"));
        QVERIFY(clickAt(action));
        QVERIFY(shown(QStringLiteral("login_screen")));
        QVERIFY(click(QStringLiteral("login_back_button")));
        QVERIFY(gone(QStringLiteral("login_screen")));
        QTRY_VERIFY_WITH_TIMEOUT(settings() && settings()->isVisible(), waitMs);

        // The health check: no encryption row in green while nothing is encrypted.
        QVERIFY(clickTile(QStringLiteral("settings_vault_health_tile")));
        QVERIFY(shown(QStringLiteral("vault_health_dialog")));
        QVERIFY(shown(QStringLiteral("vault_health_score")));
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<QWidget*>(QStringLiteral("vault_health_row_0")), waitMs);
        const QString encryptionTitle = pick(QStringLiteral("端到端加密保护"), QStringLiteral("End-to-End Encryption"));
        const QString activeText = pick(QStringLiteral("主密钥状态正常，数据受本地强加密保护"),
                                        QStringLiteral("Master key active and secure"));
        for (int i = 0;
             QWidget* row = app->findChild<QWidget*>(QStringLiteral("vault_health_row_") + QString::number(i)); ++i) {
            QStringList texts;
            for (QLabel* label : row->findChildren<QLabel*>())
                texts.append(label->text());
            const QString line = texts.join(QLatin1String(" | "));
            QVERIFY2(!texts.contains(activeText), qPrintable(line));
            if (!texts.contains(encryptionTitle))
                continue;
            for (IconSquare* icon : row->findChildren<IconSquare*>())
                QVERIFY2(icon->colorRole() != AppColorRole::Success, qPrintable(line));
        }
        STEP(checkTexts(QStringLiteral("seams_signed_out_health")));
        QVERIFY(click(QStringLiteral("vault_health_close")));
        QVERIFY(gone(QStringLiteral("vault_health_dialog")));
    }
};

class SeamsWalkX11Test : public X11RunStarter
{
    Q_OBJECT

    // The backups the settings exported, one per language, kept for the restoring runs.
    QTemporaryDir backups;

    // Runs `function` in a fresh profile below `folder`, sharing `folder` (and `extra`);
    // serves this process's events meanwhile. Empty when it passed.
    QString runIn(const QString& function, const QString& folder, const QString& language,
                  QProcessEnvironment extra = {})
    {
        extra.insert(QString::fromLatin1(folderVariable), folder);
        const std::unique_ptr<QProcess> run(
            X11AppRun::start(phaseVariable, function, folder + QLatin1Char('/') + function, display, language, extra));
        const auto [code, output] = X11AppRun::finish(*run, 180000);
        if (code == 0)
            return {};
        // The message of a failed check is cut short: the run's whole output goes to the log.
        qWarning().noquote() << output;
        return X11AppRun::failure(function, output);
    }
    // The folder holding the language's exported backup; exported first when it is not yet.
    QString backupFolder(const QString& language)
    {
        const QString folder = backups.filePath(language);
        if (!QFile::exists(folder + QLatin1Char('/') + backupName)) {
            QDir().mkpath(folder);
            const QString failure = runIn(QStringLiteral("exportBackup"), folder, language);
            if (!failure.isEmpty())
                qWarning().noquote() << failure;
        }
        return folder;
    }

private slots:
    void accountHandOver_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en_US");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
    }
    // 1 and 2: two profiles on one server, B's hand-over to A's encrypted account.
    void accountHandOver()
    {
        QFETCH(QString, language);
        FakeServer server;
        QVERIFY(server.start());
        server.state().addUser(xAccount, xPassword, QStringLiteral("13800001111"));
        const qint64 y = server.state().addUser(yAccount, yPassword, QStringLiteral("13800002222"));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcessEnvironment extra = X11AppRun::shareServer(server, folder.path());
        extra.insert(QString::fromLatin1(folderVariable), folder.path());
        const std::unique_ptr<QProcess> a(X11AppRun::start(
            phaseVariable, QStringLiteral("profileA"), folder.filePath(QStringLiteral("a")), display, language, extra));
        const std::unique_ptr<QProcess> b(X11AppRun::start(
            phaseVariable, QStringLiteral("profileB"), folder.filePath(QStringLiteral("b")), display, language, extra));
        const auto [aCode, aOutput] = X11AppRun::finish(*a, 300000);
        const auto [bCode, bOutput] = X11AppRun::finish(*b, 300000);
        for (const auto& [code, output] : {std::pair(aCode, aOutput), std::pair(bCode, bOutput)})
            if (code != 0)
                qWarning().noquote() << output;
        QVERIFY2(bCode == 0, qPrintable(X11AppRun::failure(QStringLiteral("profileB"), bOutput)));
        QVERIFY2(aCode == 0, qPrintable(X11AppRun::failure(QStringLiteral("profileA"), aOutput)));
        // The server holds Y's record and X's, each sealed.
        const QList<Json> onServer = server.state().records(y);
        QCOMPARE(int(onServer.size()), int(xRecords.size()) + 1);
        for (const Json& record : onServer) {
            const std::string dump = record.dump();
            QVERIFY2(record.value("encrypted_payload", Json()).is_string()
                         && !record["encrypted_payload"].get<std::string>().empty(),
                     dump.c_str());
            QVERIFY2(!record.contains("secret") || record["secret"].is_null()
                         || record["secret"].get<std::string>().empty(),
                     dump.c_str());
        }
    }

    void restoreFromEmptyHome_data() { accountHandOver_data(); }
    // 4.
    void restoreFromEmptyHome()
    {
        QFETCH(QString, language);
        const QString folder = backupFolder(language);
        QVERIFY2(QFile::exists(folder + QLatin1Char('/') + backupName), "no backup was exported");
        const QString failure = runIn(QStringLiteral("restoreFromEmptyHome"), folder, language);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void signedOutImport_data() { accountHandOver_data(); }
    // 3.
    void signedOutImport()
    {
        QFETCH(QString, language);
        const QString folder = backupFolder(language);
        QVERIFY2(QFile::exists(folder + QLatin1Char('/') + backupName), "no backup was exported");
        const QString failure = runIn(QStringLiteral("signedOutImport"), folder, language);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<SeamsWalkRuns, SeamsWalkX11Test>(phaseVariable, argc, argv);
}

#include "seams_walk_x11_test.moc"
