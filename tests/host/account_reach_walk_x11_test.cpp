// Accounts out of reach, on the real app under a real X server (the private Xvfb named in
// QD_TEST_X11_DISPLAY; without it every test skips), in English and in Chinese, each profile a
// process of its own on one fake server:
// - two profiles: A keeps the end-to-end encrypted account Y; B, signed in to Y, adds a record
//   while the server takes no writes and logs out, then signs in to the plain account W. A
//   merge takes nothing sealed, so nothing is asked; nothing of Y's waits as W's change or
//   reaches W; W's records are never hidden behind a locked view; back in Y with "Load New
//   Account Only", Y's record is still there, opens and goes up, and A sees it;
// - three profiles of the encrypted account Z: D deletes it while C is unlocked and E locked;
//   both are signed out at once by their refused event stream, not at their next sync. Both
//   show the locked view of a signed-out device over rows sealed under Z's key (C held the key,
//   and a 401 opens nothing), after a restart too, with the sign-in and clearing the local data,
//   which counts and purges the rows nobody can open any more.
// Windows take turns on the screen (the others hidden), so each picture shows one app. The
// host's device channel is wired as main() wires it; the key screens are checked for glyphs and
// clipping at the narrow and the wide size and saved when QD_SCREENSHOT_DIR is set.
#include "app/quendrel_totp_app.h"
#include "app/root_session.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "features/session/session_controller.h"
#include "features/settings/settings_screen.h"
#include "support/fake_server.h"
#include "support/test_record_builder.h"
#include "support/x11_app_run.h"
#include "support/x11_host_wiring.h"
#include "support/x11_profile_walk.h"
#include "support/x11_walk_marks.h"
#include "widgets/app_button.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using Page = QuendrelTotpApp::Page;

namespace {
constexpr const char* phaseVariable = "QD_ACCOUNT_REACH_WALK_PHASE";
// The folder the runs of one walk share: the marks they leave for each other and the starter.
constexpr const char* folderVariable = "QD_ACCOUNT_REACH_WALK_FOLDER";
// Far below the minute after which a sync would have found out.
constexpr int atOnceMs = 10000;
const QString wAccount = QStringLiteral("wwalker");
const QString wPassword = QStringLiteral("w-pass-1");
const QString yAccount = QStringLiteral("ywalker");
const QString yPassword = QStringLiteral("y-pass-1");
const QString zAccount = QStringLiteral("zwalker");
const QString zPassword = QStringLiteral("z-pass-1");
const QString vaultPassword = QStringLiteral("vault-pass-8");
const QString wRecord = QStringLiteral("W Bank");
const QString yRecord = QStringLiteral("Y Mail");
const QString yOffline = QStringLiteral("Y Offline");
const QString zRecord = QStringLiteral("Z Mail");

bool mark(const QString& name)
{
    return X11WalkMarks::mark(folderVariable, name);
}
bool waitForMark(const QString& name, int timeoutMs)
{
    return X11WalkMarks::waitFor(folderVariable, name, timeoutMs);
}

using X11WalkMarks::pick;
#define STEP(call) X11_WALK_STEP(call)
} // namespace

class AccountReachWalkRuns : public X11ProfileWalk
{
    Q_OBJECT


    void signInAs(const QString& account, const QString& password)
    {
        STEP(submitSignIn(account, password));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user() && session()->user()->username == account, waitMs);
        QVERIFY(gone(QStringLiteral("login_screen")));
    }
    // Signed out over sealed rows and nothing readable: the locked view with its two ways out.
    void signedOutLockedView(const QString& name)
    {
        QTRY_VERIFY_WITH_TIMEOUT(isShowing(QStringLiteral("home_locked_view")), waitMs);
        QVERIFY(homeCardTitles().isEmpty());
        auto* title = app->findChild<QLabel*>(QStringLiteral("home_locked_title"));
        QVERIFY(title);
        QCOMPARE(title->text(), pick(QStringLiteral("保险库已加密锁定"), QStringLiteral("Vault Encrypted & Locked")));
        auto* signIn = shown<AppButton>(QStringLiteral("btn_locked_sign_in"));
        QVERIFY(signIn);
        auto* clear = shown<AppButton>(QStringLiteral("btn_locked_clear_data"));
        QVERIFY2(clear, "the signed-out locked view offers no clearing of the local data");
        QCOMPARE(clear->label(), pick(QStringLiteral("清空本地数据"), QStringLiteral("Clear Local Data")));
        for (const char* absent : {"btn_locked_unlock", "btn_locked_recovery_key", "btn_locked_logout"})
            QVERIFY2(!isShowing(QString::fromLatin1(absent)), absent);
        // Its words match what it offers: no master password is asked for here.
        auto* subtitle = app->findChild<QLabel*>(QStringLiteral("home_locked_subtitle"));
        QVERIFY(subtitle);
        QCOMPARE(subtitle->text(), pick(QStringLiteral("本设备上的凭据以某账号的端到端密钥加密保存。登录该账号并解锁即可打开，也可清空本地数据。"),
                                        QStringLiteral("The records on this device are sealed under an account's end-to-end key. "
                                                       "Sign in to that account and unlock it to open them, or clear the local data.")));
        STEP(checkTexts(name));
    }
    // The switch question, its count as the description says it.
    void switchQuestionCounts(int count, const QString& name)
    {
        QVERIFY(shown(QStringLiteral("switch_account_prompt_dialog")));
        auto* description = shown<QLabel>(QStringLiteral("switch_account_description"));
        QVERIFY(description);
        const QString number = QLatin1Char(' ') + QString::number(count) + QLatin1Char(' ');
        QVERIFY2(description->text().contains(number), qPrintable(description->text()));
        STEP(checkTexts(name));
    }

private slots:
    void cleanup() { endProfileRun(folderVariable); }

    // Y's keeper: Y with a record of its own, end-to-end encrypted; once B is done, a sync
    // brings the record B made for Y while the server took no writes.
    void keeperA()
    {
        STEP(firstStartOnSharedServer());
        STEP(signInAs(yAccount, yPassword));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, waitMs);
        QCoro::waitFor(session()->saveRecord(
            TestRecordBuilder(0, QStringLiteral("me@y.example")).issuer(yRecord).secret(QStringLiteral("KRSXG5CTMVRXEZLU"))));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        QCoro::waitFor(session()->enableVaultEncryption(vaultPassword));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        STEP(homeShows({yRecord}));
        hideWindow();
        QVERIFY(mark(QStringLiteral("a_ready")));

        QVERIFY(waitForMark(QStringLiteral("b_done"), 240000));
        STEP(showWindow());
        QCoro::waitFor(session()->refreshRecords());
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        STEP(homeShows({yRecord, yOffline}));
        STEP(checkTexts(QStringLiteral("reach_a_after_b")));
    }

    // The device that switches from Y to W and back.
    void switcherB()
    {
        QVERIFY(waitForMark(QStringLiteral("a_ready"), 120000));
        STEP(firstStartOnSharedServer());
        STEP(signInAs(yAccount, yPassword));
        STEP(unlockInPrompt(vaultPassword));
        STEP(homeShows({yRecord}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);

        // The server takes no writes: the new record stays a change of Y's, sealed here.
        QVERIFY(mark(QStringLiteral("offline_on")));
        QVERIFY(waitForMark(QStringLiteral("offline_applied"), waitMs));
        QCoro::waitFor(session()->saveRecord(
            TestRecordBuilder(0, QStringLiteral("me@y.example")).issuer(yOffline).secret(QStringLiteral("OBQXG43XN5ZGIZLS"))));
        QTRY_COMPARE_WITH_TIMEOUT(session()->pendingSyncCount(), 1, waitMs);
        STEP(homeShows({yRecord, yOffline}));
        STEP(logOutInSettings());
        STEP(signedOutLockedView(QStringLiteral("reach_b_y_logged_out")));
        QVERIFY(mark(QStringLiteral("online")));
        QVERIFY(waitForMark(QStringLiteral("online_applied"), waitMs));

        // W: a merge takes nothing of Y's two sealed records, so nothing is asked; they stay Y's.
        QVERIFY(click(QStringLiteral("btn_locked_sign_in")));
        QVERIFY(shown(QStringLiteral("login_screen")));
        STEP(submitSignIn(wAccount, wPassword));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user() && session()->user()->username == wAccount, waitMs);
        QVERIFY2(!isShowing(QStringLiteral("switch_account_prompt_dialog")), "asked about records a merge cannot take");
        QVERIFY(gone(QStringLiteral("login_screen")));
        STEP(homeShows({wRecord}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        QVERIFY2(!isShowing(QStringLiteral("home_pending_sync_banner")), "Y's sealed change waits as W's");
        STEP(checkTexts(QStringLiteral("reach_b_w_merged")));
        // A sync sends nothing of Y's and leaves nothing waiting.
        QCoro::waitFor(session()->refreshRecords());
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        QVERIFY(!isShowing(QStringLiteral("home_pending_sync_banner")));

        // Signed out of W: W's records stay in view, with no locked vault over them.
        STEP(logOutInSettings());
        STEP(homeShows({wRecord}));
        QVERIFY2(!isShowing(QStringLiteral("home_locked_view")), "a locked view over readable records");
        STEP(checkTexts(QStringLiteral("reach_b_w_logged_out")));

        // Y again, loading Y only: asked about W's record alone; Y's own record opens and goes up.
        QVERIFY(click(QStringLiteral("btn_banner_login_sync")));
        STEP(submitSignIn(yAccount, yPassword));
        STEP(switchQuestionCounts(1, QStringLiteral("reach_b_question_at_y")));
        QVERIFY(click(QStringLiteral("btn_switch_account_only_new")));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user() && session()->user()->username == yAccount, waitMs);
        if (!shown(QStringLiteral("vault_recovery_dialog"), 3000))
            QVERIFY(click(QStringLiteral("btn_locked_unlock")));
        STEP(unlockInPrompt(vaultPassword));
        STEP(homeShows({yRecord, yOffline}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        STEP(checkTexts(QStringLiteral("reach_b_y_again")));
        hideWindow();
        QVERIFY(mark(QStringLiteral("b_done")));
    }

    // C: Z's vault made end-to-end encrypted here and kept unlocked.
    void unlockedC()
    {
        STEP(firstStartOnSharedServer());
        STEP(signInAs(zAccount, zPassword));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, waitMs);
        QCoro::waitFor(session()->saveRecord(
            TestRecordBuilder(0, QStringLiteral("me@z.example")).issuer(zRecord).secret(QStringLiteral("MFRGGZDFMZTWQ2LK"))));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        QCoro::waitFor(session()->enableVaultEncryption(vaultPassword));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        STEP(homeShows({zRecord}));
        hideWindow();
        QVERIFY(mark(QStringLiteral("c_ready")));

        // Z deleted on D: the refused stream signs C out at once. A 401 does not tell a deleted
        // account from a revoked session: the vault closes with its rows sealed under Z's key,
        // and C shows what a signed-out device over sealed rows shows, after a restart too.
        QVERIFY(waitForMark(QStringLiteral("d_deleted"), 180000));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user(), atOnceMs);
        STEP(showWindow());
        STEP(signedOutLockedView(QStringLiteral("reach_c_signed_out")));
        STEP(restartApp());
        STEP(signedOutLockedView(QStringLiteral("reach_c_restarted")));
        hideWindow();
        QVERIFY(mark(QStringLiteral("c_done")));
    }

    // E: signed in to Z, its rows stored here, and the vault locked since a restart.
    void lockedE()
    {
        QVERIFY(waitForMark(QStringLiteral("c_ready"), 120000));
        STEP(firstStartOnSharedServer());
        STEP(signInAs(zAccount, zPassword));
        STEP(unlockInPrompt(vaultPassword));
        STEP(homeShows({zRecord}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        STEP(restartApp());
        QVERIFY(session()->user() && session()->isVaultLocked());
        QVERIFY(shown(QStringLiteral("vault_recovery_dialog")));
        QVERIFY(click(QStringLiteral("vault_dialog_close")));
        QVERIFY(gone(QStringLiteral("vault_recovery_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(isShowing(QStringLiteral("btn_locked_unlock")), waitMs);
        hideWindow();
        QVERIFY(mark(QStringLiteral("e_ready")));

        // Z deleted on D while E never held its key: the rows stay sealed, the locked view
        // says so and offers what is left, the same after a restart.
        QVERIFY(waitForMark(QStringLiteral("d_deleted"), 180000));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user(), atOnceMs);
        QVERIFY(waitForMark(QStringLiteral("c_done"), 180000));
        STEP(showWindow());
        STEP(signedOutLockedView(QStringLiteral("reach_e_signed_out")));
        STEP(restartApp());
        STEP(signedOutLockedView(QStringLiteral("reach_e_restarted")));
        // The sign-in is there to take (another account, or Z made anew).
        QVERIFY(click(QStringLiteral("btn_locked_sign_in")));
        QVERIFY(shown(QStringLiteral("login_screen")));
        QVERIFY(click(QStringLiteral("login_back_button")));
        QVERIFY(gone(QStringLiteral("login_screen")));
        // Clearing the local data counts the sealed record it destroys, and empties the vault.
        QVERIFY(click(QStringLiteral("btn_locked_clear_data")));
        QVERIFY(shown(QStringLiteral("clear_data_dialog")));
        auto* counts = shown<QLabel>(QStringLiteral("clear_data_counts"));
        QVERIFY(counts);
        QCOMPARE(counts->text(), pick(QStringLiteral("当前包含 1 个动态令牌（含 1 个加密未解锁）"),
                                      QStringLiteral("1 tokens on this device (incl. 1 sealed)")));
        STEP(checkTexts(QStringLiteral("reach_e_clear_dialog")));
        STEP(typeInto(QStringLiteral("clear_data_keyword"), QStringLiteral("CLEAR")));
        QVERIFY(click(QStringLiteral("clear_data_ack_box")));
        QVERIFY(click(QStringLiteral("clear_data_confirm")));
        QVERIFY(gone(QStringLiteral("clear_data_dialog")));
        QVERIFY(gone(QStringLiteral("home_locked_view")));
        QVERIFY(shown(QStringLiteral("empty_vault_title")));
        QCOMPARE(session()->unopenedRecordCount(), 0);
        QCOMPARE(session()->localRecordCount(), 0);
        STEP(checkTexts(QStringLiteral("reach_e_cleared")));
    }

    // D: unlocked, deletes Z from the settings.
    void deleterD()
    {
        QVERIFY(waitForMark(QStringLiteral("e_ready"), 180000));
        STEP(firstStartOnSharedServer());
        STEP(signInAs(zAccount, zPassword));
        STEP(unlockInPrompt(vaultPassword));
        STEP(homeShows({zRecord}));
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_delete_account_tile")));
        QVERIFY(shown(QStringLiteral("delete_account_dialog")));
        QVERIFY(click(QStringLiteral("delete_account_agree_box")));
        STEP(typeInto(QStringLiteral("delete_account_password"), zPassword));
        QVERIFY(click(QStringLiteral("delete_account_confirm")));
        QVERIFY(gone(QStringLiteral("delete_account_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user(), waitMs);
        hideWindow();
        QVERIFY(mark(QStringLiteral("d_deleted")));
    }
};

class AccountReachWalkX11Test : public X11RunStarter
{
    Q_OBJECT

    // Runs the profiles side by side on `server`; empty when every one passed.
    QString runProfiles(FakeServer& server, const QString& folder, const QString& language, const QStringList& functions,
                        std::function<void()> serveMarks = {})
    {
        QProcessEnvironment extra = X11AppRun::shareServer(server, folder);
        extra.insert(QString::fromLatin1(folderVariable), folder);
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QString& function : functions)
            runs.emplace_back(X11AppRun::start(phaseVariable, function, folder + QLatin1Char('/') + function, display,
                                               language, extra));
        // The marks a run leaves for the server (no writes taken, and back) are served while
        // the runs go on.
        QTimer marks;
        if (serveMarks) {
            QObject::connect(&marks, &QTimer::timeout, serveMarks);
            marks.start(100);
        }
        QString failures;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto [code, output] = X11AppRun::finish(*runs[i], 400000);
            if (code == 0)
                continue;
            qWarning().noquote() << output;
            failures += X11AppRun::failure(functions.at(int(i)), output) + QLatin1Char('\n');
        }
        return failures;
    }

private slots:
    void sealedRowsUnderTheNextAccount_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en_US");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
    }
    // Item: Y's sealed rows under W, two profiles.
    void sealedRowsUnderTheNextAccount()
    {
        QFETCH(QString, language);
        FakeServer server;
        QVERIFY(server.start());
        const qint64 w = server.state().addUser(wAccount, wPassword, QStringLiteral("13800003333"));
        const qint64 y = server.state().addUser(yAccount, yPassword, QStringLiteral("13800004444"));
        server.state().createRecord(
            w, TestRecordBuilder(0, QStringLiteral("me@w.example")).issuer(wRecord).secret(QStringLiteral("GEZDGNBVGY3TQOJQ")).build().toCreatePayload());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString root = folder.path();
        bool offline = false;
        bool online = false;
        const QString failures = runProfiles(server, root, language, {QStringLiteral("keeperA"), QStringLiteral("switcherB")},
                                             [&] {
            if (!offline && QFile::exists(root + QStringLiteral("/offline_on"))) {
                FakeFault noWrites;
                noWrites.dropConnection = true;
                server.addFault("POST", QStringLiteral("/api/totp"), noWrites);
                offline = QFile(root + QStringLiteral("/offline_applied")).open(QIODevice::WriteOnly);
            }
            if (offline && !online && QFile::exists(root + QStringLiteral("/online"))) {
                server.clearFaults();
                online = QFile(root + QStringLiteral("/online_applied")).open(QIODevice::WriteOnly);
            }
        });
        QVERIFY2(failures.isEmpty(), qPrintable(failures));
        // W holds its own record only; Y holds both of its records, each sealed.
        QCOMPARE(int(server.state().records(w).size()), 1);
        const QList<Json> onY = server.state().records(y);
        QCOMPARE(int(onY.size()), 2);
        for (const Json& record : onY) {
            const std::string dump = record.dump();
            QVERIFY2(record.value("encrypted_payload", Json()).is_string()
                         && !record["encrypted_payload"].get<std::string>().empty(),
                     dump.c_str());
        }
    }

    void deletedAccountOnOtherDevices_data() { sealedRowsUnderTheNextAccount_data(); }
    // Item: Z deleted on D while C (unlocked) and E (locked) are signed in, three profiles.
    void deletedAccountOnOtherDevices()
    {
        QFETCH(QString, language);
        FakeServer server;
        QVERIFY(server.start());
        const qint64 z = server.state().addUser(zAccount, zPassword, QStringLiteral("13800005555"));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString failures =
            runProfiles(server, folder.path(), language,
                        {QStringLiteral("unlockedC"), QStringLiteral("lockedE"), QStringLiteral("deleterD")});
        QVERIFY2(failures.isEmpty(), qPrintable(failures));
        QVERIFY(!server.state().user(z));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<AccountReachWalkRuns, AccountReachWalkX11Test>(phaseVariable, argc, argv);
}

#include "account_reach_walk_x11_test.moc"
