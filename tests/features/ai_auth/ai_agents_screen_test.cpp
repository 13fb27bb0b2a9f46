/*
 * Tests the AI agents page against a fake server that also plays the listener for live changes. A
 * test fills the fake's lists, opens the page through show, waits until loading ends and then
 * works the page through its named buttons; later changes to the fake reach the page by a reload,
 * a published list or a metadata signal. Two tests check the colour and state rules without a
 * page. The others cover starting and freezing the service, redraws under a held mouse button,
 * reload counts, failures, the bind and revoke dialogs, and the page's looks in both languages.
 * holdCalls and release keep a server call open so that the state in between can be seen.
 */
#include "core/localization/app_localizations.h"
#include "features/ai_auth/ai_agents_screen.h"
#include "features/ai_auth/ai_mini_tag.h"
#include "features/ai_auth/ai_service_look.h"
#include "features/ai_auth/ai_status_meta.h"
#include "support/event_loop_drain.h"
#include "support/fake_ai_auth_operations.h"
#include "support/fake_clipboard.h"
#include "support/screen_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_device_services.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/button_busy_spinner.h"
#include "widgets/choice_chip.h"
#include "widgets/elided_lines_label.h"
#include "widgets/overlay_layer.h"
#include "widgets/plain_label.h"
#include "widgets/status_pill.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

namespace {

// The default status is "active": one such agent in the fake's list is enough for the page to show
// the service as running, as long as the fake is not frozen.
AiAgentInfo agent(qint64 id, const QString& name, const QString& status = QStringLiteral("active"))
{
    AiAgentInfo a;
    a.id = id;
    a.agentName = name;
    a.tokenPrefix = QStringLiteral("qdag_12ab");
    a.allowedScopes = {QStringLiteral("account"), QStringLiteral("password")};
    a.status = status;
    return a;
}

// Requests differ by id and status alone; tests that need other scopes or a long reason overwrite
// them afterwards.
AiAuthRequestInfo entry(const QString& id, const QString& status)
{
    AiAuthRequestInfo r;
    r.id = id;
    r.agentName = QStringLiteral("Cursor");
    r.targetDomain = QStringLiteral("github.com");
    r.requestedScopes = {QStringLiteral("account"), QStringLiteral("totp_code")};
    r.reason = QStringLiteral("Deploy the release");
    r.status = status;
    return r;
}

} // namespace

// The agents page over a fake server and listener.
class AiAgentsScreenTest : public QObject
{
    Q_OBJECT

    struct Shown
    {
        // Owns the window, and so the page inside it: when a Shown goes out of scope, page no
        // longer points to anything.
        std::unique_ptr<ScreenTestFixture> screen;
        FakeAiAuthOperations* api;
        AiAgentsScreen* page;
    };

    // Whether the pill paints its text in one colour under the light and the dark palette.
    static bool sameInBothThemes(const Shown& s, StatusPill* pill)
    {
        // A pill that was not found counts as a failure, so callers can pass a search result
        // straight in.
        if (!pill)
            return false;
        // The palette is set on the host and passes down to the label, where it is read. It ends
        // on light, so pictures taken later have the same theme as before.
        s.screen->host()->setPalette(AppColors::lightPalette());
        const QColor light = pill->label()->palette().color(QPalette::WindowText);
        s.screen->host()->setPalette(AppColors::darkPalette());
        const QColor dark = pill->label()->palette().color(QPalette::WindowText);
        s.screen->host()->setPalette(AppColors::lightPalette());
        // QVERIFY would print just the expression that failed, so the two colours are written out
        // here.
        if (light != dark)
            qWarning("%s: %s light, %s dark", qPrintable(pill->text()), qPrintable(light.name()),
                     qPrintable(dark.name()));
        return light == dark;
    }

    // The share of a colour in a card's left border: the card drawn over its own fill, so the
    // pixel mixes only the fill and the border's colour.
    static double borderShare(QWidget* card, AppColorRole role)
    {
        // Both colours are taken for the theme the card has at this moment, so the same call works
        // in light and in dark.
        const bool dark = AppColors::isDark(card->palette());
        const QColor under = AppColors::color(AppColorRole::Card, dark);
        const QColor over = AppColors::color(role, dark);
        QImage image(card->size(), QImage::Format_ARGB32);
        image.fill(under);
        // DrawChildren without DrawWindowBackground keeps the card from painting its window
        // background over the fill, so what the border lets through is the known colour.
        card->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The leftmost pixel at half height lies on the straight part of the border, away from the
        // corners.
        const QColor pixel = image.pixelColor(0, card->height() / 2);
        // Read off the channel where the two colours differ most.
        double best = 0;
        // A mix is fill + share * (border - fill), solved here for the share. With a fill of 1.0,
        // a border colour of 0.2 and a pixel of 0.64 it is -0.36 / -0.8 = 0.45.
        double share = 0;
        for (const auto& [a, b, p] : {std::tuple{under.redF(), over.redF(), pixel.redF()},
                                      std::tuple{under.greenF(), over.greenF(), pixel.greenF()},
                                      std::tuple{under.blueF(), over.blueF(), pixel.blueF()}}) {
            // A wide difference keeps the rounding to 8 bits small in the result. Channels where
            // both colours are equal never pass this test, so there is no division by zero, and
            // two equal colours give 0.
            if (qAbs(b - a) > best) {
                best = qAbs(b - a);
                share = (p - a) / (b - a);
            }
        }
        return share;
    }

    // What the first load should find has to be in the fake before this call. The page is returned
    // while it may still be loading, so callers wait for isLoading to turn false.
    Shown show(FakeAiAuthOperations* api, const char* language = "en", QSize size = QSize(960, 680),
               TestDeviceServices devices = {})
    {
        Shown s;
        s.screen = std::make_unique<ScreenTestFixture>(size, QString::fromLatin1(language));
        s.api = api;
        s.page = new AiAgentsScreen(api, devices.services(), {}, false, {});
        s.screen->host()->setContent(s.page);
        return s;
    }

private slots:
    // The case of the status does not matter, as "consumed", "Rejected" and "APPROVED" show. An
    // unknown status is labelled "Pending" but keeps the grey of a request that is over, not the
    // accent colour of a real pending one.
    void statusColours_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<AppColorRole>("color");
        QTest::addColumn<QString>("label");
        QTest::newRow("consumed, lower case") << "consumed" << AppColorRole::Success << "Approved & Consumed";
        QTest::newRow("approved") << "APPROVED" << AppColorRole::Success << "Approved";
        QTest::newRow("rejected") << "Rejected" << AppColorRole::Error << "Rejected";
        QTest::newRow("expired") << "EXPIRED" << AppColorRole::StatusOff << "Expired";
        QTest::newRow("pending, lower case") << "pending" << AppColorRole::Accent << "Pending";
        QTest::newRow("unknown") << "ARCHIVED" << AppColorRole::StatusOff << "Pending";
    }
    void statusColours()
    {
        QFETCH(QString, status);
        QFETCH(AppColorRole, color);
        QFETCH(QString, label);
        const AiStatusMeta meta = AiStatusMeta::of(status, AppLocalizations(QStringLiteral("en")));
        QCOMPARE(meta.color, color);
        QCOMPARE(meta.label, label);
        // The roles hold the status colours in both themes; grey follows the theme.
        QCOMPARE(AppColors::color(AppColorRole::Success, true).rgb(), QColor(0x10, 0xB9, 0x81).rgb());
        // The colours are compared through rgb(), which leaves the alpha out.
        QCOMPARE(AppColors::color(AppColorRole::Warning, false).rgb(), QColor(0xF5, 0x9E, 0x0B).rgb());
        QCOMPARE(AppColors::color(AppColorRole::Error, false).rgb(), QColor(0xEF, 0x44, 0x44).rgb());
        QCOMPARE(AppColors::color(AppColorRole::Accent, true).rgb(), QColor(0xEE, 0x6C, 0x38).rgb());
        QCOMPARE(AppColors::color(AppColorRole::StatusOff, false).rgb(), QColor(0x64, 0x74, 0x8B).rgb());
        QCOMPARE(AppColors::color(AppColorRole::StatusOff, true).rgb(), QColor(0x94, 0xA3, 0xB8).rgb());
    }

    // Frozen beats everything else: with agents it is paused, without any it is plain off. When
    // the service is not frozen it runs if an agent is active or if it was started without agents;
    // two agents of which none is active still make it off, not paused.
    void runningState_data()
    {
        QTest::addColumn<bool>("frozen");
        QTest::addColumn<bool>("hasActive");
        QTest::addColumn<bool>("startedWithoutAgents");
        QTest::addColumn<int>("agentCount");
        QTest::addColumn<bool>("running");
        QTest::addColumn<AiServicePresentation>("presentation");
        using P = AiServicePresentation;
        QTest::newRow("active agent") << false << true << false << 1 << true << P::running;
        QTest::newRow("frozen with active agents") << true << true << true << 2 << false << P::paused;
        QTest::newRow("frozen without agents is off") << true << false << false << 0 << false << P::off;
        QTest::newRow("not frozen, none active") << false << false << false << 2 << false << P::off;
        QTest::newRow("started without agents") << false << false << true << 0 << true << P::running;
    }
    void runningState()
    {
        QFETCH(bool, frozen);
        QFETCH(bool, hasActive);
        QFETCH(bool, startedWithoutAgents);
        QFETCH(int, agentCount);
        QFETCH(bool, running);
        QFETCH(AiServicePresentation, presentation);
        QCOMPARE(AiServiceLook::isServiceRunning(frozen, hasActive, startedWithoutAgents), running);
        // The presentation is worked out from the running column, which the line above has just
        // shown to equal the computed value.
        QCOMPARE(AiServiceLook::of(running, frozen, agentCount).presentation, presentation);
        // An active agent turns from green to the warning colour when the service is not running,
        // while a revoked one stays grey either way.
        QCOMPARE(AiServiceLook::agentColor(QStringLiteral("active"), running),
                 running ? AppColorRole::Success : AppColorRole::Warning);
        QCOMPARE(AiServiceLook::agentColor(QStringLiteral("revoked"), running), AppColorRole::StatusGrey);
    }

    // Starting without agents keeps the service shown as running through later loads; a
    // server that freezes it clears that.
    void startWithoutAgentsThenFreeze()
    {
        // No agents and not frozen: the page opens as off and offers the start button.
        auto* api = new FakeAiAuthOperations;
        Shown s = show(api);
        QTRY_VERIFY(!s.page->isLoading());
        QVERIFY(!s.page->isServiceRunning());
        QVERIFY(s.screen->findByName<AppButton>("btn_start_ai_auth_service"));
        // Set before the click, so that the call stays open and the "Starting..." state lasts long
        // enough to be checked.
        api->holdCalls = true;
        s.screen->findByName<AppButton>("btn_start_ai_auth_service")->click();
        // While the call runs the start button turns the shared spinner beside "Starting...",
        // where its icon was.
        QTRY_VERIFY(!s.screen->findByName<AppButton>("btn_start_ai_auth_service")->isEnabled());
        // Looks up the button and the spinner afresh at each try, so a redraw between two tries
        // leaves no stale pointer. The spinner's centre must lie within the button's icon area.
        const auto spinning = [&s] {
            auto* start = s.screen->findByName<AppButton>("btn_start_ai_auth_service");
            auto* spinner = start ? start->findChild<ButtonBusySpinner*>() : nullptr;
            return spinner && spinner->isBusy() && spinner->isVisible()
                && start->label() == QStringLiteral("Starting...")
                && start->iconRect().contains(QRectF(spinner->geometry()).center());
        };
        QTRY_VERIFY(spinning());
        // Switched off before the release, so that calls made afterwards go through.
        api->holdCalls = false;
        api->release();
        QTRY_VERIFY(s.page->isServiceRunning());
        // Starting is a single write of frozen = false.
        QCOMPARE(api->frozenWrites, QList<bool>{false});
        QVERIFY(s.page->startedWithoutAgents());
        // A silent load, and there is still no agent, so the flag for starting without agents is
        // the one thing that keeps the service running here.
        waitForTask(s.page->loadAll(true));
        QVERIFY(s.page->isServiceRunning());
        api->frozen = true;
        waitForTask(s.page->loadAll(true));
        QVERIFY(!s.page->isServiceRunning());
        QVERIFY(!s.page->startedWithoutAgents());

        // A server that refuses to unfreeze: still off.
        api->frozenAnswer = true;
        // The page asks for running, but the answer says frozen, and the page must go by the
        // answer.
        waitForTask(s.page->setServiceEnabled(true));
        QVERIFY(!s.page->isServiceRunning());
    }

    // The server's change redraws the page: one that comes between a press on a card and its
    // release waits for the release, so the click lands; a keyboard user's focus goes on to the
    // same control of the new cards.
    void aRedrawKeepsTheClickAndTheFocus()
    {
        auto* api = new FakeAiAuthOperations;
        // One active agent makes the service run, which brings up the card with the stop button.
        api->agents = {agent(7, QStringLiteral("Cursor"))};
        Shown s = show(api);
        api->setParent(s.screen->host());
        // Qt reports a focus widget only in an active window, and the second half of this test
        // depends on it.
        s.screen->host()->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.screen->host()->window()));
        QTRY_VERIFY(!s.page->isLoading());
        QTRY_VERIFY(s.page->isServiceRunning());
        // A QPointer turns null when its widget is deleted, which is how the test notices that the
        // cards were rebuilt.
        QPointer<AppButton> stop = s.screen->findByName<AppButton>("btn_stop_ai_auth_service");
        QVERIFY(stop);
        // Laid out: the press lands on the button as it shows.
        QTRY_VERIFY(!stop->visibleRegion().isEmpty() && stop->width() < s.page->width() / 2);
        const QPoint middle = stop->rect().center();
        QTest::mousePress(stop, Qt::LeftButton, {}, middle);
        // The button must really be held down here, or the redraw would have nothing to wait for.
        QVERIFY(stop->isDown());
        UnifiedAiChangedEvent event;
        event.op = QStringLiteral("agent_changed");
        emit api->metadataChanged(event);
        // The first load came with the page and the second comes from the signal: the data is
        // fetched at once, and just the redraw is held back.
        QTRY_COMPARE(api->loads(), 2);
        // Gives a redraw that did not wait the chance to happen before the button is checked.
        EventLoopDrain::run();
        QVERIFY2(stop && stop->isVisible(), "the card under the held button stays until the release");
        QTest::mouseRelease(stop, Qt::LeftButton, {}, middle);
        // One write of frozen = true shows that the press and the release made one click on the
        // same button.
        QTRY_COMPARE(api->frozenWrites, QList<bool>{true});
        QTRY_VERIFY(!s.page->isServiceRunning());
        // The held redraw came after the release: the page shows the server as it is now.
        QTRY_VERIFY(s.screen->findByName<AppButton>("btn_start_ai_auth_service"));

        // The keyboard's focus on a card's control through a redraw.
        QPointer<AppButton> start = s.screen->findByName<AppButton>("btn_start_ai_auth_service");
        // The tab reason marks the focus as coming from the keyboard, the case in which it has to
        // be carried over.
        start->setFocus(Qt::TabFocusReason);
        emit api->metadataChanged(event);
        QTRY_COMPARE(api->loads(), 3);
        // Waits until the old button is gone; without this the name check below could be met by
        // the old button, which still had the focus.
        QTRY_VERIFY(!start);
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("btn_start_ai_auth_service"));
    }

    // A request decided elsewhere triggers exactly one silent reload; a new one alone none.
    void decidedRequestReloadsOnce()
    {
        auto* api = new FakeAiAuthOperations;
        api->pendingList = {entry("r1", "PENDING"), entry("r2", "PENDING")};
        Shown s = show(api);
        api->setParent(s.screen->host()); // outlives the page
        QTRY_VERIFY(!s.page->isLoading());
        QCOMPARE(api->loads(), 1);
        // The page takes hold of the listener once, and gives it up once when it is deleted at the
        // end of this test.
        QCOMPARE(api->retains, 1);

        // r1 and r2 are still there and r3 is new, so nothing was decided: the page takes the list
        // as published and does not load.
        api->publish({entry("r3", "PENDING"), entry("r1", "PENDING"), entry("r2", "PENDING")});
        EventLoopDrain::run();
        QCOMPARE(api->loads(), 1);
        QCOMPARE(s.page->pending().size(), 3);

        // r1 is missing now, so it was decided elsewhere and the other lists are out of date; that
        // calls for a load.
        api->publish({entry("r3", "PENDING"), entry("r2", "PENDING")});
        QTRY_COMPARE(api->loads(), 2);
        // Lets a second load show itself, since the wait above ends as soon as the count reaches
        // 2.
        EventLoopDrain::run();
        QCOMPARE(api->loads(), 2);
        QVERIFY(!s.page->isLoading()); // silent: the lists stayed on screen

        // Metadata: agent and settings changes reload, others do not.
        UnifiedAiChangedEvent event;
        event.op = QStringLiteral("request_created");
        emit api->metadataChanged(event);
        event.op = QStringLiteral("agent_changed");
        emit api->metadataChanged(event);
        // Two signals, but one more load: from 2 to 3, for agent_changed.
        QTRY_COMPARE(api->loads(), 3);
        // Deleted by hand so that the release can be counted while the fake is still alive.
        delete s.page;
        QCOMPARE(api->releases, 1);
    }

    // A failed visible load shows the error with its text; a silent failure changes nothing.
    void loadFailure()
    {
        auto* api = new FakeAiAuthOperations;
        // Set before the page opens, so it is the first, visible load that fails.
        api->failWith = QStringLiteral("Server unavailable");
        Shown s = show(api);
        QTRY_VERIFY(s.page->errorText().has_value());
        QCOMPARE(*s.page->errorText(), QStringLiteral("Server unavailable"));
        QCOMPARE(s.screen->findByName<PlainLabel>("ai_agents_error_text")->text(), QStringLiteral("Server unavailable"));
        s.screen->checkLooks(QStringLiteral("ai_agents_error_en_960"), 3);
        api->failWith.reset();
        // With the failure cleared, a retry must remove the error as well as end the loading.
        s.screen->findByName<AppButton>("btn_ai_retry_load")->click();
        QTRY_VERIFY(!s.page->errorText() && !s.page->isLoading());
        // The server has an agent now, but the load that would bring it fails. The list staying
        // empty shows that the load did fail, and the missing error shows that it failed silently.
        api->agents = {agent(1, "Claude")};
        api->failWith = QStringLiteral("again");
        waitForTask(s.page->loadAll(true));
        QVERIFY(!s.page->errorText());
        QVERIFY(s.page->agents().isEmpty());
    }

    // Binding: at least one scope stays chosen, a reselected scope goes last, a blank name
    // does nothing; the token is shown once and copied through the sensitive clipboard.
    void bindShowsTheTokenOnce()
    {
        // Installed before the page is built, because its service is handed to the page, and
        // uninstalled at the end of the test.
        auto clipboard = FakeClipboard::install();
        auto* api = new FakeAiAuthOperations;
        api->agents = {agent(1, "Claude")};
        Shown s = show(api, "en", QSize(960, 680), {.clipboard = &clipboard->service()});
        QTRY_VERIFY(!s.page->isLoading());
        s.screen->findByName<AppButton>("btn_bind_ai_agent_primary")->click();
        QTRY_VERIFY(s.screen->findByName<QWidget>("ai_bind_dialog"));
        // The three scopes start out chosen. The clicks take away account and totp_code, and the
        // one on password is refused because it is the last left.
        for (const char* scope : {"account", "totp_code", "password"})
            s.screen->findByName<ChoiceChip>(QStringLiteral("ai_bind_scope_") + QString::fromLatin1(scope))->click();
        QVERIFY(s.screen->findByName<ChoiceChip>("ai_bind_scope_password")->isChecked()); // the last one stays
        // Chosen again, account goes behind password, which makes the order checked below
        // password, account.
        s.screen->findByName<ChoiceChip>("ai_bind_scope_account")->click();
        s.screen->findByName<AppButton>("btn_ai_generate_token")->click();
        QVERIFY(api->created.isEmpty()); // blank name
        // The blanks around the name are typed on purpose: the server must get "Cursor".
        s.screen->findByName<QLineEdit>("ai_bind_name_field")->setText(QStringLiteral("  Cursor  "));
        s.screen->findByName<AppButton>("btn_ai_generate_token")->click();
        QTRY_VERIFY(s.screen->findByName<QWidget>("ai_token_dialog"));
        QCOMPARE(api->created.size(), 1);
        QCOMPARE(api->created[0].first, QStringLiteral("Cursor"));
        QCOMPARE(api->created[0].second, (QStringList{"password", "account"}));
        const QString token = s.screen->findByName<PlainLabel>("ai_agent_token_text")->text();
        QCOMPARE(token, QStringLiteral("qdag_ab12_secret_token_1"));
        // The copied text is compared with the whole token shown in the dialog, not with a prefix.
        s.screen->findByName<AppButton>("btn_ai_copy_token")->click();
        QTRY_COMPARE(clipboard->text, std::optional<QString>(token));
        // Counted before the dialog closes, because closing it with this button must bring exactly
        // one further load, which fetches the new agent.
        const int loads = api->loads();
        s.screen->findByName<AppButton>("btn_ai_token_done")->click();
        QTRY_COMPARE(api->loads(), loads + 1);
        QTRY_VERIFY(!s.screen->findByName<QWidget>("ai_token_dialog"));
        FakeClipboard::uninstall();
    }

    // The request lists label scopes padded with blanks as the grant seals them.
    void paddedScopesReadAsSealed()
    {
        auto* api = new FakeAiAuthOperations;
        AiAuthRequestInfo padded = entry("p1", "PENDING");
        // One scope has its blank in front and the other behind, so trimming at one end would not
        // be enough.
        padded.requestedScopes = {QStringLiteral(" password"), QStringLiteral("notes ")};
        // The same request goes into both lists, since the pending card shows its scopes as tags
        // and the audit card as one line of text.
        api->pendingList = {padded};
        api->audit = {padded};
        Shown s = show(api);
        QTRY_VERIFY(!s.page->isLoading());
        QStringList tags;
        for (const AiMiniTag* tag :
             s.screen->findByName<QWidget>("ai_pending_requests_card")->findChildren<AiMiniTag*>())
            tags.append(tag->text());
        QCOMPARE(tags, (QStringList{"Password", "Notes"}));
        QStringList auditTexts;
        // The full text is read because the visible one may be cut. The card has other labels too,
        // so the expected line just has to be among them.
        for (const auto* label :
             s.screen->findByName<QWidget>("ai_audit_logs_card")->findChildren<ElidedLinesLabel*>())
            auditTexts.append(label->fullText());
        QVERIFY2(auditTexts.contains(QStringLiteral("Password, Notes · Deploy the release")),
                 qPrintable(auditTexts.join(QLatin1Char('|'))));
    }

    // Revoking asks first; only yes revokes; a revoked agent offers no revoke button.
    void revokeAsksFirst()
    {
        auto* api = new FakeAiAuthOperations;
        // One active and one revoked agent: a single revoke button must be found, the one for
        // agent 1.
        api->agents = {agent(1, "Claude"), agent(2, "Old", QStringLiteral("revoked"))};
        Shown s = show(api);
        QTRY_VERIFY(!s.page->isLoading());
        QCOMPARE(s.screen->host()->findChildren<AppButton*>("btn_revoke_ai_agent").size(), 1);
        s.screen->findByName<AppButton>("btn_revoke_ai_agent")->click();
        QTRY_VERIFY(s.screen->findByName<QWidget>("ai_revoke_dialog"));
        s.screen->findByName<AppButton>("btn_ai_revoke_cancel")->click();
        // A revoke that ran in spite of the cancel would show up during this drain.
        EventLoopDrain::run();
        QVERIFY(api->revoked.isEmpty());
        s.screen->findByName<AppButton>("btn_revoke_ai_agent")->click();
        QTRY_VERIFY(s.screen->findByName<AppButton>("btn_ai_confirm_revoke"));
        s.screen->findByName<AppButton>("btn_ai_confirm_revoke")->click();
        // The list is compared as a whole, so a second revoke or another id would fail. Once the
        // page shows the new status, that agent's button goes too.
        QTRY_COMPARE(api->revoked, QList<qint64>{1});
        QTRY_COMPARE(s.screen->host()->findChildren<AppButton*>("btn_revoke_ai_agent").size(), 0);
    }

    // The running card and the pending card are framed in their colour at a soft share, the
    // stop button in red; a long reason keeps to two lines with an ellipsis in narrow windows.
    void cardsAndRowsKeepTheirLook_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cardsAndRowsKeepTheirLook()
    {
        QFETCH(bool, dark);
        auto* api = new FakeAiAuthOperations;
        api->agents = {agent(1, "Claude Desktop")};
        // Long enough to need more than two lines in a window 440 wide, so that the cut has to
        // happen.
        const QString reason = QStringLiteral("Sign in to the deployment console to roll out the release the user "
                                              "asked for in this chat, then check that every health probe passes");
        api->pendingList = {entry("p1", "PENDING")};
        api->pendingList[0].reason = reason;
        api->audit = {entry("a1", "CONSUMED")};
        api->audit[0].reason = reason;
        Shown s = show(api, "en", QSize(440, 760));
        // The palette is set before the wait, so the cards are checked in the theme of the row.
        s.screen->host()->setPalette(dark ? AppColors::darkPalette() : AppColors::lightPalette());
        QTRY_VERIFY(!s.page->isLoading());
        QVERIFY(s.page->isServiceRunning());
        // Lets the layouts and the eliding finish, as the checks below read pixels and heights.
        EventLoopDrain::run();

        const double pending =
            borderShare(s.screen->findByName<QWidget>("ai_pending_requests_card"), AppColorRole::Accent);
        // The border mixes 45 percent of the accent colour into the card's fill; the 0.03 leaves
        // room for rounding in the drawing. The running card below has a weaker share of 0.32.
        QVERIFY2(qAbs(pending - 0.45) < 0.03, qPrintable(QString::number(pending)));
        const double running =
            borderShare(s.screen->findByName<QWidget>("ai_service_control_card"), AppColorRole::Success);
        QVERIFY2(qAbs(running - 0.32) < 0.03, qPrintable(QString::number(running)));

        auto* stop = s.screen->findByName<AppButton>("btn_stop_ai_auth_service");
        const QColor red = AppColors::color(AppColorRole::Error, dark);
        // The middle of the top row of pixels is the button's border, clear of the corners and the
        // text.
        const QColor edge = stop->grab().toImage().pixelColor(stop->width() / 2, 0);
        // The border may differ by up to 5 steps of 255 in each channel, while the text colour
        // below must match exactly.
        QVERIFY2(qAbs(edge.red() - red.red()) < 6 && qAbs(edge.green() - red.green()) < 6
                     && qAbs(edge.blue() - red.blue()) < 6,
                 qPrintable(edge.name()));
        QCOMPARE(stop->foreground().rgb(), red.rgb());

        for (const char* name : {"ai_pending_request_reason", "ai_audit_detail"}) {
            auto* label = s.screen->findByName<ElidedLinesLabel>(name);
            QVERIFY2(label, name);
            // The text must end in the ellipsis character and hold one line break, so exactly two
            // lines, and the label must be high enough to show both.
            QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
            QVERIFY(label->text().count(QLatin1Char('\n')) == 1);
            QVERIFY(label->height() >= 2 * label->fontMetrics().lineSpacing());
        }
    }

    // Four rows: each language in the wide and the narrow window.
    void looks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char* language : {"en", "zh"}) {
            QTest::addRow("%s wide", language) << QString::fromLatin1(language) << QSize(960, 680);
            QTest::addRow("%s narrow", language) << QString::fromLatin1(language) << QSize(440, 760);
        }
    }
    // Each running state, with and without lists, and the bind and token dialogs.
    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        // Kept in a variable because show takes a pointer into it.
        const QByteArray lang = language.toLatin1();
        const QString suffix = language + QLatin1Char('_') + QString::number(size.width());
        {
            // Each block has its own Shown, so its window is gone before the next block opens one.
            auto* api = new FakeAiAuthOperations;
            Shown s = show(api, lang.constData(), size);
            QTRY_VERIFY(!s.page->isLoading());
            s.screen->checkLooks(QStringLiteral("ai_agents_off_") + suffix, 8);
            // "Off" is the same slate in both themes.
            QVERIFY(sameInBothThemes(s, s.screen->findByName<StatusPill>("ai_service_status_pill")));
            // Starting: the spinner and "Starting..." together.
            api->holdCalls = true;
            s.screen->findByName<AppButton>("btn_start_ai_auth_service")->click();
            // The label is compared in the row's language, so the wait works for both.
            QTRY_COMPARE(s.screen->findByName<AppButton>("btn_start_ai_auth_service")->label(),
                         AppLocalizations(language).aiBtnStarting());
            s.screen->checkLooks(QStringLiteral("ai_agents_starting_") + suffix, 8);
            api->holdCalls = false;
            api->release();
            QTRY_VERIFY(s.page->isServiceRunning());
        }
        {
            auto* api = new FakeAiAuthOperations;
            // An active and a revoked agent, so both kinds of row are in the picture, and the
            // service counts as running.
            api->agents = {agent(1, "Claude Desktop"), agent(2, "Old agent", QStringLiteral("revoked"))};
            api->agents[0].blockedDomains = {QStringLiteral("evil.example")};
            api->pendingList = {entry("p1", "PENDING")};
            // The status "x" is none of the known ones, so the picture also has the fallback look.
            api->audit = {entry("a1", "CONSUMED"), entry("a2", "rejected"), entry("a3", "EXPIRED"), entry("a4", "x")};
            // A reason too long for two lines, cut with an ellipsis.
            api->audit[1].reason = QStringLiteral("Sign in to the deployment console to roll out the release the user "
                                                  "asked for in this chat, then check that every health probe passes");
            Shown s = show(api, lang.constData(), size);
            QTRY_VERIFY(!s.page->isLoading());
            QVERIFY(s.page->isServiceRunning());
            s.screen->checkLooks(QStringLiteral("ai_agents_running_") + suffix, 12);
            // A revoked agent is the same grey in both themes.
            StatusPill* revoked = nullptr;
            // Both agents' pills have the same object name, so the revoked one is picked by its
            // text in the page's language. If there is none the pointer stays null and the check
            // below fails.
            for (auto* pill : s.screen->host()->findChildren<StatusPill*>(QStringLiteral("ai_agent_status"))) {
                if (pill->text() == AppLocalizations::of(s.page).aiAgentStatusRevoked())
                    revoked = pill;
            }
            QVERIFY(sameInBothThemes(s, revoked));
            // The audit rows, one with a reason cut at two lines.
            auto* scroll = s.page->findChild<QScrollArea*>();
            QVERIFY(scroll);
            // The audit card comes far down the page, so it is scrolled into view before the
            // picture is taken.
            scroll->ensureWidgetVisible(s.screen->findByName<QWidget>("ai_audit_logs_card"));
            s.screen->checkLooks(QStringLiteral("ai_agents_audit_") + suffix, 12);
            // Frozen with agents in the list is paused, not off, and the pill takes the warning
            // colour.
            api->frozen = true;
            waitForTask(s.page->loadAll(true));
            s.screen->checkLooks(QStringLiteral("ai_agents_paused_") + suffix, 12);
            QCOMPARE(s.screen->findByName<StatusPill>("ai_service_status_pill")->colorRole(), AppColorRole::Warning);
        }
        {
            auto* api = new FakeAiAuthOperations;
            api->agents = {agent(1, "Claude Desktop")};
            Shown s = show(api, lang.constData(), size);
            QTRY_VERIFY(!s.page->isLoading());
            s.screen->findByName<AppButton>("btn_bind_ai_agent_primary")->click();
            QTRY_VERIFY(s.screen->findByName<QWidget>("ai_bind_dialog"));
            // The token dialog opens only for a name that is not blank, so one is typed before the
            // button is clicked.
            s.screen->findByName<QLineEdit>("ai_bind_name_field")->setText(QStringLiteral("Claude Desktop"));
            s.screen->checkLooks(QStringLiteral("ai_bind_dialog_") + suffix, 5);
            s.screen->findByName<AppButton>("btn_ai_generate_token")->click();
            QTRY_VERIFY(s.screen->findByName<QWidget>("ai_token_dialog"));
            s.screen->checkLooks(QStringLiteral("ai_token_dialog_") + suffix, 4);
        }
    }
};

QTEST_MAIN(AiAgentsScreenTest)
#include "ai_agents_screen_test.moc"
