/*
 * Drives the AI consent sheet through its own widgets and checks what reaches a fake server. Each
 * scenario builds a request for github.com, opens the sheet on a screen fixture with a list of
 * records, clicks buttons found by object name, then reads the decisions the fake recorded and the
 * pending result of the sheet. The fake authentication is shared by all sheets opened in one test
 * function and is replaced before the next one. Holding the fake server's calls freezes the sheet
 * while it is busy, so that state can be inspected before the call is released.
 */
#include "core/localization/app_localizations.h"
#include "core/services/ai_auth/ai_grant_crypto_service.h"
#include "core/services/ai_auth/ephemeral_ec_key_pair.h"
#include "features/ai_auth/ai_consent_sheet.h"
#include "features/ai_auth/ai_mini_tag.h"
#include "support/fake_ai_auth_operations.h"
#include "support/fake_local_auth.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "support/test_record_builder.h"
#include "widgets/app_button.h"
#include "widgets/button_busy_spinner.h"
#include "widgets/choice_chip.h"
#include "widgets/inline_message.h"
#include "widgets/option_tile.h"

#include <QTest>
#include <QToolButton>

namespace {

// Makes a fresh key pair on every call and keeps only the public half, so no test can open the
// sealed bundle again; they can check only that it exists. No match code is set here, so tests
// that need one add it to their copy.
AiAuthRequestInfo githubRequest()
{
    AiAuthRequestInfo request;
    request.id = QStringLiteral("req-1");
    request.agentName = QStringLiteral("Cursor");
    request.targetDomain = QStringLiteral("github.com");
    request.requestedScopes = {QStringLiteral("account"), QStringLiteral("password"), QStringLiteral("totp_code")};
    request.reason = QStringLiteral("Sign in to deploy the release");
    request.ephemeralPubKey = EphemeralEcKeyPair::generate().senderPubKey();
    request.requestIp = QStringLiteral("203.0.113.7");
    request.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return request;
}

// Gives one record that does not match github.com (7), one that matches by issuer (8) and one that
// matches by website (9). Record 8 stands before 9, so a selection of 9 proves that the matches
// are ranked and not taken in list order. Changing ids or order here breaks the selection checks
// below.
QList<TotpRecord> vault()
{
    return {TestRecordBuilder(7, "bank").issuer("Bank").password("b"),
            TestRecordBuilder(8, "alice").issuer("GitHub").password("pw").secret("JBFHX9CSUMMI2IFV"),
            TestRecordBuilder(9, "work").website("https://github.com").password("w")};
}

} // namespace

// The consent sheet over a fake server: what is offered, what approval and rejection send,
// and that nothing leaves the device unless the user authenticated.
class AiConsentSheetTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeLocalAuth> _auth;

    // Keeps one opened sheet together with what it depends on. Members are destroyed in reverse
    // order, so the pending result goes before the screen whose host carries the sheet. The two
    // raw pointers own nothing and must not be used once the screen is gone.
    struct Opened
    {
        std::unique_ptr<ScreenTestFixture> screen;
        FakeAiAuthOperations* api;
        std::unique_ptr<PendingTask<AiAuthRequestInfo>> result;
        AiConsentSheet* sheet;
    };

    // Shows the sheet and hands back everything a test needs to drive it. By default the vault is
    // unlocked, no unlock callback is given and the screen is English at 960 by 680; the English
    // error texts compared in the tests rely on that default.
    Opened open(AiAuthRequestInfo request, QList<TotpRecord> records, bool locked = false,
                AiConsentSheet::UnlockVault unlock = {}, QSize size = QSize(960, 680), const char* language = "en")
    {
        Opened opened;
        opened.screen = std::make_unique<ScreenTestFixture>(size, QString::fromLatin1(language));
        opened.api = new FakeAiAuthOperations;
        // The host becomes the owner of the fake, so it lives as long as the screen and needs no
        // delete.
        opened.api->setParent(opened.screen->host());
        opened.result = std::make_unique<PendingTask<AiAuthRequestInfo>>(AiConsentSheet::show(
            opened.screen->host(), opened.api, SecurityService::instance(), AiGrantCryptoService::instance(), locked, std::move(unlock), std::move(request), std::move(records)));
        // The lookup has to come after show(), which puts the sheet on the host before its task
        // finishes.
        opened.sheet = opened.screen->findByName<AiConsentSheet>("ai_consent_sheet");
        return opened;
    }

private slots:
    // Qt Test runs this before every test function and every data row, so the prompt count starts
    // anew and authentication succeeds unless a test sets the answer to false.
    void init()
    {
        FakeLocalAuth::uninstall();
        _auth = FakeLocalAuth::install();
        _auth->answer = true;
    }
    void cleanup()
    {
        // The security service is a singleton that outlives the test, so it is detached from the
        // fake before the last reference held here is dropped.
        SecurityService::instance().setLocalAuth(nullptr);
        _auth.reset();
    }

    // Rows without server options expect the code plus two generated decoys in string order. The
    // decoys fit the code plus 27 and plus 51, wrapped into 10 to 98 by steps of 89: for 57 that
    // is 84, and 108 - 89 = 19. Text that is no number counts as 42, giving 69 and 93, while the
    // text itself stays among the options.
    void matchCodes_data()
    {
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("numeric") << std::optional<QString>(QStringLiteral("57")) << QStringList()
                                 << QStringList{"19", "57", "84"};
        QTest::newRow("not a number reads as 42") << std::optional<QString>(QStringLiteral("ab")) << QStringList()
                                                  << QStringList{"69", "93", "ab"};
        QTest::newRow("trimmed") << std::optional<QString>(QStringLiteral(" 57 ")) << QStringList()
                                 << QStringList{"19", "57", "84"};
        // The code is shown unchanged although it lies outside the range; only the decoys are kept
        // inside it: -5 + 27 = 22 and -5 + 51 = 46.
        QTest::newRow("negative stays in range") << std::optional<QString>(QStringLiteral("-5")) << QStringList()
                                                 << QStringList{"-5", "22", "46"};
        // This is the largest signed 64-bit value, so adding an offset to it before reducing it
        // would overflow. It leaves 77 when divided by 89, and 77 + 27 = 104 and 77 + 51 = 128
        // wrap to 15 and 39.
        QTest::newRow("huge number") << std::optional<QString>(QStringLiteral("9223372036854775807")) << QStringList()
                                     << QStringList{"15", "39", "9223372036854775807"};
        QTest::newRow("server order kept") << std::optional<QString>(QStringLiteral("57")) << QStringList{"84", "19", "57"}
                                           << QStringList{"84", "19", "57"};
        QTest::newRow("no code") << std::optional<QString>() << QStringList() << QStringList();
        QTest::newRow("blank code") << std::optional<QString>(QStringLiteral("  ")) << QStringList() << QStringList();
    }
    void matchCodes()
    {
        QFETCH(std::optional<QString>, code);
        QFETCH(QStringList, serverOptions);
        QFETCH(QStringList, expected);
        AiAuthRequestInfo request;
        request.matchCode = code;
        request.matchCodeOptions = serverOptions;
        const QStringList options = AiConsentSheet::resolveMatchCodeOptions(request);
        QCOMPARE(options, expected);
        // Only generated decoys are held to the range; the real code and options from the server
        // may be anything. A decoy that is not a number would fail too, because toInt() then
        // returns 0.
        for (const QString& option : options)
            if (option != code.value_or(QString()).trimmed() && !serverOptions.contains(option))
                QVERIFY(option.toInt() >= 10 && option.toInt() <= 98);
    }

    // The best match is chosen; approving authenticates, seals the record for the agent's
    // key and sends the chosen record, grant mode and match code.
    void approveSendsTheSealedGrant()
    {
        AiAuthRequestInfo request = githubRequest();
        request.matchCode = QStringLiteral("57");
        request.matchCodeRequired = true;
        Opened o = open(request, vault());
        QVERIFY(o.sheet);
        QCOMPARE(o.sheet->selectedRecordId(), std::optional<qint64>(9)); // website beats issuer
        QCOMPARE(o.sheet->matchedRecords().size(), 2);

        // A required code must be picked first; nothing is asked or sent before.
        o.screen->findByName<AppButton>("ai_verify_and_approve_btn")->click();
        QCOMPARE(o.sheet->errorText(), std::optional<QString>(QStringLiteral(
                                           "Please select the 2-digit security code shown by the AI agent")));
        QCOMPARE(_auth->prompts, 0);
        QVERIFY(o.api->decisions.isEmpty());

        // Record 8 and the task mode both differ from what the sheet preselects, so the values
        // checked at the end can come only from these clicks.
        o.screen->findByName<OptionTile>("ai_consent_record_8")->click();
        o.screen->findByName<ChoiceChip>("match_code_57")->click();
        o.screen->findByName<ChoiceChip>("ai_consent_mode_task")->click();
        // Must be set before the click: a call that is not held could finish at once and the busy
        // state would be missed.
        o.api->holdCalls = true;
        o.screen->findByName<AppButton>("ai_verify_and_approve_btn")->click();
        // While the decision is on its way the approve button turns the shared spinner beside
        // its busy text.
        QTRY_COMPARE(o.api->decisions.size(), 1);
        {
            auto* approve = o.screen->findByName<AppButton>("ai_verify_and_approve_btn");
            auto* spinner = approve->findChild<ButtonBusySpinner*>();
            QVERIFY(spinner && spinner->isBusy() && spinner->isVisible());
            QCOMPARE(approve->label(), QStringLiteral("Sealing & Approving..."));
            QVERIFY(approve->iconRect().contains(QRectF(spinner->geometry()).center()));
        }
        // Holding is switched off first, then the waiting call is let go; the sheet closes with a
        // result only after that.
        o.api->holdCalls = false;
        o.api->release();
        QTRY_VERIFY(o.result->done());
        // One prompt in total shows that the first click, stopped by the missing code, never got
        // as far as authentication.
        QCOMPARE(_auth->prompts, 1);
        QCOMPARE(_auth->lastRequest.reason, QStringLiteral("Confirm granting \"github.com\" credentials to Cursor"));
        QCOMPARE(o.api->decisions.size(), 1);
        const FakeAiAuthOperations::Decision& sent = o.api->decisions[0];
        QCOMPARE(sent.decision, QStringLiteral("APPROVE"));
        QCOMPARE(sent.requestId, QStringLiteral("req-1"));
        QCOMPARE(sent.options.grantMode, QStringLiteral("task_15m"));
        QCOMPARE(sent.options.selectedRecordId, std::optional<qint64>(8));
        QCOMPARE(sent.options.selectedMatchCode, std::optional<QString>(QStringLiteral("57")));
        // The optional is tested before it is dereferenced. The content is not compared, as it
        // depends on a key made anew for each request.
        QVERIFY(sent.options.encryptedGrantBundle && !sent.options.encryptedGrantBundle->isEmpty());
        QCOMPARE(o.result->value()->status, QStringLiteral("APPROVED"));
    }

    // A refused or failed authentication sends nothing and keeps the sheet open with its
    // choices; a record without a server id is sent without one.
    void refusedAuthenticationSendsNothing()
    {
        _auth->answer = false;
        // Id 0 stands for a record the server does not know yet. This sheet stays open through the
        // whole test and is approved at the end, which shows that a refusal can be followed by
        // another try.
        Opened o = open(githubRequest(), {TestRecordBuilder(0, "alice").issuer("GitHub").password("pw")});
        o.screen->findByName<AppButton>("ai_verify_and_approve_btn")->click();
        QTRY_VERIFY(!o.sheet->isBusy());
        QCOMPARE(_auth->prompts, 1);
        QVERIFY(o.api->decisions.isEmpty());
        QVERIFY(!o.result->done());
        QCOMPARE(o.sheet->errorText(),
                 std::optional<QString>(QStringLiteral("Authentication cancelled or failed; no credentials were shared")));

        // A bad agent key fails the sealing: nothing is sent, the error is the failure's text.
        _auth->answer = true;
        // Authentication now succeeds, so the only thing left to stop this second sheet is the key
        // that cannot be parsed.
        AiAuthRequestInfo badKey = githubRequest();
        badKey.ephemeralPubKey = QStringLiteral("not a key");
        Opened bad = open(badKey, vault());
        bad.screen->findByName<AppButton>("ai_verify_and_approve_btn")->click();
        QTRY_VERIFY(!bad.sheet->isBusy());
        QVERIFY(bad.api->decisions.isEmpty());
        QVERIFY(bad.sheet->errorText().has_value());

        // Now verified: the record id 0 is not sent.
        o.screen->findByName<AppButton>("ai_verify_and_approve_btn")->click();
        QTRY_VERIFY(o.result->done());
        QCOMPARE(o.api->decisions.size(), 1);
        QCOMPARE(o.api->decisions[0].options.selectedRecordId, std::nullopt);
    }

    // An agent's scopes padded with blanks are judged and labelled as the grant seals them:
    // " password" still leaves, so it warns and reads like "password".
    void paddedScopesReadAsSealed()
    {
        // The three scopes cover a leading blank, a trailing tab and a scope without a label of
        // its own: "x " is shown as plain "x". The banner must appear even though no scope equals
        // "password" literally.
        AiAuthRequestInfo request = githubRequest();
        request.requestedScopes = {QStringLiteral(" password"), QStringLiteral("totp_code\t"), QStringLiteral("x ")};
        Opened o = open(request, vault());
        QVERIFY(o.screen->findByName<InlineMessage>("ai_consent_high_risk_banner")->isVisible());
        QStringList chips;
        for (const AiMiniTag* tag : o.screen->findByName<QWidget>("ai_consent_scopes")->findChildren<AiMiniTag*>())
            chips.append(tag->text());
        QCOMPARE(chips, (QStringList{"Password", "Current 2FA Code", "x"}));
    }

    // Rejections ask for no authentication and always send the default grant mode.
    void rejectAndBlock_data()
    {
        // Both buttons run through the same checks and differ only in the decision text they send.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("decision");
        QTest::newRow("reject") << "ai_reject_btn" << "REJECT";
        QTest::newRow("reject and block") << "ai_reject_and_block_btn" << "REJECT_AND_BLOCK";
    }
    void rejectAndBlock()
    {
        QFETCH(QString, button);
        QFETCH(QString, decision);
        Opened o = open(githubRequest(), vault());
        o.api->holdCalls = true;
        // Picks a mode other than the default first, so the "once" checked below proves that a
        // rejection ignores the chosen mode.
        o.screen->findByName<ChoiceChip>("ai_consent_mode_task")->click();
        o.screen->findByName<AppButton>(button)->click();
        QVERIFY(o.sheet->isBusy());
        // Busy: every control but close is off, a second decision is ignored.
        QVERIFY(!o.screen->findByName<AppButton>("ai_verify_and_approve_btn")->isEnabled());
        QVERIFY(!o.screen->findByName<AppButton>("ai_reject_btn")->isEnabled());
        // Calls the method directly because the button is already disabled; this way the sheet's
        // own guard against a second decision is tested, not just the button state.
        o.sheet->handleReject(false);
        QCOMPARE(o.api->decisions.size(), 1);
        o.api->release();
        QTRY_VERIFY(o.result->done());
        QCOMPARE(_auth->prompts, 0);
        QCOMPARE(o.api->decisions[0].decision, decision);
        QCOMPARE(o.api->decisions[0].options.grantMode, QStringLiteral("once"));
        QCOMPARE(o.api->decisions[0].options.encryptedGrantBundle, std::nullopt);
    }

    // A locked vault offers the unlock; a successful unlock matches the new records and moves
    // the selection to the new first match.
    void unlockRecomputesTheMatches()
    {
        // Starts out empty, which means the user gave up. The callback reads it at each call, so
        // the test can change the answer between two clicks on the same sheet.
        auto unlockAnswer = std::make_shared<std::optional<QList<TotpRecord>>>();
        auto unlocks = std::make_shared<int>(0);
        AiConsentSheet::UnlockVault unlock = [unlockAnswer, unlocks]() -> QCoro::Task<std::optional<QList<TotpRecord>>> {
            // The inner lambda is the coroutine and captures nothing. Its arguments are copied
            // into the coroutine frame, so the task stays valid even if the callback object is
            // destroyed while it is suspended; captures would not give that guarantee.
            return [](std::optional<QList<TotpRecord>> answer, std::shared_ptr<int> count)
                       -> QCoro::Task<std::optional<QList<TotpRecord>>> {
                ++*count;
                co_return answer;
            }(*unlockAnswer, unlocks);
        };
        Opened o = open(githubRequest(), {}, true, unlock);
        QVERIFY(o.sheet->isVaultLocked());
        QVERIFY(!o.screen->findByName<AppButton>("ai_verify_and_approve_btn")->isEnabled());
        QVERIFY(o.screen->findByName<QWidget>("ai_consent_vault_locked")->isVisible());

        // Given up: still locked.
        o.screen->findByName<AppButton>("btn_ai_consent_unlock_vault")->click();
        QTRY_COMPARE(*unlocks, 1);
        // The counter rises before the sheet has handled the answer, so the test also waits for
        // the busy state to end before it looks at the lock.
        QTRY_VERIFY(!o.sheet->isBusy());
        QVERIFY(o.sheet->isVaultLocked());

        *unlockAnswer = vault();
        o.screen->findByName<AppButton>("btn_ai_consent_unlock_vault")->click();
        QTRY_VERIFY(!o.sheet->isVaultLocked());
        // The sheet was opened with no records, so this selection can come only from the list the
        // unlock returned.
        QCOMPARE(o.sheet->selectedRecordId(), std::optional<qint64>(9));
        QVERIFY(o.screen->findByName<AppButton>("ai_verify_and_approve_btn")->isEnabled());
        QVERIFY(o.screen->findByName<OptionTile>("ai_consent_record_8"));
    }

    // The close button says what it does in the screen's language, and closes with no result.
    void closeButton()
    {
        Opened o = open(githubRequest(), vault());
        auto* close = o.screen->findByName<QToolButton>("btn_close_ai_consent_sheet");
        QVERIFY(close);
        QCOMPARE(close->toolTip(), AppLocalizations(QStringLiteral("en")).close());
        o.screen->setLanguage(QStringLiteral("zh"));
        // The same button pointer is read again, so the text has to change on the open sheet,
        // without reopening it.
        QCOMPARE(close->toolTip(), AppLocalizations(QStringLiteral("zh")).close());
        close->click();
        QTRY_VERIFY(o.result->done());
        // A finished task with an empty value is how closing differs from approving, which returns
        // the updated request.
        QVERIFY(!o.result->value());
        QVERIFY(o.api->decisions.isEmpty());
    }

    // The three credential areas and the match codes in both languages and sizes.
    void looks_data()
    {
        // Two languages times two sizes give four rows, from "en wide" to "zh narrow".
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char* language : {"en", "zh"}) {
            QTest::addRow("%s wide", language) << QString::fromLatin1(language) << QSize(960, 680);
            QTest::addRow("%s narrow", language) << QString::fromLatin1(language) << QSize(440, 760);
        }
    }
    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        // Keeps the bytes alive in a named variable, since open() receives only a pointer into
        // them.
        const QByteArray lang = language.toLatin1();
        // Makes the picture names unique for each row, for example "ai_consent_matches_en_960".
        const QString suffix = language + QLatin1Char('_') + QString::number(size.width());
        AiAuthRequestInfo request = githubRequest();
        request.matchCode = QStringLiteral("57");
        {
            // Each state has its own block, so one screen is destroyed before the next is built.
            Opened o = open(request, vault(), false, {}, size, lang.constData());
            o.screen->checkLooks(QStringLiteral("ai_consent_matches_") + suffix, 8);
            // Approving: the spinner and the busy text together.
            o.screen->findByName<ChoiceChip>("match_code_57")->click();
            o.api->holdCalls = true;
            o.screen->findByName<AppButton>("ai_verify_and_approve_btn")->click();
            QTRY_COMPARE(o.api->decisions.size(), 1);
            auto* approve = o.screen->findByName<AppButton>("ai_verify_and_approve_btn");
            QCOMPARE(approve->label(), AppLocalizations(language).aiConsentApproving());
            QVERIFY(approve->findChild<ButtonBusySpinner*>()->isVisible());
            o.screen->checkLooks(QStringLiteral("ai_consent_approving_") + suffix, 8);
            o.api->holdCalls = false;
            o.api->release();
            QTRY_VERIFY(o.result->done());
        }
        {
            // The vault is open but its only record belongs to another site, so the sheet shows
            // the no-match message and approval stays off.
            Opened o = open(githubRequest(), {TestRecordBuilder(1, "bank").issuer("Bank")}, false, {}, size,
                            lang.constData());
            QVERIFY(o.screen->findByName<InlineMessage>("ai_consent_no_match")->isVisible());
            QVERIFY(!o.screen->findByName<AppButton>("ai_verify_and_approve_btn")->isEnabled());
            o.screen->checkLooks(QStringLiteral("ai_consent_none_") + suffix, 8);
        }
        {
            // No unlock callback is given, which is enough here because the unlock button is not
            // clicked.
            Opened o = open(githubRequest(), {}, true, {}, size, lang.constData());
            o.screen->checkLooks(QStringLiteral("ai_consent_locked_") + suffix, 8);
        }
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(AiConsentSheetTest)
#include "ai_consent_sheet_test.moc"
