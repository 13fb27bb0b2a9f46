// The vault encryption and account dialogs of the real app on a real X server (the private
// Xvfb named in QD_TEST_X11_DISPLAY; without it every test skips), walked with real X input
// (xdotool) by a signed-in user with records: switching encryption on with the recovery key
// on the sensitive clipboard, clearing the local data after the export road, and deleting the
// account, refused first; then, in a run of its own, the health check, locking with a restart
// between, the recovery-key reset, switching encryption off, and the login password changed.
// The host's device channel is wired as main() wires it, so the clipboard is the host's own;
// this host has no wrapping key store, so no device-bound copy of the vault key is kept and a
// start with an encrypted vault asks for the master password. Each language runs in its own
// processes with fresh profiles.
#include "app/quendrel_totp_app.h"
#include "app/root_session.h"
#include "features/account/delete_account_dialog.h"
#include "features/home/totp_home_screen.h"
#include "features/session/session_controller.h"
#include "features/settings/settings_screen.h"
#include "features/vault/vault_health_dialog.h"
#include "features/vault/vault_setup_dialog.h"
#include "support/fake_credential_store.h"
#include "support/fake_server.h"
#include "support/test_record_builder.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "support/x11_host_wiring.h"
#include "support/x11_profile_walk.h"
#include "widgets/app_colors.h"
#include "widgets/app_toast.h"
#include "widgets/list_tile.h"
#include "widgets/status_pill.h"
#include "widgets/toast_widget.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr const char* phaseVariable = "QD_VAULT_ACCOUNT_WALK_PHASE";
constexpr int recordCount = 3;
const QString accountName = QStringLiteral("walker");
const QString accountPassword = QStringLiteral("walk-pass-1");

// What another X client reads of the clipboard in `target`; none when xclip failed.
std::optional<QByteArray> xclipRead(const QString& target = QStringLiteral("UTF8_STRING"))
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
        xclip.kill();
        xclip.waitForFinished();
        return std::nullopt;
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return QByteArray();
    return xclip.readAllStandardOutput();
}

// The walk's records: distinct standard keys, so only what a walk adds lowers the health score.
const QStringList recordSecrets = {QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("GEZDGNBVGY3TQOJQ"),
                                   QStringLiteral("MFRGGZDFMZTWQ2LK")};
} // namespace

class VaultAccountWalkRuns : public X11ProfileWalk
{
    Q_OBJECT

public:
    VaultAccountWalkRuns() { xPointer = true; }

private:
    FakeServer server;
    // The installation's client id and token, kept across a restart as the desktop keeps them.
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
    qint64 userId = 0;
    int recordTotal = recordCount;

    // Every text of the window in both sizes with real glyphs and unclipped, and pictures.
    void checkTexts(const QString& name)
    {
        // Notices of the session's own (the first sync's) are not these dialogs' texts.
        AppToast::hide();
        for (const QSize size : {QSize(440, 760), QSize(960, 680)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, waitMs);
            QTest::qWait(300);
            AppToast::hide();
            QTest::qWait(100);
            const QString shot = QStringLiteral("%1_%2_%3x%4").arg(name, QLocale().name()).arg(size.width()).arg(size.height());
            const QStringList faults = TextChecker::faults(app);
            QVERIFY2(faults.isEmpty(), qPrintable(shot + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
            X11AppRun::screenImage(app, shot);
        }
    }
    // Consent, offline records, then the sign-in that takes them to the account.
    void signedInWithRecords()
    {
        host = std::make_unique<X11HostWiring>();
        QVERIFY(server.start());
        userId = server.state().addUser(accountName, accountPassword, QStringLiteral("13800001234"));
        api = server.clientOptions(credentials);
        startApp();
        if (QTest::currentTestFailed())
            return;
        SessionController* s = X11AppRun::agreeAndUseOffline(app, waitMs);
        QVERIFY(s);
        for (int i = 0; i < recordCount; ++i)
            QCoro::waitFor(s->saveRecord(TestRecordBuilder(0, QStringLiteral("user%1@example.com").arg(i))
                                             .issuer(QStringLiteral("Service %1").arg(i))
                                             .secret(recordSecrets.at(i))));
        QCoro::waitFor(s->login(accountName, accountPassword));
        QTRY_VERIFY_WITH_TIMEOUT(s->user().has_value() && !s->isBusy(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(server.state().records(userId).size()), recordCount, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), QuendrelTotpApp::Page::home, waitMs);
        QVERIFY(X11AppRun::activeHome(app, waitMs));
    }

    // The tile's badge once it reads the text of the state.
    bool vaultBadgeReads(const QString& zh, const QString& en) const
    {
        const QString wanted = QLocale().language() == QLocale::Chinese ? zh : en;
        return QTest::qWaitFor(
            [&] {
                auto* badge = app->findChild<StatusPill*>(QStringLiteral("settings_vault_e2ee_badge"));
                return badge && badge->text() == wanted;
            },
            waitMs);
    }
    // Opens the vault sheet from the tile and picks a row; the sheet closes before its action.
    bool sheetRow(const QString& row)
    {
        if (!clickTile(QStringLiteral("settings_vault_e2ee_tile")) || !shown(QStringLiteral("vault_management_sheet")))
            return false;
        return click(row) && gone(QStringLiteral("vault_management_sheet"));
    }
    // The health check opened from its tile: its score, the badge's colour, the number of rows
    // and, for each row index given, a text its row shows.
    void checkHealth(int score, AppColorRole role, int rows, const QMap<int, QString>& rowTexts, const QString& shot)
    {
        QVERIFY(clickTile(QStringLiteral("settings_vault_health_tile")));
        QVERIFY(shown(QStringLiteral("vault_health_dialog")));
        auto* value = shown<QLabel>(QStringLiteral("vault_health_score"));
        QVERIFY(value);
        QTRY_COMPARE_WITH_TIMEOUT(value->text(), QString::number(score), waitMs);
        auto* badge = app->findChild<QWidget*>(QStringLiteral("vault_health_score_badge"));
        QVERIFY(badge);
        QCOMPARE(badge->property("scoreRole").toInt(), int(role));
        int shownRows = 0;
        while (app->findChild<QWidget*>(QStringLiteral("vault_health_row_") + QString::number(shownRows)))
            ++shownRows;
        QCOMPARE(shownRows, rows);
        for (auto it = rowTexts.cbegin(); it != rowTexts.cend(); ++it) {
            auto* row = app->findChild<QWidget*>(QStringLiteral("vault_health_row_") + QString::number(it.key()));
            QStringList texts;
            for (QLabel* label : row->findChildren<QLabel*>())
                texts.append(label->text());
            QVERIFY2(texts.contains(it.value()), qPrintable(texts.join(QLatin1String(" | "))));
        }
        checkTexts(shot);
        QVERIFY(click(QStringLiteral("vault_health_close")));
        QVERIFY(gone(QStringLiteral("vault_health_dialog")));
    }
    // The unlock prompt shown: a wrong password is refused in it, the right one opens the vault.
    void unlockInPrompt(const QString& wrong, const QString& right)
    {
        const bool zh = QLocale().language() == QLocale::Chinese;
        QVERIFY(shown(QStringLiteral("vault_recovery_dialog")));
        typeInto(QStringLiteral("vault_password_field"), wrong);
        QVERIFY(click(QStringLiteral("vault_primary_button")));
        auto* error = shown<QLabel>(QStringLiteral("vault_error_text"));
        QVERIFY(error);
        QTRY_COMPARE_WITH_TIMEOUT(error->text(), zh ? QStringLiteral("主密码错误，请重新输入")
                                                    : QStringLiteral("Incorrect master password, please try again"),
                                  waitMs);
        QVERIFY(session()->isVaultLocked());
        typeInto(QStringLiteral("vault_password_field"), right);
        QVERIFY(click(QStringLiteral("vault_primary_button")));
        QVERIFY(gone(QStringLiteral("vault_recovery_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->isVaultLocked(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(session()->records().size()), recordTotal, waitMs);
    }

private slots:
    void cleanup()
    {
        delete app;
        host.reset();
    }

    void walk()
    {
        signedInWithRecords();
        if (QTest::currentTestFailed())
            return;
        const bool zh = QLocale().language() == QLocale::Chinese;
        QVERIFY(openSettings());
        QCOMPARE(app->findChild<StatusPill*>(QStringLiteral("settings_vault_e2ee_badge"))->text(),
                 zh ? QStringLiteral("未开启") : QStringLiteral("Not Enabled"));
        checkTexts(QStringLiteral("vault_walk_tile_plain"));

        // 1. Set-up: 7 characters are refused, 8 Chinese ones go on.
        QVERIFY(clickTile(QStringLiteral("settings_vault_e2ee_tile")));
        QVERIFY(shown(QStringLiteral("vault_setup_dialog")));
        typeInto(QStringLiteral("vault_setup_password_field"), QStringLiteral("pass123"));
        typeInto(QStringLiteral("vault_setup_confirm_field"), QStringLiteral("pass123"));
        QVERIFY(click(QStringLiteral("vault_setup_next")));
        auto* error = shown<QLabel>(QStringLiteral("vault_setup_error"));
        QVERIFY(error);
        QCOMPARE(error->text(), zh ? QStringLiteral("加密主密码长度至少为 8 位")
                                   : QStringLiteral("Master password must be at least 8 characters"));
        checkTexts(QStringLiteral("vault_walk_setup_step1"));
        const QString master = QStringLiteral("密码密码密码密码");
        for (const char* name : {"vault_setup_password_field", "vault_setup_confirm_field"}) {
            auto* field = shown<QLineEdit>(QString::fromLatin1(name));
            QVERIFY(field);
            field->clear();
            field->setFocus();
            // As an input method commits it: X key events carry no Chinese characters.
            QInputMethodEvent commit;
            commit.setCommitString(master);
            QCoreApplication::sendEvent(field, &commit);
            QCOMPARE(field->text(), master);
        }
        QVERIFY(click(QStringLiteral("vault_setup_next")));
        auto* key = shown<QLabel>(QStringLiteral("vault_setup_recovery_key"));
        QVERIFY(key);
        QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression(QStringLiteral("^([2-9A-HJ-NP-Z]{4}-){5}[2-9A-HJ-NP-Z]{4}$"))
                                     .match(key->text())
                                     .hasMatch(),
                                 waitMs);
        const QString recoveryKey = key->text();
        QVERIFY(session()->user()->isVaultEncrypted);
        QVERIFY(server.state().user(userId)->vault.isEncrypted);
        checkTexts(QStringLiteral("vault_walk_setup_step2"));

        // "Copy Key": the host's sensitive clipboard, with the password-manager hint.
        QVERIFY(click(QStringLiteral("vault_setup_copy_key")));
        QTRY_COMPARE_WITH_TIMEOUT(xclipRead(), std::optional<QByteArray>(recoveryKey.toUtf8()), waitMs);
        const std::optional<QByteArray> targets = xclipRead(QStringLiteral("TARGETS"));
        QVERIFY(targets && targets->contains("x-kde-passwordManagerHint"));
        QCOMPARE(xclipRead(QStringLiteral("x-kde-passwordManagerHint")), std::optional<QByteArray>("secret"));
        // Finish waits for the box.
        auto* finish = app->findChild<QPushButton*>(QStringLiteral("vault_setup_finish"));
        QVERIFY(!finish->isEnabled());
        QVERIFY(click(QStringLiteral("vault_setup_backed_up_box")));
        QTRY_VERIFY_WITH_TIMEOUT(finish->isEnabled(), waitMs);
        QVERIFY(click(QStringLiteral("vault_setup_finish")));
        QVERIFY(gone(QStringLiteral("vault_setup_dialog")));
        QTRY_COMPARE_WITH_TIMEOUT(app->findChild<StatusPill*>(QStringLiteral("settings_vault_e2ee_badge"))->text(),
                                  zh ? QStringLiteral("已开启") : QStringLiteral("Enabled"), waitMs);
        checkTexts(QStringLiteral("vault_walk_tile_enabled"));
        // The key is gone from the clipboard 30 s after the copy.
        QTRY_COMPARE_WITH_TIMEOUT(xclipRead(), std::optional<QByteArray>(QByteArray()), 40000);

        // The sheet of the encrypted vault.
        QVERIFY(clickTile(QStringLiteral("settings_vault_e2ee_tile")));
        QVERIFY(shown(QStringLiteral("vault_management_lock")));
        checkTexts(QStringLiteral("vault_walk_sheet"));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(gone(QStringLiteral("vault_management_sheet")));

        // 5. Clear data: the export road closes the dialog and purges nothing.
        QVERIFY(clickTile(QStringLiteral("settings_clear_data_tile")));
        QVERIFY(shown(QStringLiteral("clear_data_dialog")));
        checkTexts(QStringLiteral("vault_walk_clear_data"));
        QVERIFY(click(QStringLiteral("clear_data_export_first")));
        QVERIFY(gone(QStringLiteral("clear_data_dialog")));
        QVERIFY(shown(QStringLiteral("export_format_sheet")));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(gone(QStringLiteral("export_format_sheet")));
        QCOMPARE(int(session()->records().size()), recordCount);
        // Then the keyword and the box: the local records go, the home shows the guide.
        QVERIFY(clickTile(QStringLiteral("settings_clear_data_tile")));
        typeInto(QStringLiteral("clear_data_keyword"), QStringLiteral("CLEAR"));
        QVERIFY(click(QStringLiteral("clear_data_ack_box")));
        QVERIFY(click(QStringLiteral("clear_data_confirm")));
        QVERIFY(gone(QStringLiteral("clear_data_dialog")));
        QVERIFY(shown(QStringLiteral("empty_vault_title")));
        X11AppRun::screenImage(app, QStringLiteral("vault_walk_after_clear_") + QLocale().name());
        QVERIFY(session()->records().isEmpty());
        QVERIFY(session()->user());
        AppToast::hide();

        // 6. Delete account: a wrong password is the server's message in the dialog, and the
        // user stays signed in with a sync that still works.
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_delete_account_tile")));
        QVERIFY(shown(QStringLiteral("delete_account_dialog")));
        QVERIFY(click(QStringLiteral("delete_account_agree_box")));
        typeInto(QStringLiteral("delete_account_password"), QStringLiteral("wrong-pass"));
        QVERIFY(click(QStringLiteral("delete_account_confirm")));
        auto* refused = shown<QLabel>(QStringLiteral("delete_account_error"));
        QVERIFY(refused);
        QCOMPARE(refused->text(), QStringLiteral("Password is incorrect"));
        checkTexts(QStringLiteral("vault_walk_delete_refused"));
        QVERIFY(session()->user());
        QVERIFY(session()->apiClient()->authToken());
        QVERIFY(server.state().user(userId));
        QCoro::waitFor(session()->refreshRecords());
        QVERIFY(!session()->errorMessage());
        QTRY_COMPARE_WITH_TIMEOUT(int(session()->records().size()), recordCount, waitMs);
        // The right password deletes it.
        typeInto(QStringLiteral("delete_account_password"), accountPassword);
        QVERIFY(click(QStringLiteral("delete_account_confirm")));
        QVERIFY(gone(QStringLiteral("delete_account_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(AppToast::current()
                                     && AppToast::current()->message()
                                         == (zh ? QStringLiteral("账号已成功注销") : QStringLiteral("Account deleted successfully")),
                                 waitMs);
        QVERIFY(!server.state().user(userId));
        QVERIFY(!session()->apiClient()->authToken());
        QTRY_VERIFY_WITH_TIMEOUT(!settings() || !settings()->isVisible(), waitMs);
        // The records stay on the device: nobody is signed in, offline use is chosen, and the
        // root view shows the home with them.
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), QuendrelTotpApp::Page::home, waitMs);
        QVERIFY(session()->isOffline());
        QTest::qWait(1000);
        // This vault was end-to-end encrypted: its records were turned back into the device's
        // own form before the account's key went, so they still open.
        QCOMPARE(int(homeCardTitles().size()), recordCount);
        X11AppRun::screenImage(app, QStringLiteral("vault_walk_after_delete_") + QLocale().name());

        // Signed out, the tile asks for a sign-in and opens nothing.
        QVERIFY(openSettings());
        QVERIFY(vaultBadgeReads(QStringLiteral("未开启"), QStringLiteral("Not Enabled")));
        checkTexts(QStringLiteral("vault_walk_tile_signed_out"));
        QVERIFY(clickTile(QStringLiteral("settings_vault_e2ee_tile")));
        const QString prompt = zh ? QStringLiteral("凭证数据加密需要绑定云端账号，请先登录")
                                  : QStringLiteral("Credential Encryption requires an account. Please log in first.");
        QTRY_VERIFY_WITH_TIMEOUT(AppToast::current() && AppToast::current()->message() == prompt, waitMs);
        QVERIFY(AppToast::current()->hasAction());
        QTest::qWait(300);
        for (const char* dialog : {"vault_management_sheet", "vault_setup_dialog"}) {
            auto* opened = app->findChild<QWidget*>(QString::fromLatin1(dialog));
            QVERIFY2(!opened || !opened->isVisible(), dialog);
        }
    }

    // Walks 2 to 4 on an encrypted vault (switched on from the session: the first walk sets it
    // up by the window): the health check, locking from the sheet with a restart between, the
    // recovery-key reset, switching encryption off with the key, and the login password
    // changed by the old password and used to sign in again.
    void lockRestartAndPassword()
    {
        signedInWithRecords();
        if (QTest::currentTestFailed())
            return;
        const bool zh = QLocale().language() == QLocale::Chinese;
        const QString master = QStringLiteral("vault-pass-8");
        const QString recoveryKey = QCoro::waitFor(session()->enableVaultEncryption(master));
        QVERIFY(session()->user()->isVaultEncrypted);
        QVERIFY(!session()->isVaultLocked());

        // 3. The health check: green with the four base rows; two weak passwords add the
        // password rows and turn it amber; one of them again on a third record is reused, and
        // red. A desktop keeps no rescue copy, which costs nothing.
        QVERIFY(openSettings());
        checkHealth(100, AppColorRole::Success, 4,
                    {{2,
                      zh ? QStringLiteral("本设备不保存离线急救镜像")
                         : QStringLiteral("This device keeps no offline rescue copy")},
                     {3,
                      zh ? QStringLiteral("主密钥状态正常，数据受本地强加密保护")
                         : QStringLiteral("Master key active and secure")}},
                    QStringLiteral("vault_walk_health_green"));
        const QString weak = QStringLiteral("abc12");
        QCoro::waitFor(session()->saveRecord(TestRecordBuilder(0, QStringLiteral("weak@example.com"))
                                                 .issuer(QStringLiteral("Weak Mail"))
                                                 .secret(QStringLiteral("KRSXG5CTMVRXEZLU"))
                                                 .password(weak)));
        QCoro::waitFor(session()->saveRecord(TestRecordBuilder(0, QStringLiteral("forum@example.com"))
                                                 .issuer(QStringLiteral("Forum"))
                                                 .secret(QStringLiteral("ONSWG4TFOQYTEMZU"))
                                                 .password(QStringLiteral("password"))));
        recordTotal += 2;
        checkHealth(
            76, AppColorRole::Warning, 7,
            {{4,
              zh ? QStringLiteral("检测到 2 项过短或弱密码，建议升级") : QStringLiteral("2 weak passwords detected")},
             {5,
              zh ? QStringLiteral("不同账号均使用独立密码，无撞库风险")
                 : QStringLiteral("No reused passwords across accounts")}},
            QStringLiteral("vault_walk_health_amber"));
        QCoro::waitFor(session()->saveRecord(TestRecordBuilder(0, QStringLiteral("shop@example.com"))
                                                 .issuer(QStringLiteral("Shop"))
                                                 .secret(QStringLiteral("NBSWY3DPO5XXE3DE"))
                                                 .password(weak)));
        ++recordTotal;
        checkHealth(
            54, AppColorRole::Error, 7,
            {{4,
              zh ? QStringLiteral("检测到 3 项过短或弱密码，建议升级") : QStringLiteral("3 weak passwords detected")},
             {5,
              zh ? QStringLiteral("检测到 1 组多账号复用相同密码") : QStringLiteral("1 reused password groups found")}},
            QStringLiteral("vault_walk_health_red"));
        QTRY_COMPARE_WITH_TIMEOUT(int(server.state().records(userId).size()), recordTotal, waitMs);

        // 2. Locked from the sheet: the home below asks for the master password at once (once
        // per locked period); put off, the tile shows the locked state and the home its locked
        // view.
        QVERIFY(sheetRow(QStringLiteral("vault_management_lock")));
        QTRY_VERIFY_WITH_TIMEOUT(session()->isVaultLocked(), waitMs);
        QVERIFY(session()->records().isEmpty());
        QVERIFY(click(QStringLiteral("vault_cancel_button")));
        QVERIFY(gone(QStringLiteral("vault_recovery_dialog")));
        QVERIFY(vaultBadgeReads(QStringLiteral("已锁定"), QStringLiteral("Locked")));
        checkTexts(QStringLiteral("vault_walk_tile_locked"));
        QVERIFY(click(QStringLiteral("btn_appbar_back")));
        QTRY_VERIFY_WITH_TIMEOUT(!settings() || !settings()->isVisible(), waitMs);
        QVERIFY(shown(QStringLiteral("home_locked_view")));
        QVERIFY(homeCardTitles().isEmpty());

        // A restart: the unlock prompt over the locked view; the master password opens it.
        restartApp();
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), QuendrelTotpApp::Page::home, waitMs);
        QVERIFY(session()->user() && session()->isVaultLocked());
        QVERIFY(shown(QStringLiteral("vault_recovery_dialog")));
        QVERIFY(app->findChild<QWidget*>(QStringLiteral("home_locked_view"))->isVisible());
        checkTexts(QStringLiteral("vault_walk_unlock_prompt"));
        unlockInPrompt(QStringLiteral("not-the-pass"), master);
        QTRY_COMPARE_WITH_TIMEOUT(int(homeCardTitles().size()), recordTotal, waitMs);
        QVERIFY(homeCardTitles().contains(QStringLiteral("Weak Mail")));

        // The recovery key sets a new master password: the old one no longer opens the vault.
        const QString newMaster = QStringLiteral("vault-new-pass-9");
        QVERIFY(openSettings());
        QVERIFY(sheetRow(QStringLiteral("vault_management_reset")));
        QVERIFY(click(QStringLiteral("vault_forgot_link")));
        typeInto(QStringLiteral("vault_recovery_key_field"), recoveryKey);
        typeInto(QStringLiteral("vault_new_password_field"), newMaster);
        checkTexts(QStringLiteral("vault_walk_recovery_reset"));
        QVERIFY(click(QStringLiteral("vault_primary_button")));
        QVERIFY(gone(QStringLiteral("vault_recovery_dialog")));
        QVERIFY(!session()->isVaultLocked());
        QCOMPARE(int(session()->records().size()), recordTotal);
        // Locked again, the sheet of the locked vault has no lock row; its reset row opens the
        // unlock form, where only the new password opens the vault.
        QVERIFY(sheetRow(QStringLiteral("vault_management_lock")));
        QTRY_VERIFY_WITH_TIMEOUT(session()->isVaultLocked(), waitMs);
        QVERIFY(click(QStringLiteral("vault_cancel_button")));
        QVERIFY(gone(QStringLiteral("vault_recovery_dialog")));
        QVERIFY(clickTile(QStringLiteral("settings_vault_e2ee_tile")));
        QVERIFY(shown(QStringLiteral("vault_management_reset")));
        QVERIFY(!app->findChild<QWidget*>(QStringLiteral("vault_management_lock")));
        checkTexts(QStringLiteral("vault_walk_sheet_locked"));
        QVERIFY(click(QStringLiteral("vault_management_reset")));
        unlockInPrompt(master, newMaster);

        // Switched off with the recovery key: the records stay readable, here and after a
        // restart, and the server holds them in the clear again.
        QVERIFY(sheetRow(QStringLiteral("vault_management_disable")));
        QVERIFY(shown(QStringLiteral("vault_disable_field")));
        checkTexts(QStringLiteral("vault_walk_disable_password"));
        QVERIFY(click(QStringLiteral("vault_disable_mode_link")));
        auto* label = shown<QLabel>(QStringLiteral("vault_disable_field_label"));
        QVERIFY(label);
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), zh ? QStringLiteral("输入 24 位应急恢复密钥")
                                                    : QStringLiteral("24-Character Recovery Key"),
                                  waitMs);
        typeInto(QStringLiteral("vault_disable_field"), recoveryKey);
        checkTexts(QStringLiteral("vault_walk_disable_recovery"));
        QVERIFY(click(QStringLiteral("vault_disable_confirm")));
        QVERIFY(gone(QStringLiteral("vault_disable_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user()->isVaultEncrypted, waitMs);
        QVERIFY(!session()->isVaultLocked());
        QVERIFY(!server.state().user(userId)->vault.isEncrypted);
        QVERIFY(vaultBadgeReads(QStringLiteral("未开启"), QStringLiteral("Not Enabled")));
        const QList<Json> onServer = server.state().records(userId);
        QCOMPARE(int(onServer.size()), recordTotal);
        for (const Json& record : onServer) {
            const std::string dump = record.dump();
            QVERIFY2(!record.contains("encrypted_payload") || record["encrypted_payload"].is_null()
                         || record["encrypted_payload"].get<std::string>().empty(),
                     dump.c_str());
            QVERIFY2(record.value("secret", Json()).is_string() && !record["secret"].get<std::string>().empty(),
                     dump.c_str());
            QVERIFY2(record.value("name", Json()).is_string() && !record["name"].get<std::string>().empty(),
                     dump.c_str());
        }
        restartApp();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(X11AppRun::activeHome(app, waitMs));
        QVERIFY(!session()->isVaultLocked());
        QTRY_COMPARE_WITH_TIMEOUT(int(homeCardTitles().size()), recordTotal, waitMs);
        for (const TotpRecord& record : session()->records())
            QVERIFY(record.secret() && !record.secret()->isEmpty());

        // 4. The login password changed by the old-password road, then used to sign in again.
        const QString newLogin = QStringLiteral("walk-pass-2");
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_change_password_tile")));
        QVERIFY(shown(QStringLiteral("change_password_dialog")));
        checkTexts(QStringLiteral("vault_walk_change_password_sms"));
        QVERIFY(click(QStringLiteral("change_password_via_old")));
        typeInto(QStringLiteral("change_password_current"), accountPassword);
        typeInto(QStringLiteral("change_password_new"), newLogin);
        typeInto(QStringLiteral("change_password_confirm"), newLogin);
        checkTexts(QStringLiteral("vault_walk_change_password"));
        QVERIFY(click(QStringLiteral("change_password_submit")));
        QVERIFY(gone(QStringLiteral("change_password_dialog")));
        QCOMPARE(server.state().user(userId)->password, newLogin);
        QVERIFY(session()->user());
        QVERIFY(clickTile(QStringLiteral("settings_logout_tile")));
        QVERIFY(click(QStringLiteral("btn_account_logout_confirm")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!settings() || !settings()->isVisible(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(homeCardTitles().size()), recordTotal, waitMs);
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_login_tile")));
        typeInto(QStringLiteral("input_login_account"), accountName);
        typeInto(QStringLiteral("input_login_password"), accountPassword);
        QVERIFY(click(QStringLiteral("btn_login_submit")));
        QVERIFY(shown(QStringLiteral("login_error_text")));
        QVERIFY(!session()->user());
        typeInto(QStringLiteral("input_login_password"), newLogin);
        QVERIFY(click(QStringLiteral("btn_login_submit")));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user().has_value() && !session()->isBusy(), waitMs);
        QCOMPARE(session()->user()->id, userId);
        QVERIFY(gone(QStringLiteral("login_screen")));
        QTRY_COMPARE_WITH_TIMEOUT(int(server.state().records(userId).size()), recordTotal, waitMs);
    }
};

class VaultAccountWalkX11Test : public X11RunStarter
{
    Q_OBJECT

private slots:
    void vaultAndAccountDialogs_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en_US");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
    }
    void vaultAndAccountDialogs()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure = X11AppRun::runPhases(phaseVariable, {QStringLiteral("walk")}, profile.path(), display, language);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    void lockRestartAndPassword_data() { vaultAndAccountDialogs_data(); }
    void lockRestartAndPassword()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure = X11AppRun::runPhases(phaseVariable, {QStringLiteral("lockRestartAndPassword")},
                                                     profile.path(), display, language);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<VaultAccountWalkRuns, VaultAccountWalkX11Test>(phaseVariable, argc, argv);
}

#include "vault_account_walk_x11_test.moc"
