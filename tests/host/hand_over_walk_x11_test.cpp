// Records changing hands between accounts, on the real app under a real X server (the private
// Xvfb named in QD_TEST_X11_DISPLAY; without it every test skips), in English and in Chinese,
// three profiles side by side on one fake server, each a process of its own:
// - X deletes its plain account: the home keeps its records as the device's own, and the next
//   sign-in, to the plain account Q, asks nothing and takes them into Q;
// - V, end-to-end encrypted, adds a record while the server takes no writes and logs out; the
//   encrypted Z signs in (nothing asked: a merge takes nothing sealed), and is deleted: V's
//   sealed rows stay, said beside Z's records, and V's next sign-in opens them and sends the
//   unsent record;
// - U, end-to-end encrypted and open, deletes its account and the answer never arrives: the
//   records stay readable, through the sign-out the refused event stream brings and a restart,
//   and the dialog closes saying the deletion was not confirmed.
// Windows take turns on the screen (the others hidden), so each picture shows one app. The key
// screens are checked for glyphs and clipping at the narrow and the wide size and saved when
// QD_SCREENSHOT_DIR is set.
#include "app/quendrel_totp_app.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/utils/crypto_primitives.h"
#include "features/session/session_controller.h"
#include "support/fake_server.h"
#include "support/test_record_builder.h"
#include "support/x11_app_run.h"
#include "support/x11_host_wiring.h"
#include "support/x11_profile_walk.h"
#include "support/x11_walk_marks.h"
#include "widgets/app_toast.h"
#include "widgets/inline_message.h"
#include "widgets/toast_widget.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using Page = QuendrelTotpApp::Page;

namespace {
constexpr const char* phaseVariable = "QD_HAND_OVER_WALK_PHASE";
// The folder the runs of one walk share: the marks they leave for each other and the starter.
constexpr const char* folderVariable = "QD_HAND_OVER_WALK_FOLDER";
// Far below the minute after which a sync would have found out.
constexpr int atOnceMs = 10000;
const QString xAccount = QStringLiteral("xwalker");
const QString qAccount = QStringLiteral("qwalker");
const QString vAccount = QStringLiteral("vwalker");
const QString zAccount = QStringLiteral("zwalker");
const QString uAccount = QStringLiteral("uwalker");
const QString accountPassword = QStringLiteral("walk-pass-1");
const QString vVault = QStringLiteral("v-vault-pass-8");
const QString zVault = QStringLiteral("z-vault-pass-8");
const QString uVault = QStringLiteral("u-vault-pass-8");
const QString xMail = QStringLiteral("X Mail");
const QString xBank = QStringLiteral("X Bank");
const QString qShop = QStringLiteral("Q Shop");
const QString vMail = QStringLiteral("V Mail");
const QString vOffline = QStringLiteral("V Offline");
const QString zMail = QStringLiteral("Z Mail");
const QString uMail = QStringLiteral("U Mail");

bool mark(const QString& name)
{
    return X11WalkMarks::mark(folderVariable, name);
}
bool waitForMark(const QString& name, int timeoutMs)
{
    return X11WalkMarks::waitFor(folderVariable, name, timeoutMs);
}

TotpRecord walkRecord(const QString& issuer, const QString& secret)
{
    return TestRecordBuilder(0, QStringLiteral("me@example.com")).issuer(issuer).secret(secret);
}

using X11WalkMarks::pick;
#define STEP(call) X11_WALK_STEP(call)
} // namespace

class HandOverWalkRuns : public X11ProfileWalk
{
    Q_OBJECT

    // Signed in once the sign-in page has gone; no switch question came.
    void signInAs(const QString& account)
    {
        STEP(submitSignIn(account, accountPassword));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user() && session()->user()->username == account, waitMs);
        QVERIFY(!isShowing(QStringLiteral("switch_account_prompt_dialog")));
        QVERIFY(gone(QStringLiteral("login_screen")));
    }
    // The deletion dialog filled in and sent from the settings.
    void askForDeletion()
    {
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_delete_account_tile")));
        QVERIFY(shown(QStringLiteral("delete_account_dialog")));
        QVERIFY(click(QStringLiteral("delete_account_agree_box")));
        STEP(typeInto(QStringLiteral("delete_account_password"), accountPassword));
        QVERIFY(click(QStringLiteral("delete_account_confirm")));
    }
    // The line over the list that says how many sealed records the device keeps besides.
    void sealedLineSays(int count)
    {
        auto* line = shown<InlineMessage>(QStringLiteral("home_sealed_records_line"));
        QVERIFY2(line, "sealed records beside readable ones, not said");
        QVERIFY2(line->text().contains(QString::number(count)), qPrintable(line->text()));
    }

private slots:
    void cleanup() { endProfileRun(folderVariable); }

    // X deletes its plain account; Q signs in next.
    void deleterX()
    {
        STEP(firstStartOnSharedServer());
        STEP(signInAs(xAccount));
        STEP(homeShows({xBank, xMail}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        STEP(askForDeletion());
        QVERIFY(gone(QStringLiteral("delete_account_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user(), waitMs);
        // The dialog's promise: the records stay on the device, readable, the device's own.
        STEP(homeShows({xBank, xMail}));
        QTRY_VERIFY_WITH_TIMEOUT(isShowing(QStringLiteral("home_offline_banner")), waitMs);
        QVERIFY(!isShowing(QStringLiteral("home_locked_view")));
        STEP(checkTexts(QStringLiteral("hand_over_x_deleted")));

        // Q: nothing to ask about, and the device's records join Q's.
        QVERIFY(click(QStringLiteral("btn_banner_login_sync")));
        STEP(signInAs(qAccount));
        STEP(homeShows({qShop, xBank, xMail}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        QVERIFY(!isShowing(QStringLiteral("home_pending_sync_banner")));
        STEP(checkTexts(QStringLiteral("hand_over_q_merged")));
        STEP(restartApp());
        STEP(homeShows({qShop, xBank, xMail}));
        hideWindow();
        QVERIFY(mark(QStringLiteral("x_done")));
    }

    // V's records through Z's hand-over and deletion.
    void keeperV()
    {
        QVERIFY(waitForMark(QStringLiteral("x_done"), 240000));
        STEP(firstStartOnSharedServer());
        STEP(submitSignIn(vAccount, accountPassword));
        STEP(unlockInPrompt(vVault));
        STEP(homeShows({vMail}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);

        // The server takes no writes: the new record stays a change of V's, sealed here.
        QVERIFY(mark(QStringLiteral("offline_on")));
        QVERIFY(waitForMark(QStringLiteral("offline_applied"), waitMs));
        QCoro::waitFor(session()->saveRecord(walkRecord(vOffline, QStringLiteral("OBQXG43XN5ZGIZLS"))));
        QTRY_COMPARE_WITH_TIMEOUT(session()->pendingSyncCount(), 1, waitMs);
        STEP(logOutInSettings());
        QTRY_VERIFY_WITH_TIMEOUT(isShowing(QStringLiteral("home_locked_view")), waitMs);
        QVERIFY(mark(QStringLiteral("online")));
        QVERIFY(waitForMark(QStringLiteral("online_applied"), waitMs));

        // Z: a merge takes nothing of V's two sealed records, so nothing is asked; they stay
        // V's, and they are said.
        QVERIFY(click(QStringLiteral("btn_locked_sign_in")));
        STEP(submitSignIn(zAccount, accountPassword));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user() && session()->user()->username == zAccount, waitMs);
        QVERIFY2(!isShowing(QStringLiteral("switch_account_prompt_dialog")), "asked about records a merge cannot take");
        if (!shown(QStringLiteral("vault_recovery_dialog"), 3000))
            QVERIFY(click(QStringLiteral("btn_locked_unlock")));
        STEP(unlockInPrompt(zVault));
        STEP(homeShows({zMail}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        QVERIFY2(!isShowing(QStringLiteral("home_pending_sync_banner")), "V's sealed change counted as Z's");
        STEP(sealedLineSays(2));
        STEP(checkTexts(QStringLiteral("hand_over_z_merged")));

        // Z deleted: Z's record stays, the device's own, and V's two sealed rows stay V's.
        STEP(askForDeletion());
        QVERIFY(gone(QStringLiteral("delete_account_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user(), waitMs);
        STEP(homeShows({zMail}));
        STEP(sealedLineSays(2));
        QVERIFY(!isShowing(QStringLiteral("home_locked_view")));
        STEP(checkTexts(QStringLiteral("hand_over_z_deleted")));
        STEP(restartApp());
        STEP(homeShows({zMail}));
        STEP(sealedLineSays(2));

        // V again: its rows open, the unsent record goes up, Z's record joins V.
        QVERIFY(click(QStringLiteral("btn_banner_login_sync")));
        STEP(signInAs(vAccount));
        if (!shown(QStringLiteral("vault_recovery_dialog"), 3000))
            QVERIFY(click(QStringLiteral("btn_locked_unlock")));
        STEP(unlockInPrompt(vVault));
        STEP(homeShows({vMail, vOffline, zMail}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);
        QVERIFY(!isShowing(QStringLiteral("home_sealed_records_line")));
        STEP(checkTexts(QStringLiteral("hand_over_v_again")));
        hideWindow();
        QVERIFY(mark(QStringLiteral("v_done")));
    }

    // U deletes its encrypted account and the answer is lost on the way back.
    void doubterU()
    {
        QVERIFY(waitForMark(QStringLiteral("v_done"), 400000));
        STEP(firstStartOnSharedServer());
        STEP(submitSignIn(uAccount, accountPassword));
        STEP(unlockInPrompt(uVault));
        STEP(homeShows({uMail}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), waitMs);

        QVERIFY(mark(QStringLiteral("lose_answer")));
        QVERIFY(waitForMark(QStringLiteral("answer_lost"), waitMs));
        STEP(askForDeletion());
        // No answer came back, but the server did delete it: as soon as the device learns the
        // session is refused (the network library's second try, or the event stream), the dialog
        // closes and the device is signed out. Nothing showed the account deleted, so it says the
        // deletion was not confirmed. The records stay readable, now and after a restart.
        QVERIFY(gone(QStringLiteral("delete_account_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user(), atOnceMs);
        QVERIFY(AppToast::current());
        QCOMPARE(AppToast::current()->message(),
                 pick(QStringLiteral("服务器未确认账号是否已注销。您已退出登录，凭据仍保留在本设备上。"),
                      QStringLiteral("The server did not confirm the account's deletion. You are signed out; the "
                                     "records stay on this device.")));
        STEP(checkTexts(QStringLiteral("hand_over_u_answer_lost")));
        STEP(homeShows({uMail}));
        QVERIFY(!isShowing(QStringLiteral("home_locked_view")));
        STEP(checkTexts(QStringLiteral("hand_over_u_signed_out")));
        STEP(restartApp());
        STEP(homeShows({uMail}));
        QVERIFY(!isShowing(QStringLiteral("home_locked_view")));
        QVERIFY(!isShowing(QStringLiteral("home_sealed_records_line")));
        hideWindow();
    }
};

class HandOverWalkX11Test : public X11RunStarter
{
    Q_OBJECT

    // An end-to-end encrypted vault under the master password, with one record of its own.
    static void encryptedAccount(FakeServer& server, qint64 userId, const QString& vaultPassword,
                                 const TotpRecord& record)
    {
        const QByteArray salt = CryptoPrimitives::randomBytes(16);
        const SecretBytes key = VaultCryptoService::deriveMasterKey(vaultPassword, salt, 60000);
        FakeServerState::Vault& vault = server.state().user(userId)->vault;
        vault.isEncrypted = true;
        vault.vaultSalt = CryptoPrimitives::base64Encode(salt);
        vault.vaultAuthHash = VaultCryptoService::instance().deriveAuthHash(key, salt);
        server.state().createRecord(
            userId, Json{{"encrypted_payload", VaultCryptoService::instance().encryptRecord(record, key).toStdString()}});
    }

private slots:
    void handOvers_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en_US");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
    }
    void handOvers()
    {
        QFETCH(QString, language);
        FakeServer server;
        QVERIFY(server.start());
        FakeServerState& state = server.state();
        const qint64 x = state.addUser(xAccount, accountPassword, QStringLiteral("13800006661"));
        const qint64 q = state.addUser(qAccount, accountPassword, QStringLiteral("13800006662"));
        const qint64 v = state.addUser(vAccount, accountPassword, QStringLiteral("13800006663"));
        const qint64 z = state.addUser(zAccount, accountPassword, QStringLiteral("13800006664"));
        const qint64 u = state.addUser(uAccount, accountPassword, QStringLiteral("13800006665"));
        state.createRecord(x, walkRecord(xMail, QStringLiteral("JBSWY3DPEHPK3PXP")).toCreatePayload());
        state.createRecord(x, walkRecord(xBank, QStringLiteral("GEZDGNBVGY3TQOJQ")).toCreatePayload());
        state.createRecord(q, walkRecord(qShop, QStringLiteral("MFRGGZDFMZTWQ2LK")).toCreatePayload());
        encryptedAccount(server, v, vVault, walkRecord(vMail, QStringLiteral("KRSXG5CTMVRXEZLU")));
        encryptedAccount(server, z, zVault, walkRecord(zMail, QStringLiteral("ONSWG4TFOQYTEMZU")));
        encryptedAccount(server, u, uVault, walkRecord(uMail, QStringLiteral("NBSWY3DPO5XXE3DE")));

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString root = folder.path();
        QProcessEnvironment extra = X11AppRun::shareServer(server, root);
        extra.insert(QString::fromLatin1(folderVariable), root);
        const QStringList functions{QStringLiteral("deleterX"), QStringLiteral("keeperV"), QStringLiteral("doubterU")};
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QString& function : functions)
            runs.emplace_back(X11AppRun::start(phaseVariable, function, root + QLatin1Char('/') + function, display,
                                               language, extra));
        // The marks a run leaves for the server, served while the runs go on.
        bool offline = false;
        bool online = false;
        bool losing = false;
        QTimer marks;
        QObject::connect(&marks, &QTimer::timeout, [&] {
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
            if (!losing && QFile::exists(root + QStringLiteral("/lose_answer"))) {
                FakeFault lost;
                lost.dropAnswer = true;
                lost.times = 1;
                server.addFault("POST", QStringLiteral("/api/auth/account/delete"), lost);
                losing = QFile(root + QStringLiteral("/answer_lost")).open(QIODevice::WriteOnly);
            }
        });
        marks.start(100);
        QString failures;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto [code, output] = X11AppRun::finish(*runs[i], 500000);
            if (code == 0)
                continue;
            qWarning().noquote() << output;
            failures += X11AppRun::failure(functions.at(int(i)), output) + QLatin1Char('\n');
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures));

        // X and Z are gone; Q holds X's records beside its own; V holds its three, sealed.
        QVERIFY(!state.user(x) && !state.user(z) && !state.user(u));
        QCOMPARE(int(state.records(q).size()), 3);
        const QList<Json> onV = state.records(v);
        QCOMPARE(int(onV.size()), 3);
        for (const Json& record : onV) {
            const std::string dump = record.dump();
            QVERIFY2(record.value("encrypted_payload", Json()).is_string()
                         && !record["encrypted_payload"].get<std::string>().empty(),
                     dump.c_str());
        }
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<HandOverWalkRuns, HandOverWalkX11Test>(phaseVariable, argc, argv);
}

#include "hand_over_walk_x11_test.moc"
