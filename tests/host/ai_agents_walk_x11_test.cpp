// A signed-in user hands credentials to an AI agent from the window, on the real app under X
// with the X server's pointer and keys (xdotool):
// the agents page binds an agent (the token read back from the X clipboard with the
// password-manager hint, the host's device channel wired as main() wires it), the banner shows
// the agent's request on the home, the consent sheet approves it after the password prompt
// (PAM reading a test service) and the agent, a separate program written from the grant's
// documentation, opens the grant with its one-time key and finds the account, the password
// and the code oathtool gives; later requests are rejected and blocked, the block is lifted,
// the service is paused and started again and the agent revoked. Each language runs in its
// own process with a fresh profile. Without QD_TEST_X11_DISPLAY every test skips.
#include "app/quendrel_totp_app.h"
#include "core/localization/app_localizations.h"
#include "core/services/app_lock/pam_local_auth.h"
#include "core/services/app_lock/security_service.h"
#include "features/ai_auth/ai_agents_screen.h"
#include "features/ai_auth/ai_consent_sheet.h"
#include "features/ai_auth/ai_pending_banner.h"
#include "features/session/session_controller.h"
#include "support/auto_type_target.h"
#include "support/fake_server.h"
#include "support/oathtool_code.h"
#include "support/task_waiter.h"
#include "support/test_pam_service.h"
#include "support/test_record_builder.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "support/x11_host_wiring.h"
#include "widgets/app_navigator.h"
#include "widgets/app_button.h"
#include "widgets/app_toast.h"
#include "widgets/button_busy_spinner.h"
#include "widgets/inline_message.h"
#include "widgets/plain_label.h"
#include "widgets/secret_line_edit.h"
#include "widgets/status_pill.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFloat16>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <utility>

using Page = QuendrelTotpApp::Page;

namespace {
constexpr const char* phaseVariable = "QD_AI_AGENTS_WALK_PHASE";
constexpr const char* pamFolderVariable = "QD_TEST_PAM_FOLDER";
constexpr int pageTimeoutMs = 20000;
const QString pamService = QStringLiteral("qd-ai-walk-test");
const QString githubSecret = QStringLiteral("JBSWY3DPEHPK3PXP");

void setPamModule(const char* module)
{
    writeTestPamService(pamService, module);
}

// The agent's side: tests/core/services/ai_auth/grant_agent.py with `arguments`; its standard
// output, or none when it failed.
std::optional<QByteArray> runAgent(const QStringList& arguments)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QString script =
        qEnvironmentVariable("QD_TEST_SOURCE_DIR") + QStringLiteral("/tests/core/services/ai_auth/grant_agent.py");
    if (python.isEmpty() || !QFile::exists(script))
        return std::nullopt;
    QProcess process;
    process.start(python, QStringList{script} + arguments);
    // The app keeps answering the X server meanwhile.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << process.readAllStandardError();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}
} // namespace

class AiAgentsWalkRuns : public QObject
{
    Q_OBJECT

    FakeServer server;
    std::unique_ptr<X11HostWiring> host;
    QPointer<QuendrelTotpApp> app;
    QTemporaryDir agentFolder;
    // The agent's one-time key pairs, one per request: {"private" (hex), "public" (Base64)}.
    QJsonArray agentKeys;
    int keysUsed = 0;

    static bool xdotool(const QStringList& arguments)
    {
        const bool done = AutoTypeTarget::xdotool(arguments);
        QTest::qWait(120);
        return done;
    }
    // A click of the X server's pointer in the middle of the shown widget of that name, as a
    // user's: on the widget where it stays once its page is laid out, and only once the pointer
    // is over it. A page lays new cards out in more than one pass (a wrapped text's height
    // follows its width, and Chinese wraps elsewhere than English): a position read after the
    // first pass sent the press to the row above.
    bool click(const QString& name)
    {
        // A page that redraws meanwhile replaces the widget: the one of that name then is found
        // again.
        for (int tries = 0; tries < 5; ++tries) {
            const QPointer<QWidget> widget = X11AppRun::shownWidget(app, name, pageTimeoutMs);
            QPoint at;
            const bool settled = QTest::qWaitFor(
                [&] {
                    if (!widget)
                        return true;
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                    const QPoint now = widget->mapToGlobal(widget->rect().center());
                    return std::exchange(at, now) == now;
                },
                pageTimeoutMs);
            if (!settled)
                return false;
            if (!widget)
                continue;
            if (!xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}))
                return false;
            // Moved or replaced after the reading: read it once more.
            if (QTest::qWaitFor([&] { return widget && widget->underMouse(); }, 2000))
                return xdotool({QStringLiteral("click"), QStringLiteral("1")});
        }
        return false;
    }
    // Types with the X server's keys into the field of that name, clicked first.
    void typeInto(const QString& name, const QString& text)
    {
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, pageTimeoutMs);
        auto* field = X11AppRun::shownWidget<QLineEdit>(app, name, pageTimeoutMs);
        QVERIFY(field);
        QVERIFY(click(name));
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), pageTimeoutMs);
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text}));
        QTRY_COMPARE_WITH_TIMEOUT(field->text(), text, pageTimeoutMs);
    }
    // The password prompt takes the keys at once: the password, then Return.
    void typeIntoPrompt(const QString& password)
    {
        auto* field = X11AppRun::shownWidget<SecretLineEdit>(app, QStringLiteral("password_prompt_field"), pageTimeoutMs);
        QVERIFY(field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), pageTimeoutMs);
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), password}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    }
    // While its server call runs, the button of that name shows the busy text beside a turning
    // spinner; `path` is held that long so the picture can be taken.
    void checkBusy(const QString& name, const QString& busyText, const QString& shot)
    {
        AppButton* button = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((button = app->findChild<AppButton*>(name)) && button->isVisible()
                                     && button->label() == busyText,
                                 pageTimeoutMs);
        auto* spinner = button->findChild<ButtonBusySpinner*>();
        QVERIFY(spinner && spinner->isBusy() && spinner->isVisible());
        checkTexts(shot);
    }
    SessionController* session() const { return app->session() ? app->session()->sessionController() : nullptr; }
    AiAgentsScreen* agentsPage() const { return X11AppRun::shownWidget<AiAgentsScreen>(app, "ai_agents_screen", pageTimeoutMs); }
    void checkTexts(const QString& name)
    {
        for (const QSize size : {QSize(440, 760), QSize(960, 680)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            QTest::qWait(300);
            const QStringList faults = TextChecker::faults(app);
            const QString shot = name + QLatin1Char('_') + QLocale().name() + QLatin1Char('_')
                + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
            QVERIFY2(faults.isEmpty(), qPrintable(shot + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
            X11AppRun::screenImage(app, shot);
        }
    }
    // The agent asks with a fresh key pair of its own; answers the request id and the
    // private key (hex) that opens its grant.
    QPair<QString, QString> raise(qint64 user, qint64 agent)
    {
        if (keysUsed >= agentKeys.size())
            return {};
        const QJsonObject key = agentKeys[keysUsed++].toObject();
        FakeAiAuthServer::RequestSpec spec;
        spec.targetDomain = QStringLiteral("github.com");
        spec.scopes = {QStringLiteral("account"), QStringLiteral("password"), QStringLiteral("totp_code")};
        spec.ephemeralPubKey = key[QStringLiteral("public")].toString();
        return {server.ai().raiseRequest(user, agent, spec).value_or(QString()), key[QStringLiteral("private")].toString()};
    }
    // What the agent reads from `bundle` with its private key; empty when it could not open it.
    QJsonObject openGrant(const QString& privateHex, const QString& bundle)
    {
        QFile grant(agentFolder.filePath(QStringLiteral("grant.json")));
        if (!grant.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        grant.write(QJsonDocument(QJsonObject{{QStringLiteral("private"), privateHex}, {QStringLiteral("bundle"), bundle}})
                        .toJson(QJsonDocument::Compact));
        grant.close();
        const std::optional<QByteArray> payload = runAgent({QStringLiteral("read"), grant.fileName()});
        return payload ? QJsonDocument::fromJson(*payload).object() : QJsonObject();
    }

private slots:
    void cleanup()
    {
        delete app;
        host.reset();
    }

    void agentWalk()
    {
        setPamModule("pam_permit.so");
        useTestPamService(pamService);
        // The agent's one-time keys, made by the agent program as an agent makes them.
        QVERIFY(agentFolder.isValid());
        const QString keysPath = agentFolder.filePath(QStringLiteral("keys.json"));
        QVERIFY2(runAgent({QStringLiteral("keygen"), QStringLiteral("3"), keysPath}), "grant_agent.py keygen failed");
        QFile keysFile(keysPath);
        QVERIFY(keysFile.open(QIODevice::ReadOnly));
        agentKeys = QJsonDocument::fromJson(keysFile.readAll()).array();
        QCOMPARE(agentKeys.size(), 3);

        host = std::make_unique<X11HostWiring>();
        QVERIFY(server.start());
        app = X11AppRun::createApp(server);
        QVERIFY(app);
        host->setWindow(app);
        app->resize(960, 680);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app, pageTimeoutMs));
        QVERIFY(click(QStringLiteral("btn_agree_privacy")));
        QVERIFY(click(QStringLiteral("btn_continue_offline")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        const qint64 user = server.state().addUser(QStringLiteral("walker"), QStringLiteral("walk-pass-1"));
        waitForTask(session()->login(QStringLiteral("walker"), QStringLiteral("walk-pass-1")));
        QTRY_VERIFY_WITH_TIMEOUT(session()->user().has_value(), pageTimeoutMs);
        waitForTask(session()->saveRecord(TestRecordBuilder(0, QStringLiteral("walker@example.com"))
                                              .issuer(QStringLiteral("GitHub"))
                                              .password(QStringLiteral("gh-pass"))
                                              .secret(githubSecret)));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->activeRecords().isEmpty(), pageTimeoutMs);
        const qint64 recordId = session()->activeRecords().first().id();

        // 1. The agents page binds an agent; the token is read back from the X clipboard, marked
        // for password managers as a secret.
        QVERIFY(click(QStringLiteral("btn_home_settings")));
        QVERIFY(click(QStringLiteral("settings_ai_agents_tile")));
        QVERIFY(agentsPage());
        QTRY_VERIFY_WITH_TIMEOUT(!agentsPage()->isLoading(), pageTimeoutMs);
        checkTexts(QStringLiteral("ai_walk_agents_off"));
        // The start call held a while: "Starting..." beside the spinner.
        server.addFault("POST", QStringLiteral("/api/ai-auth/settings/freeze"), {.delayMs = 5000, .times = 1});
        QVERIFY(click(QStringLiteral("btn_start_ai_auth_service")));
        checkBusy(QStringLiteral("btn_start_ai_auth_service"), AppLocalizations::of(app).aiBtnStarting(),
                  QStringLiteral("ai_walk_starting"));
        QVERIFY(click(QStringLiteral("btn_bind_ai_agent_primary")));
        typeInto(QStringLiteral("ai_bind_name_field"), QStringLiteral("Cursor"));
        AppToast::hide();
        checkTexts(QStringLiteral("ai_walk_bind_dialog"));
        QVERIFY(click(QStringLiteral("btn_ai_generate_token")));
        auto* token = X11AppRun::shownWidget<PlainLabel>(app, QStringLiteral("ai_agent_token_text"), pageTimeoutMs);
        QVERIFY(token);
        const QString tokenText = token->text();
        QVERIFY(!tokenText.isEmpty());
        checkTexts(QStringLiteral("ai_walk_token_dialog"));
        QVERIFY(click(QStringLiteral("btn_ai_copy_token")));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(X11AppRun::clipboardText()), tokenText, pageTimeoutMs);
        QVERIFY(X11AppRun::clipboardText(QStringLiteral("TARGETS")).contains("x-kde-passwordManagerHint"));
        QCOMPARE(X11AppRun::clipboardText(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        QVERIFY(click(QStringLiteral("btn_ai_token_done")));
        QTRY_COMPARE_WITH_TIMEOUT(agentsPage()->agents().size(), 1, pageTimeoutMs);
        const qint64 agentId = agentsPage()->agents().first().id;
        AppToast::hide();
        checkTexts(QStringLiteral("ai_walk_agents_running"));
        app->navigator()->popToRoot();

        // 2. The agent asks: the banner shows on the home within 2 s, a click opens the sheet
        // with the GitHub record chosen.
        const QPair<QString, QString> firstRequest = raise(user, agentId);
        const QString first = firstRequest.first;
        const QString firstKey = firstRequest.second;
        QVERIFY(!first.isEmpty());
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

        // 3. Approve. A refused password keeps the prompt up, and giving up there leaves the
        // sheet open with the failure shown: nothing reached the server.
        setPamModule("pam_deny.so");
        QVERIFY(click(QStringLiteral("ai_verify_and_approve_btn")));
        typeIntoPrompt(QStringLiteral("wrong password"));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("password_prompt_error"), pageTimeoutMs));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        auto* consentError = X11AppRun::shownWidget<InlineMessage>(app, QStringLiteral("ai_consent_error"), pageTimeoutMs);
        QVERIFY(consentError);
        QCOMPARE(consentError->text(), AppLocalizations::of(app).aiConsentAuthFailed());
        QVERIFY(!server.ai().decisionOf(user, first)->decision.has_value());
        QVERIFY(app->findChild<AiConsentSheet*>(QStringLiteral("ai_consent_sheet")));
        checkTexts(QStringLiteral("ai_walk_consent_refused"));
        // The right password (PAM permits): the grant goes to the server.
        setPamModule("pam_permit.so");
        server.addFault("POST", QStringLiteral("/api/ai-auth/requests/%1/decision").arg(first),
                        {.delayMs = 5000, .times = 1});
        QVERIFY(click(QStringLiteral("ai_verify_and_approve_btn")));
        typeIntoPrompt(QStringLiteral("right password"));
        checkBusy(QStringLiteral("ai_verify_and_approve_btn"), AppLocalizations::of(app).aiConsentApproving(),
                  QStringLiteral("ai_walk_approving"));
        QTRY_VERIFY_WITH_TIMEOUT(server.ai().decisionOf(user, first)->decision.has_value(), pageTimeoutMs);
        const auto approved = *server.ai().decisionOf(user, first);
        QCOMPARE(*approved.decision, QStringLiteral("APPROVE"));
        QVERIFY(approved.encryptedGrantBundle && !approved.encryptedGrantBundle->isEmpty());
        QCOMPARE(approved.selectedRecordId, std::optional<qint64>(recordId));
        // The agent opens the grant with its private key: the account, the password and the
        // code of the secret at the moment the grant was sealed; the secret itself is not there.
        const QJsonObject grant = openGrant(firstKey, *approved.encryptedGrantBundle);
        QVERIFY2(!grant.isEmpty(), "the agent could not open the grant");
        QCOMPARE(grant[QStringLiteral("issuer")].toString(), QStringLiteral("GitHub"));
        QCOMPARE(grant[QStringLiteral("account")].toString(), QStringLiteral("walker@example.com"));
        QCOMPARE(grant[QStringLiteral("password")].toString(), QStringLiteral("gh-pass"));
        const QDateTime issuedAt = QDateTime::fromString(grant[QStringLiteral("issuedAt")].toString(), Qt::ISODateWithMs);
        QVERIFY2(issuedAt.isValid(), qPrintable(grant[QStringLiteral("issuedAt")].toString()));
        const qint64 sealedAt = issuedAt.toSecsSinceEpoch();
        QVERIFY(qAbs(sealedAt - QDateTime::currentSecsSinceEpoch()) < 120);
        const QString expectedCode = oathtoolCode(githubSecret, sealedAt);
        QCOMPARE(expectedCode.size(), 6);
        QCOMPARE(grant[QStringLiteral("totp_code")].toString(), expectedCode);
        QCOMPARE(grant[QStringLiteral("totp_valid_for_seconds")].toInt(), int(30 - sealedAt % 30));
        QVERIFY(!QJsonDocument(grant).toJson().contains(githubSecret.toLatin1()));
        QTRY_VERIFY_WITH_TIMEOUT(!X11AppRun::shownWidget(app, QStringLiteral("ai_pending_banner_card"), 100),
                                 pageTimeoutMs);

        // 4. A second request rejected, a third blocked; two waiting show the count.
        const QString second = raise(user, agentId).first;
        const QString third = raise(user, agentId).first;
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("ai_pending_banner_card"), pageTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<QLabel*>(QStringLiteral("ai_pending_banner_title"))->text().contains(
                                     QStringLiteral("2")),
                                 pageTimeoutMs);
        checkTexts(QStringLiteral("ai_walk_banner_several"));
        QVERIFY(click(QStringLiteral("ai_pending_banner_card")));
        QVERIFY(click(QStringLiteral("ai_reject_btn")));
        // The banner takes taps again once its follow-up refresh is done.
        QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<AiPendingBanner*>()->isBusy(), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(server.ai().decisionOf(user, second)->decision.has_value()
                                     || server.ai().decisionOf(user, third)->decision.has_value(),
                                 pageTimeoutMs);
        QVERIFY(click(QStringLiteral("ai_pending_banner_card")));
        QVERIFY(click(QStringLiteral("ai_reject_and_block_btn")));
        QTRY_VERIFY_WITH_TIMEOUT(server.ai().decisionOf(user, second)->decision.has_value()
                                     && server.ai().decisionOf(user, third)->decision.has_value(),
                                 pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(server.ai().user(user).agents[agentId].blockedDomains,
                                  QStringList{QStringLiteral("github.com")}, pageTimeoutMs);

        // ... and unblocked from the agents page.
        QVERIFY(click(QStringLiteral("btn_home_settings")));
        QVERIFY(click(QStringLiteral("settings_ai_agents_tile")));
        QTRY_VERIFY_WITH_TIMEOUT(agentsPage() && !agentsPage()->isLoading(), pageTimeoutMs);
        QVERIFY(click(QStringLiteral("btn_unblock_ai_domain")));
        QTRY_VERIFY_WITH_TIMEOUT(server.ai().user(user).agents[agentId].blockedDomains.isEmpty(), pageTimeoutMs);

        // 5. Pause and start again; revoke asks first. The page redraws when the server's change
        // (the unblock's, then the pause's) arrives, also between a press and its release.
        QVERIFY(click(QStringLiteral("btn_stop_ai_auth_service")));
        QTRY_VERIFY_WITH_TIMEOUT(server.ai().user(user).frozen, pageTimeoutMs);
        AppToast::hide();
        checkTexts(QStringLiteral("ai_walk_agents_paused"));
        QVERIFY(click(QStringLiteral("btn_start_ai_auth_service")));
        QTRY_VERIFY_WITH_TIMEOUT(!server.ai().user(user).frozen, pageTimeoutMs);
        QVERIFY(click(QStringLiteral("btn_revoke_ai_agent")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("ai_revoke_dialog"), pageTimeoutMs));
        checkTexts(QStringLiteral("ai_walk_revoke_dialog"));
        QCOMPARE(server.ai().user(user).agents[agentId].status, QStringLiteral("active"));
        QVERIFY(click(QStringLiteral("btn_ai_confirm_revoke")));
        QTRY_VERIFY_WITH_TIMEOUT(server.ai().user(user).agents[agentId].status != QLatin1String("active"),
                                 pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(agentsPage() && !agentsPage()->agents().isEmpty()
                                     && !agentsPage()->agents().first().isActive(),
                                 pageTimeoutMs);
        // The card says so and offers no revoke any more.
        QTRY_VERIFY_WITH_TIMEOUT(X11AppRun::shownWidget<StatusPill>(app, QStringLiteral("ai_agent_status"), 100)
                                     && X11AppRun::shownWidget<StatusPill>(app, QStringLiteral("ai_agent_status"), 100)->text()
                                            == AppLocalizations::of(app).aiAgentStatusRevoked(),
                                 pageTimeoutMs);
        QVERIFY(!X11AppRun::shownWidget(app, QStringLiteral("btn_revoke_ai_agent"), 500));
        AppToast::hide();
        checkTexts(QStringLiteral("ai_walk_agents_revoked"));
    }
};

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
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString pamFolder = profile.path() + QStringLiteral("/pam");
        QDir().mkpath(pamFolder);
        QProcessEnvironment extra;
        extra.insert(QString::fromLatin1(pamFolderVariable), pamFolder);
        const QString failure =
            X11AppRun::runPhases(phaseVariable, {QStringLiteral("agentWalk")}, profile.path(), display, language, extra);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<AiAgentsWalkRuns, AiAgentsWalkX11Test>(phaseVariable, argc, argv);
}

#include "ai_agents_walk_x11_test.moc"
