// A signed-in user hands credentials to an AI agent from the window, on the real app under X:
// the agents page binds an agent (the token read back from the X clipboard), the banner shows
// the agent's request on the home, the consent sheet approves it after the password prompt
// (PAM reading a test service), later requests are rejected and blocked, the block is lifted,
// the service is paused and started again and the agent revoked. Each language runs in its
// own process with a fresh profile. Without QD_TEST_X11_DISPLAY every test skips.
#include "app/quendrel_totp_app.h"
#include "core/services/ai_auth/ephemeral_ec_key_pair.h"
#include "core/services/app_lock/pam_local_auth.h"
#include "core/services/app_lock/security_service.h"
#include "features/ai_auth/ai_agents_screen.h"
#include "features/ai_auth/ai_consent_sheet.h"
#include "features/ai_auth/ai_pending_banner.h"
#include "features/session/session_controller.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/plain_label.h"
#include "widgets/secret_line_edit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using Page = QuendrelTotpApp::Page;

namespace {
// Given to both runPhases() and exec(), which have to agree on the name.
constexpr const char* phaseVariable = "QD_AI_AGENTS_WALK_PHASE";
// Set by the starter for the child process, which writes the PAM service file into that folder and
// points the authenticator at it.
constexpr const char* pamFolderVariable = "QD_TEST_PAM_FOLDER";
// An upper limit, not a delay: the QTRY macros go on as soon as their condition holds.
constexpr int pageTimeoutMs = 20000;
// Both the name of the file setPamModule() writes and the service the authenticator asks for, so
// the two cannot drift apart.
const QString pamService = QStringLiteral("qd-ai-walk-test");

// Replaces the whole service file with one rule, for example "auth required pam_permit.so".
void setPamModule(const char* module)
{
    QFile file(qEnvironmentVariable(pamFolderVariable) + QLatin1Char('/') + pamService);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray("auth required ") + module + "\n");
}
} // namespace

// The walk itself, run in the child process. The fake server plays both the backend and the
// agent's side: the walk acts through the window and then checks what reached the server.
class AiAgentsWalkRuns : public QObject
{
    Q_OBJECT

    FakeServer server;
    // cleanup() also runs after a failed step. It deletes the app while the server still exists,
    // and does nothing if the app was never created.
    QPointer<QuendrelTotpApp> app;

    // Answers success instead of checking it, so that a QVERIFY at the call stops the walk there.
    bool click(const QString& name) { return X11AppRun::click(app, name, pageTimeoutMs); }
    SessionController* session() const { return app->session() ? app->session()->sessionController() : nullptr; }
    // Looked up anew at each use, because the walk leaves the page and opens it again later.
    AiAgentsScreen* agentsPage() const { return X11AppRun::shownWidget<AiAgentsScreen>(app, "ai_agents_screen", pageTimeoutMs); }
    // Checks the shown texts in a narrow and a wide window; the window stays at 960 by 680
    // afterwards. The image name carries state, locale and size, as in
    // ai_walk_agents_off_en_US_440x760.
    void checkTexts(const QString& name)
    {
        for (const QSize size : {QSize(440, 760), QSize(960, 680)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            // The new size is reported before layout and painting have settled, so the event loop
            // gets time to run.
            QTest::qWait(300);
            const QStringList faults = TextChecker::faults(app);
            const QString shot = name + QLatin1Char('_') + QLocale().name() + QLatin1Char('_')
                + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
            QVERIFY2(faults.isEmpty(), qPrintable(shot + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
            X11AppRun::screenImage(app, shot);
        }
    }
    // Plays the agent by raising a request directly on the fake server, and answers its id, or an
    // empty string if the server gave none. The private half of the key pair is dropped here, so
    // the walk can check that a grant arrived but cannot open it.
    QString raise(qint64 user, qint64 agent)
    {
        FakeAiAuthServer::RequestSpec spec;
        // The sheet is expected to match this domain to the record with the issuer GitHub, and the
        // block later on is checked against the same domain.
        spec.targetDomain = QStringLiteral("github.com");
        spec.scopes = {QStringLiteral("account"), QStringLiteral("password"), QStringLiteral("totp_code")};
        spec.ephemeralPubKey = EphemeralEcKeyPair::generate().senderPubKey();
        return server.ai().raiseRequest(user, agent, spec).value_or(QString());
    }

private slots:
    void cleanup() { delete app; }

    void agentWalk()
    {
        // pam_permit accepts whatever is typed, so the password entered at the prompt further down
        // is arbitrary.
        setPamModule("pam_permit.so");
        PamAuthenticatorOptions options;
        options.service = pamService;
        options.configDir = qEnvironmentVariable(pamFolderVariable);
        // Set before the app starts, so its password prompt asks the test service and not the
        // machine's own login.
        SecurityService::instance().setLocalAuth(PamLocalAuth::create(options));
        QVERIFY(server.start());
        app = X11AppRun::startApp(server);
        QVERIFY(app);
        // Clicks need a window that is already on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(app, pageTimeoutMs));
        QVERIFY(click(QStringLiteral("btn_agree_privacy")));
        QVERIFY(click(QStringLiteral("btn_continue_offline")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        // The account has to exist on the server before the login below uses the same name and
        // password. The id is the key to the user's requests and agents on the server.
        const qint64 user = server.state().addUser(QStringLiteral("walker"), QStringLiteral("walk-pass-1"));
        waitForTask(session()->login(QStringLiteral("walker"), QStringLiteral("walk-pass-1")));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user().has_value(), pageTimeoutMs);
        // The record holds an account, a password and a code secret, one for each scope that
        // raise() asks for. Its id is read back from the session once it is stored.
        waitForTask(session()->saveRecord(TestRecordBuilder(0, QStringLiteral("walker@example.com"))
                                              .issuer(QStringLiteral("GitHub"))
                                              .password(QStringLiteral("gh-pass"))
                                              .secret(QStringLiteral("JBFHX9CSUMMI2IFV"))));
        // first() below needs a list that is not empty.
        QTRY_VERIFY_WITH_TIMEOUT(!session()->activeRecords().isEmpty(), pageTimeoutMs);
        const qint64 recordId = session()->activeRecords().first().id();

        // 1. The agents page binds an agent; the token is read back from the X clipboard.
        QVERIFY(click(QStringLiteral("btn_home_settings")));
        QVERIFY(click(QStringLiteral("settings_ai_agents_tile")));
        QVERIFY(agentsPage());
        QTRY_VERIFY_WITH_TIMEOUT(!agentsPage()->isLoading(), pageTimeoutMs);
        checkTexts(QStringLiteral("ai_walk_agents_off"));
        QVERIFY(click(QStringLiteral("btn_start_ai_auth_service")));
        QVERIFY(click(QStringLiteral("btn_bind_ai_agent_primary")));
        QVERIFY(X11AppRun::typeInto(app, QStringLiteral("ai_bind_name_field"), QStringLiteral("Cursor"), pageTimeoutMs));
        // A toast left from an earlier step would otherwise be among the texts and in the image.
        AppToast::hide();
        checkTexts(QStringLiteral("ai_walk_bind_dialog"));
        QVERIFY(click(QStringLiteral("btn_ai_generate_token")));
        auto* token = X11AppRun::shownWidget<PlainLabel>(app, QStringLiteral("ai_agent_token_text"), pageTimeoutMs);
        QVERIFY(token);
        // Copied now, since the label belongs to a dialog that is closed before the walk ends.
        const QString tokenText = token->text();
        QVERIFY(!tokenText.isEmpty());
        checkTexts(QStringLiteral("ai_walk_token_dialog"));
        QVERIFY(click(QStringLiteral("btn_ai_copy_token")));
        // The clipboard is read from outside the app, so the copied text may take a moment to
        // arrive there.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(X11AppRun::clipboardText()), tokenText, pageTimeoutMs);
        QVERIFY(click(QStringLiteral("btn_ai_token_done")));
        // Waits for the new agent to reach the page, so that first() has an entry and its id can
        // be used for the requests.
        QTRY_COMPARE_WITH_TIMEOUT(agentsPage()->agents().size(), 1, pageTimeoutMs);
        const qint64 agentId = agentsPage()->agents().first().id;
        AppToast::hide();
        checkTexts(QStringLiteral("ai_walk_agents_running"));
        // Leaves the agents page and the settings, as the banner is expected on the home.
        app->navigator()->popToRoot();

        // 2. The agent asks: the banner shows on the home within 2 s, a click opens the sheet
        // with the GitHub record chosen.
        const QString first = raise(user, agentId);
        QVERIFY(!first.isEmpty());
        // Started once the request is on the server, so it measures only how long the app takes to
        // notice and show it.
        QElapsedTimer shown;
        shown.start();
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("ai_pending_banner_card"), 2000));
        QVERIFY(shown.elapsed() <= 2000);
        checkTexts(QStringLiteral("ai_walk_banner_one"));
        QVERIFY(click(QStringLiteral("ai_pending_banner_card")));
        auto* sheet = X11AppRun::shownWidget<AiConsentSheet>(app, QStringLiteral("ai_consent_sheet"), pageTimeoutMs);
        QVERIFY(sheet);
        QCOMPARE(sheet->selectedRecordId(), std::optional<qint64>(recordId));
        checkTexts(QStringLiteral("ai_walk_consent_sheet"));

        // 3. Approve: the password prompt (PAM permits), then the grant goes to the server.
        QVERIFY(click(QStringLiteral("ai_verify_and_approve_btn")));
        auto* field = X11AppRun::shownWidget<SecretLineEdit>(app, QStringLiteral("password_prompt_field"), pageTimeoutMs);
        QVERIFY(field);
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, QStringLiteral("right password"));
        QTest::keyClick(field, Qt::Key_Return);
        // The decision stays empty until the app's answer reaches the server.
        QTRY_VERIFY_WITH_TIMEOUT(server.ai().decisionOf(user, first)->decision.has_value(), pageTimeoutMs);
        const auto approved = *server.ai().decisionOf(user, first);
        QCOMPARE(*approved.decision, QStringLiteral("APPROVE"));
        // A decision alone is not enough: an approval must also carry the encrypted credentials.
        QVERIFY(approved.encryptedGrantBundle && !approved.encryptedGrantBundle->isEmpty());
        QCOMPARE(approved.selectedRecordId, std::optional<qint64>(recordId));
        // Absence is awaited here, so each lookup gets only 100 ms and the outer macro does the
        // long waiting.
        QTRY_VERIFY_WITH_TIMEOUT(!X11AppRun::shownWidget(app, QStringLiteral("ai_pending_banner_card"), 100),
                                 pageTimeoutMs);

        // 4. A second request rejected, a third blocked; two waiting show the count.
        const QString second = raise(user, agentId);
        // Same agent and same domain as the second, so both requests wait at once and the banner
        // has two to count.
        const QString third = raise(user, agentId);
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("ai_pending_banner_card"), pageTimeoutMs));
        // Only the digit is compared, which holds in both languages.
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<QLabel*>(QStringLiteral("ai_pending_banner_title"))->text().contains(
                                     QStringLiteral("2")),
                                 pageTimeoutMs);
        checkTexts(QStringLiteral("ai_walk_banner_several"));
        QVERIFY(click(QStringLiteral("ai_pending_banner_card")));
        QVERIFY(click(QStringLiteral("ai_reject_btn")));
        // The banner takes taps again once its follow-up refresh is done.
        QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<AiPendingBanner*>()->isBusy(), pageTimeoutMs);
        // The walk does not fix which of the two requests the sheet offers first, so a decision on
        // either will do.
        QTRY_VERIFY_WITH_TIMEOUT(server.ai().decisionOf(user, second)->decision.has_value()
                                     || server.ai().decisionOf(user, third)->decision.has_value(),
                                 pageTimeoutMs);
        QVERIFY(click(QStringLiteral("ai_pending_banner_card")));
        QVERIFY(click(QStringLiteral("ai_reject_and_block_btn")));
        // One was rejected above, so both being decided means the block settled the other.
        QTRY_VERIFY_WITH_TIMEOUT(server.ai().decisionOf(user, second)->decision.has_value()
                                     && server.ai().decisionOf(user, third)->decision.has_value(),
                                 pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(server.ai().user(user).agents[agentId].blockedDomains,
                                  QStringList{QStringLiteral("github.com")}, pageTimeoutMs);

        // ... and unblocked from the agents page.
        QVERIFY(click(QStringLiteral("btn_home_settings")));
        QVERIFY(click(QStringLiteral("settings_ai_agents_tile")));
        // The page may not be shown yet at the first tries, hence the null check before it is
        // asked.
        QTRY_VERIFY_WITH_TIMEOUT(agentsPage() && !agentsPage()->isLoading(), pageTimeoutMs);
        QVERIFY(click(QStringLiteral("btn_unblock_ai_domain")));
        QTRY_VERIFY_WITH_TIMEOUT(server.ai().user(user).agents[agentId].blockedDomains.isEmpty(), pageTimeoutMs);

        // 5. Pause and start again; revoke asks first.
        QVERIFY(click(QStringLiteral("btn_stop_ai_auth_service")));
        QTRY_VERIFY_WITH_TIMEOUT(server.ai().user(user).frozen, pageTimeoutMs);
        AppToast::hide();
        checkTexts(QStringLiteral("ai_walk_agents_paused"));
        // The page redraws once more when the server's change arrives; a click on a card it
        // just replaced is tried again.
        for (int tries = 0; tries < 10 && server.ai().user(user).frozen; ++tries) {
            // The result is left unchecked because a missed click is simply repeated. The pause
            // lets the server change before the loop looks again, and the wait after the loop
            // decides whether it worked.
            click(QStringLiteral("btn_start_ai_auth_service"));
            QTest::qWait(500);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!server.ai().user(user).frozen, pageTimeoutMs);
        QVERIFY(click(QStringLiteral("btn_revoke_ai_agent")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("ai_revoke_dialog"), pageTimeoutMs));
        checkTexts(QStringLiteral("ai_walk_revoke_dialog"));
        // With the dialog open the agent must still be active: the first button only asks, and the
        // confirmation revokes.
        QCOMPARE(server.ai().user(user).agents[agentId].status, QStringLiteral("active"));
        QVERIFY(click(QStringLiteral("btn_ai_confirm_revoke")));
        QTRY_VERIFY_WITH_TIMEOUT(server.ai().user(user).agents[agentId].status != QLatin1String("active"),
                                 pageTimeoutMs);
        // A revoked agent is expected to stay in the list as inactive, so an empty list does not
        // pass.
        QTRY_VERIFY_WITH_TIMEOUT(agentsPage() && !agentsPage()->agents().isEmpty()
                                     && !agentsPage()->agents().first().isActive(),
                                 pageTimeoutMs);
    }
};

// The starting side: runs the walk in a child process once per language and reports its failure
// text as its own.
class AiAgentsWalkX11Test : public X11RunStarter
{
    Q_OBJECT

private slots:
    void agentWalk_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en_US");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
    }
    void agentWalk()
    {
        QFETCH(QString, language);
        // A new folder for each language, removed when the function returns, so no account, agent
        // or setting carries over.
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString pamFolder = profile.path() + QStringLiteral("/pam");
        // Made before the child starts, since opening the service file for writing creates the
        // file but not its folder.
        QDir().mkpath(pamFolder);
        QProcessEnvironment extra;
        extra.insert(QString::fromLatin1(pamFolderVariable), pamFolder);
        // The phase is the name of the slot in AiAgentsWalkRuns, so renaming one means renaming
        // the other. An empty answer means success.
        const QString failure =
            X11AppRun::runPhases(phaseVariable, {QStringLiteral("agentWalk")}, profile.path(), display, language, extra);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

// One program serves as both starter and child, so exec() is given both classes and the variable's
// name.
int main(int argc, char** argv)
{
    return X11AppRun::exec<AiAgentsWalkRuns, AiAgentsWalkX11Test>(phaseVariable, argc, argv);
}

#include "ai_agents_walk_x11_test.moc"
