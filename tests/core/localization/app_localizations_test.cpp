/*
 * Checks the app's English and Chinese texts, character by character where that matters, and the
 * rules that build texts from counts, flags, names and settings. Two constant accessors, one per
 * language, serve most tests, so a text is compared in both languages without switching the global
 * state. Tables feed the larger tests, and one test walks the key lists to find clashes, empty
 * texts and leftover markup. The last two tests link the accessors to the shared locale state:
 * which locale names count as Chinese, and how an object finds its texts through its parents.
 * cleanup() resets that state after each run.
 */
#include "config/app_config.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/utils/platform_utils.h"

#include <QSet>
#include <QTest>
#include <limits>

namespace {
// Built during static initialisation, before main() creates the application object, so
// constructing an accessor must not need a running application. Their language is fixed by the
// constructor and does not follow AppLocaleState.
const AppLocalizations en(QStringLiteral("en"));
const AppLocalizations zh(QStringLiteral("zh-CN"));
} // namespace

class AppLocalizationsTest : public QObject
{
    Q_OBJECT

private slots:
    // Resets the locale state alone. The operating system set for testing in countsAndFlags() is
    // not touched here; that test clears it itself.
    void cleanup()
    {
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppLocaleState::setSystemLanguagesForTesting(std::nullopt);
    }

    // Characters that are easy to lose on the way: variation selectors, full-width
    // brackets, curly quotes, emoji, double and leading/trailing spaces, line breaks.
    void exactTexts_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");

        // The texts are computed while the table is being filled, so exactTexts() merely compares
        // finished strings. Expected values are UTF-16 literals with escapes, which makes
        // invisible or similar-looking characters visible in the source.
        auto row = [](const char* name, const QString& actual, const char16_t* expected) {
            QTest::newRow(name) << actual << QString::fromUtf16(expected);
        };
        // U+FE0F follows the warning sign and has no width of its own; a text that lost it can
        // look the same in an editor but fails here.
        row("deleteRecordPasskeyWarning en", en.deleteRecordPasskeyWarning(2, QStringLiteral("a.com, b.com")),
            u"\u26A0\uFE0F This entry contains 2 passkey(s) (a.com, b.com). Deleting permanently destroys the private key(s) "
            u"and may lock you out of those accounts!");
        row("deleteRecordPasskeyWarning zh", zh.deleteRecordPasskeyWarning(1, QStringLiteral("github.com")),
            u"\u26A0\uFE0F \u6B64\u51ED\u636E\u5305\u542B 1 \u4E2A\u901A\u884C\u5BC6\u94A5\uFF08github.com\uFF09\u3002"
            u"\u5220\u9664\u540E\u79C1\u94A5\u5C06\u6C38\u4E45\u9500\u6BC1\u4E14\u65E0\u6CD5\u6062\u590D\uFF0C"
            u"\u53EF\u80FD\u5BFC\u81F4\u65E0\u6CD5\u767B\u5F55\u8BE5\u7F51\u7AD9\u6216\u5E94\u7528\uFF01");
        row("clearDataPasskeyWarning en", en.clearDataPasskeyWarning(3),
            u"\u26A0\uFE0F You have 3 passkey(s) stored locally. Clearing permanently destroys local private keys "
            u"(unsynced offline passkeys cannot be recovered)!");
        row("removePasskeyConfirmMsg en", en.removePasskeyConfirmMsg(QStringLiteral("example.org")),
            u"Remove the passkey for \"example.org\"? After saving, it can no longer sign in to that site.");
        // The Chinese text puts the site in corner brackets, U+300C and U+300D, where the English
        // one uses straight quotes.
        row("removePasskeyConfirmMsg zh", zh.removePasskeyConfirmMsg(QStringLiteral("example.org")),
            u"\u786E\u5B9A\u8981\u79FB\u9664\u300Cexample.org\u300D\u7684\u901A\u884C\u5BC6\u94A5\u5417\uFF1F"
            u"\u4FDD\u5B58\u540E\u5C06\u65E0\u6CD5\u518D\u4F7F\u7528\u5B83\u767B\u5F55\u8BE5\u7AD9\u70B9\u3002");
        row("invalidWebsiteUrlConfirmMsg en", en.invalidWebsiteUrlConfirmMsg(QStringLiteral("htp:/x")),
            u"The URL \"htp:/x\" does not appear to be a valid web link. Save anyway?");
        // Curly quotes here, U+201C before the value and U+201D after it; swapping the two is easy
        // to overlook.
        row("invalidWebsiteUrlConfirmMsg zh", zh.invalidWebsiteUrlConfirmMsg(QStringLiteral("htp:/x")),
            u"\u5F53\u524D\u201Chtp:/x\u201D\u7F51\u5740\u683C\u5F0F\u9519\u8BEF\uFF0C\u786E\u5B9A\u4FDD\u5B58\u5417\uFF1F");
        row("deleteTotpContent en", en.deleteTotpContent(QStringLiteral("GitHub"), QStringLiteral("me@x.io")),
            u"Are you sure you want to delete \"GitHub\" (me@x.io)? This cannot be undone.");
        // Straight quotes and half-width brackets inside a Chinese sentence. Quoting differs from
        // text to text, so a global replacement of quote characters would break some of these
        // rows.
        row("deleteTotpContent zh", zh.deleteTotpContent(QStringLiteral("GitHub"), QStringLiteral("me@x.io")),
            u"\u786E\u8BA4\u5220\u9664 \"GitHub\" (me@x.io) \u5417\uFF1F\u6B64\u64CD\u4F5C\u4E0D\u53EF\u64A4\u9500\u3002");
        // The blanks around "git" belong to the query and must survive: the text shows what was
        // typed, untrimmed.
        row("noMatchingCredentialsQuery zh", zh.noMatchingCredentialsQuery(QStringLiteral(" git ")),
            u"\u6CA1\u6709\u5339\u914D \" git \" \u7684\u51ED\u636E\u8BB0\u5F55");
        // The argument selects the key names: false gives "Ctrl+F", true gives the command sign
        // directly before the letter, without a plus. Two blanks separate the shortcuts in both
        // forms.
        row("desktopShortcutTips en windows", en.desktopShortcutTips(false),
            u"Shortcuts: Ctrl+F Search  Ctrl+\u21E7L Quick Fill  Ctrl+N New  Ctrl+, Settings  \u2191\u2193 Navigate  Ctrl+C Copy OTP");
        row("desktopShortcutTips zh windows", zh.desktopShortcutTips(false),
            u"\u5FEB\u6377\u952E: Ctrl+F \u641C\u7D22  Ctrl+\u21E7L \u5FEB\u6377\u586B\u5145  Ctrl+N \u65B0\u589E  "
            u"Ctrl+, \u8BBE\u7F6E  \u2191\u2193 \u5207\u6362  Ctrl+C \u590D\u5236\u53E3\u4EE4");
        row("desktopShortcutTips en macos", en.desktopShortcutTips(true),
            u"Shortcuts: \u2318F Search  \u2318\u21E7L Quick Fill  \u2318N New  \u2318, Settings  \u2191\u2193 Navigate  \u2318C Copy OTP");
        // The blank between the two characters is part of the label.
        row("loginButton zh", zh.loginButton(), u"\u767B \u5F55");
        // Leading and trailing blanks in this row and the next three are part of the texts, so a
        // step that trims them on the way from the table to the accessor fails here.
        row("signInNow en", en.signInNow(), u" Sign In");
        row("signInNow zh", zh.signInNow(), u" \u7ACB\u5373\u767B\u5F55");
        row("noAccountYet en", en.noAccountYet(), u"Don't have an account? ");
        row("alreadyHaveAccount en", en.alreadyHaveAccount(), u"Already have an account? ");
        // Nearly the same label as mergeImportRec in the next row, but with full-width brackets
        // and no blank before them. The two keys cannot share one text.
        row("mergeImportTitle zh", zh.mergeImportTitle(), u"\u5408\u5E76\u5BFC\u5165\uFF08\u63A8\u8350\uFF09");
        row("mergeImportRec zh", zh.mergeImportRec(), u"\u5408\u5E76\u5BFC\u5165 (\u63A8\u8350)");
        // U+1F389 lies beyond the 16-bit range, so it takes the eight-digit \U escape and fills
        // two units in a QString, D83C and DF89. Code that cuts or copies by single units could
        // split it.
        row("rescueVaultRestored en", en.rescueVaultRestored(), u"\U0001F389 Successfully restored offline vault!");
        // The two line breaks must arrive as real newlines, giving an empty line between the
        // paragraphs.
        row("passkeyQrIosGuideBody zh", zh.passkeyQrIosGuideBody(),
            u"iOS \u7CFB\u7EDF\u9650\u5236\u7B2C\u4E09\u65B9\u5E94\u7528\u76F4\u63A5\u62C9\u8D77\u8DE8\u8BBE\u5907\u901A\u884C\u5BC6\u94A5\u9A8C\u8BC1\u3002\n\n"
            u"\u8BF7\u6253\u5F00 iPhone \u7CFB\u7EDF\u300C\u76F8\u673A\u300D\u6216\u63A7\u5236\u4E2D\u5FC3\u300C\u4EE3\u7801\u626B\u63CF\u5668\u300D"
            u"\u76F4\u63A5\u626B\u63CF\u8BE5\u4E8C\u7EF4\u7801\uFF0C\u7CFB\u7EDF\u5C06\u81EA\u52A8\u8C03\u7528 Quendrel \u5B8C\u6210\u9A8C\u8BC1\u3002");
        // The count stands right before "2FA", so the blank between them matters: without it, 4
        // accounts would read as "42FA".
        row("deviceDecryptedNotice en", en.deviceDecryptedNotice(QStringLiteral("b.qdbak"), 4),
            u"File: b.qdbak\nDecrypted with on-device hardware key. Contains 4 2FA accounts.");
        row("cameraPermissionDenied en", en.cameraPermissionDenied(), u"Camera permission not granted. You can use \"Manual Input\".");
        row("noRecordsSub zh", zh.noRecordsSub(),
            u"\u70B9\u51FB\u53F3\u4E0B\u89D2 \u201C+\u201D \u53F7\u6DFB\u52A0\u60A8\u7684\u7B2C\u4E00\u4E2A\u9A8C\u8BC1\u7801");
        row("clearDataInputHint en", en.clearDataInputHint(), u"Type \"CLEAR\" to confirm");
        row("clearDataInputHint zh", zh.clearDataInputHint(), u"\u8BF7\u8F93\u5165\u201C\u6E05\u7A7A\u201D\u4EE5\u786E\u8BA4");
        row("pinCredentialSub en", en.pinCredentialSub(), u"Show first under \u2605 Pinned section");
        row("emptyValue zh", zh.emptyValue(), u"\uFF08\u7A7A\uFF09");
        row("specText zh", zh.specText(QStringLiteral("SHA-256"), 8, 60), u"SHA-256 \u00B7 8 \u4F4D\u6570 \u00B7 60\u79D2");
        row("specText en", en.specText(QStringLiteral("SHA-256"), 8, 60), u"SHA-256 \u00B7 8 digits \u00B7 60s");
        row("resendCooldown zh", zh.resendCooldown(42), u"42s \u540E\u91CD\u53D1");
        row("updateDownloadedSize en", en.updateDownloadedSize(QStringLiteral("1.2 MB"), QStringLiteral("80 MB")),
            u"1.2 MB of 80 MB downloaded");
        row("autofillProviderCounts zh", zh.autofillProviderCounts(5, 2),
            u"\u5DF2\u540C\u6B65 5 \u4E2A\u5BC6\u7801 \u00B7 2 \u4E2A\u901A\u884C\u5BC6\u94A5");
        // The version is part of the expected text, so this row has to change together with the
        // version the footer shows.
        row("footerBrandTag en", en.footerBrandTag(), u"Local-First Encryption \u00B7 Privacy First \u00B7 v3.3.0");
        row("privacyNoticeDialogContent en", en.privacyNoticeDialogContent(),
            u"Welcome to Quendrel TOTP Authenticator! Please read and understand our legal terms before using:\n\n"
            u"1. Local Offline Codes: TOTP codes are calculated locally on your device sandbox. Secret keys are never uploaded.\n"
            u"2. Zero Tracking: No third-party ads, tracking, or profiling SDKs. We never share your data.\n"
            u"3. Minimal Permissions: Camera is only used when scanning QR codes; biometrics stay local.\n\n"
            u"Tap the links below to view details. Tap \"Agree & Continue\" to start using the app.");
        row("passkeyProviderIosGuide zh", zh.passkeyProviderIosGuide(),
            u"\u524D\u5F80\u300C\u8BBE\u7F6E \u2192 \u901A\u7528 \u2192 \u81EA\u52A8\u586B\u5145\u4E0E\u5BC6\u7801\u300D\u5F00\u542F Quendrel TOTP");
        row("aiGuideDesc1 en", en.aiGuideDesc1(),
            u"Disabled by default. If you notice any unexpected activity while enabled, click \"Turn Off\" to immediately cut "
            u"all AI authorization channels.");
        row("aiStatusRunningPill zh", zh.aiStatusRunningPill(), u"\u25CF \u8FD0\u884C\u4E2D \u00B7 \u5B9E\u65F6\u53D7\u63A7\u653E\u884C");
        row("aiConsentMatchCodeEscalationHint en", en.aiConsentMatchCodeEscalationHint(),
            u"Concurrent request or strict verification active \u2014 please also confirm the 2-digit code");
        // The English separator carries its own blank while the Chinese one, U+3001, has none.
        // Code that joins items should not add another.
        row("listItemSeparator en", en.listItemSeparator(), u", ");
        row("listItemSeparator zh", zh.listItemSeparator(), u"\u3001");
        // A half-width colon with a blank here, a full-width colon without one in the next row.
        row("aiAgentBlockedDomain zh", zh.aiAgentBlockedDomain(QStringLiteral("x.com")), u"\u5DF2\u5C4F\u853D: x.com");
        row("aiConsentTargetDomain zh", zh.aiConsentTargetDomain(QStringLiteral("x.com")), u"\u76EE\u6807\u7AD9\u70B9\uFF1Ax.com");
        row("aiBoundDialogTitle en", en.aiBoundDialogTitle(QStringLiteral("Cursor")), u"Bound \"Cursor\"");
        row("aiRevokeDialogTitle zh", zh.aiRevokeDialogTitle(QStringLiteral("Cursor")), u"\u540A\u9500\u300CCursor\u300D\uFF1F");
        // English returns the bare number, Chinese adds a measure word after it, so a caller
        // cannot treat the result as a number.
        row("aiCountAgents en", en.aiCountAgents(3), u"3");
        row("aiCountAgents zh", zh.aiCountAgents(3), u"3 \u4E2A");
        row("aliases gotIt", zh.gotIt(), u"\u6211\u77E5\u9053\u4E86");
        row("aliases deleteField", zh.deleteField(), u"\u5220\u9664");
        row("aliases smsCode", en.smsCode(), u"SMS Code");
        // The names of these four rows say that the English is shared with another key while the
        // Chinese is not. The Chinese side is checked because merging keys by their English text
        // would lose the difference.
        row("same English, own Chinese: confirmDelete", zh.confirmDelete(), u"\u786E\u8BA4\u5220\u9664");
        row("same English, own Chinese: deleteCredential", zh.deleteCredential(), u"\u5220\u9664\u914D\u7F6E");
        row("same English, own Chinese: logoutAccount", zh.logoutAccount(), u"\u9000\u51FA\u5F53\u524D\u8D26\u53F7");
        row("same English, own Chinese: passwordTooShortError", zh.passwordTooShortError(),
            u"\u5BC6\u7801\u957F\u5EA6\u81F3\u5C11\u4E3A 6 \u4F4D");
    }

    void exactTexts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // Every key of the text tables exists, and every fixed text is non-empty in both languages.
    void everyKeyHasBothTexts()
    {
        // The keys come from two lists, the generated table and the hand-written methods. A key
        // found in both would have two sources for one text, so the loop below rejects it by name.
        const QStringList generated = AppLocalizationsTexts::generatedKeys();
        const QStringList handWritten = AppLocalizations::handWrittenKeys();
        QSet<QString> all(generated.begin(), generated.end());
        for (const QString& key : handWritten)
            QVERIFY2(!all.contains(key), qPrintable(key));
        all.unite(QSet<QString>(handWritten.begin(), handWritten.end()));
        // A set drops duplicates, so the sizes agree only if neither list repeats a key: a key
        // listed twice would leave the set one short. The sum further down comes to 928 and has to
        // be adjusted whenever a key is added or removed.
        QCOMPARE(all.size(), generated.size() + handWritten.size());
        // 606 names of the app's text tables, 87 of the AI authorisation screens, the
        // record editor's secret check, the app lock's page and password prompt, the QR
        // scanner's image and camera messages, the settings page's tiles and dialogs, the
        // sign-in page's way back to the offline vault, the texts the screens and the session
        // used to write inline, the vault encryption and account dialogs, and the AI screens;
        // less the home's locked badge, now the shared pill with the vault's own word; and
        // the account deletion's request to unlock the vault first; the empty home's two
        // answers to a picked file that restores nothing; the sync tile's request to sign in
        // first; the update tile of a build without a server; the health check's line for a
        // device without a rescue copy and its self-heal results; the vault set-up's success
        // toast, its own sign-in request and the passkey troubleshooting dialog's dismiss
        // button; the home's line for records sealed under an account's key, one and many,
        // and the locked view's words when signed out; the reading of a picked file and its
        // hint; the folder manager's keys for moving a folder (under the list and on the
        // handle); the reading of the clipboard's text and its hint; the home's line for records
        // kept for another plain account, one and many, and the deletion not confirmed; the
        // home's line for the device's own records kept apart from the account, one and many,
        // and the deletion refused because the session ended.
        QCOMPARE(all.size(), 606 + 87 + 1 + 13 + 10 + 30 + 1 + 108 + 43 + 3 - 1 + 1 + 2 + 1 + 1 + 4 + 3 + 3 + 2 + 2 + 2 + 3 + 3);

        const auto enTexts = en.fixedTexts();
        const auto zhTexts = zh.fixedTexts();
        // Must come before the loop: a failed QCOMPARE leaves the function, so zhTexts is not read
        // past its end when the lists differ in length.
        QCOMPARE(enTexts.size(), zhTexts.size());
        for (qsizetype i = 0; i < enTexts.size(); ++i) {
            // The lists are paired by position, so both accessors have to return their keys in the
            // same order.
            QCOMPARE(enTexts.at(i).first, zhTexts.at(i).first);
            QVERIFY2(!enTexts.at(i).second.isEmpty(), qPrintable(enTexts.at(i).first));
            QVERIFY2(!zhTexts.at(i).second.isEmpty(), qPrintable(zhTexts.at(i).first));
            // No placeholder or escape of the table leaks into a text.
            for (const QString& text : {enTexts.at(i).second, zhTexts.at(i).second}) {
                // An opening brace would be an unfilled placeholder such as "{title}", and a
                // backslash an escape such as "\n" left as two characters. A fixed text therefore
                // cannot use either character on purpose.
                QVERIFY2(!text.contains(QLatin1Char('{')) && !text.contains(QLatin1Char('\\')), qPrintable(enTexts.at(i).first));
            }
        }
    }

    // Values are joined, never substituted: a user's "%1" or "%2" comes back as typed.
    void valuesComeBackAsTyped()
    {
        // Collects the markers that formatting code might react to: QString's %1, %2 and %L1, a
        // brace placeholder, and a backslash followed by the letter n, which is not a newline
        // here.
        const QString typed = QStringLiteral("%2 %1 {title} \\n %L1");
        QCOMPARE(en.archivedNotice(typed), QStringLiteral("Archived ") + typed);
        QCOMPARE(zh.codeCopied(typed), typed + QStringLiteral(" 验证码已复制"));
        // Chained QString::arg() calls would fail here. With the template "%1" (%2), inserting the
        // title "%2" gives "%2" (%2), and inserting the account "%1" then replaces both markers,
        // so the title is lost.
        QCOMPARE(en.deleteTotpContent(QStringLiteral("%2"), QStringLiteral("%1")),
                 QStringLiteral("Are you sure you want to delete \"%2\" (%1)? This cannot be undone."));
        QCOMPARE(en.noMatchingCredentialsQuery(typed), QStringLiteral("No credentials matching \"") + typed + QStringLiteral("\""));
        QCOMPARE(zh.batchImportSource(QStringLiteral("%1"), 7), QStringLiteral("来源：%1 · 识别到 7 条"));
        // The agent is the first argument but comes last in the English sentence. With the agent
        // "%2" and the site "%1", the site must land inside the quotes.
        QCOMPARE(en.aiConsentAuthReason(QStringLiteral("%2"), QStringLiteral("%1")),
                 QStringLiteral("Confirm granting \"%1\" credentials to %2"));
        QCOMPARE(en.importedRecordsFromSource(3, QStringLiteral("%1"), true), QStringLiteral("Successfully merged 3 records from %1"));
    }

    // Numbers appear without grouping: 1234567 stays as it is and does not become 1,234,567. A
    // minus sign is kept.
    void integersArePlainDecimal()
    {
        QCOMPARE(en.digitsUnit(1234567), QStringLiteral("1234567 digits"));
        QCOMPARE(zh.lengthChars(-3), QStringLiteral("-3 位"));
        QCOMPARE(en.archivedCount(12000), QStringLiteral("12000 archived"));
        QCOMPARE(zh.archivedCount(12000), QStringLiteral("已归档 12000 项"));
    }

    void autoLockTimeoutStatus_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        // The numbers are wrapped in qint64 because Qt Test requires a cell to have exactly the
        // column's type; a plain int would abort the test. The nine rows from 0 to 2592000 are
        // presets with wording of their own.
        QTest::newRow("0") << qint64(0) << "Lock immediately on leave" << "退后台或锁屏立即锁定";
        QTest::newRow("60") << qint64(60) << "Lock after 1 minute" << "离开 1 分钟后锁定";
        QTest::newRow("300") << qint64(300) << "Lock after 5 minutes" << "离开 5 分钟后锁定";
        QTest::newRow("1800") << qint64(1800) << "Lock after 30 minutes" << "离开 30 分钟后锁定";
        QTest::newRow("3600") << qint64(3600) << "Lock after 1 hour" << "离开 1 小时后锁定";
        QTest::newRow("10800") << qint64(10800) << "Lock after 3 hours" << "离开 3 小时后锁定";
        QTest::newRow("86400") << qint64(86400) << "Lock after 1 day" << "离开 1 天后锁定";
        QTest::newRow("604800") << qint64(604800) << "Lock after 1 week" << "离开 1 周后锁定";
        QTest::newRow("2592000") << qint64(2592000) << "Lock after 1 month" << "离开 1 个月后锁定";
        // Other values are rounded to whole minutes, halves away from zero, and use "min" without
        // a plural: 90 / 60 = 1.5 gives 2.
        QTest::newRow("90 rounds up") << qint64(90) << "Lock after 2 min" << "离开 2 分钟后锁定";
        QTest::newRow("120") << qint64(120) << "Lock after 2 min" << "离开 2 分钟后锁定";
        QTest::newRow("30 half") << qint64(30) << "Lock after 1 min" << "离开 1 分钟后锁定";
        // 29 seconds round down to 0 minutes but keep the general wording. The text for an
        // immediate lock belongs to the value 0 alone.
        QTest::newRow("29") << qint64(29) << "Lock after 0 min" << "离开 0 分钟后锁定";
        // Presets match exactly: 61 is one second past a preset and so reads "1 min", not "1
        // minute".
        QTest::newRow("61 between presets") << qint64(61) << "Lock after 1 min" << "离开 1 分钟后锁定";
        // -90 / 60 = -1.5 goes to -2, away from zero. Adding a half and rounding down would give
        // -1.
        QTest::newRow("-90") << qint64(-90) << "Lock after -2 min" << "离开 -2 分钟后锁定";
        QTest::newRow("-60") << qint64(-60) << "Lock after -1 min" << "离开 -1 分钟后锁定";
        // The result is a plain 0, with no minus sign left over from the negative input.
        QTest::newRow("-29") << qint64(-29) << "Lock after 0 min" << "离开 0 分钟后锁定";
        // The smallest value guards against overflow: it cannot be negated, and subtracting 30
        // before the division would leave the range. The exact quotient ends in 930 with a
        // remainder of -8, so it is not rounded further. A double could not hold that quotient
        // exactly.
        QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << "Lock after -153722867280912930 min"
                                   << "离开 -153722867280912930 分钟后锁定";
    }

    void autoLockTimeoutStatus()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(en.autoLockTimeoutStatus(seconds), english);
        QCOMPARE(zh.autoLockTimeoutStatus(seconds), chinese);
    }

    // The first number is the total, and the brackets say how much of it is archived or sealed: 6
    // tokens with 1 archived and 2 sealed still read as 6, not 9.
    void clearDataTokensCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("archived");
        QTest::addColumn<int>("sealed");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("none archived") << 5 << 0 << 0 << "5 tokens on this device" << "当前包含 5 个动态令牌";
        QTest::newRow("two archived") << 5 << 2 << 0 << "5 tokens on this device (incl. 2 archived)" << "当前包含 5 个动态令牌（含 2 个归档）";
        // A negative archived count is treated like zero, so the bracket is left out. The noun is
        // not adapted to the count either: one token reads "1 tokens".
        QTest::newRow("negative archived") << 1 << -1 << 0 << "1 tokens on this device" << "当前包含 1 个动态令牌";
        QTest::newRow("three sealed") << 3 << 0 << 3 << "3 tokens on this device (incl. 3 sealed)" << "当前包含 3 个动态令牌（含 3 个加密未解锁）";
        // With both parts present they share one pair of brackets, joined by a comma in English
        // and by the enumeration comma in Chinese.
        QTest::newRow("archived and sealed") << 6 << 1 << 2 << "6 tokens on this device (incl. 1 archived, 2 sealed)"
                                             << "当前包含 6 个动态令牌（含 1 个归档、2 个加密未解锁）";
    }

    void clearDataTokensCount()
    {
        QFETCH(int, count);
        QFETCH(int, archived);
        QFETCH(int, sealed);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(en.clearDataTokensCount(count, archived, sealed), english);
        QCOMPARE(zh.clearDataTokensCount(count, archived, sealed), chinese);
    }

    // English puts one blank before "Lock" whatever the label is. Chinese adds one after a label
    // ending in a Latin letter or digit, and none after a Chinese character, punctuation or an
    // empty label.
    void bioLockTitles_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("ends in ID") << "Face ID" << "Face ID Lock" << "Face ID 安全锁";
        QTest::newRow("ends in digit") << "PIN2" << "PIN2 Lock" << "PIN2 安全锁";
        QTest::newRow("ends in Chinese") << "指纹" << "指纹 Lock" << "指纹安全锁";
        // The label's own blank is not trimmed and another one follows it, so both languages show
        // two.
        QTest::newRow("trailing blank") << "Windows Hello " << "Windows Hello  Lock" << "Windows Hello  安全锁";
        QTest::newRow("ends in punctuation") << "Hello!" << "Hello! Lock" << "Hello!安全锁";
        QTest::newRow("empty") << "" << " Lock" << "安全锁";
    }

    void bioLockTitles()
    {
        QFETCH(QString, label);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(en.bioLockTitleWithLabel(label), english);
        QCOMPARE(zh.bioLockTitleWithLabel(label), chinese);
        // The success notice never adds a space in Chinese.
        QCOMPARE(zh.enabledBioLockSuccess(label), QStringLiteral("已成功启用 ") + label + QStringLiteral("安全锁"));
        // The English notice uses a lower-case "lock", unlike the title, so neither can be built
        // from the other.
        QCOMPARE(en.enabledBioLockSuccess(label), QStringLiteral("Successfully enabled ") + label + QStringLiteral(" lock"));
    }

    void countsAndFlags()
    {
        QCOMPARE(en.itemCount(0), QStringLiteral("0 items"));
        // One is the single count with a singular noun in English; zero takes the plural. Chinese
        // uses the same form for 0 and 1.
        QCOMPARE(en.itemCount(1), QStringLiteral("1 item"));
        QCOMPARE(en.itemCount(2), QStringLiteral("2 items"));
        QCOMPARE(zh.itemCount(1), QStringLiteral("1 项"));
        QCOMPARE(zh.itemCount(0), QStringLiteral("0 项"));

        // The flag chooses the verb: true for a merge, false for a restore that replaces what was
        // there. The Chinese wording names the overwriting outright.
        QCOMPARE(en.importedRecordsFromSource(4, QStringLiteral("Aegis"), true), QStringLiteral("Successfully merged 4 records from Aegis"));
        QCOMPARE(en.importedRecordsFromSource(4, QStringLiteral("Aegis"), false), QStringLiteral("Successfully restored 4 records from Aegis"));
        QCOMPARE(zh.importedRecordsFromSource(4, QStringLiteral("Aegis"), true), QStringLiteral("成功合并导入 4 条记录 (来自 Aegis)"));
        QCOMPARE(zh.importedRecordsFromSource(4, QStringLiteral("Aegis"), false), QStringLiteral("成功覆盖恢复 4 条记录 (来自 Aegis)"));

        // The flag decides whether the product name is written short: true gives "Quendrel", false
        // "Quendrel TOTP".
        QCOMPARE(en.joinQuendrelSlogan(true), QStringLiteral("Join Quendrel for secure 2FA & credential protection"));
        QCOMPARE(en.joinQuendrelSlogan(false), QStringLiteral("Join Quendrel TOTP for secure 2FA & credential protection"));
        QCOMPARE(zh.joinQuendrelSlogan(true), QStringLiteral("加入 Quendrel，开启安全双因素与数字凭据保护"));
        QCOMPARE(zh.joinQuendrelSlogan(false), QStringLiteral("加入 Quendrel TOTP，开启安全双因素与数字凭据保护"));
        // Without arguments the platform decides.
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("macos"));
        QCOMPARE(en.desktopShortcutTips(), en.desktopShortcutTips(true));
        QCOMPARE(zh.joinQuendrelSlogan(), zh.joinQuendrelSlogan(true));
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        QCOMPARE(en.desktopShortcutTips(), en.desktopShortcutTips(false));
        QCOMPARE(zh.joinQuendrelSlogan(), zh.joinQuendrelSlogan(false));
        // Windows shows that the two defaults rest on different conditions: the shortcut tips take
        // false, as on Android, while the slogan takes true, as on macOS. One shared platform flag
        // could not serve both.
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("windows"));
        QCOMPARE(zh.desktopShortcutTips(), zh.desktopShortcutTips(false));
        QCOMPARE(en.joinQuendrelSlogan(), en.joinQuendrelSlogan(true));
        // Clears the override so that later tests do not run as Windows.
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
    }

    void buildSettingTexts()
    {
        // Expected texts are put together from the same AppConfig values, so the test holds for
        // whatever a build configures. The extra parentheses keep the commas inside the braces
        // from splitting the macro's arguments.
        QCOMPARE(en.footerDeveloperLines(), (QStringList{QStringLiteral("Developer Entity: ") + AppConfig::companyNameEn(),
                                                          QStringLiteral("ICP Filing: ") + AppConfig::icpFilingNumber()}));
        // Chinese labels the developer line but shows the filing number bare, while English labels
        // both lines.
        QCOMPARE(zh.footerDeveloperLines(), (QStringList{QStringLiteral("开发者主体：") + AppConfig::companyNameZh(), AppConfig::icpFilingNumber()}));
        QCOMPARE(en.icpFilingNumber(), QStringLiteral("ICP Filing: ") + AppConfig::icpFilingNumber());
        QCOMPARE(zh.icpFilingNumber(), AppConfig::icpFilingNumber());
        QCOMPARE(en.aboutDeveloper(), QStringLiteral("Developer: ") + AppConfig::companyNameEn());
        QCOMPARE(zh.aboutDeveloper(), QStringLiteral("开发者：") + AppConfig::companyNameZh());
        QCOMPARE(en.officialEmailCopied(), QStringLiteral("Official support email copied: ") + AppConfig::supportEmail());
        QCOMPARE(zh.accountNamePlaceholder(), QStringLiteral("账号名 (例如: ") + AppConfig::exampleAccountEmail() + QStringLiteral(")"));
        QCOMPARE(en.accountNameHint(), QStringLiteral("e.g. ") + AppConfig::exampleAccountEmail());
        QVERIFY(AppConfig::exampleLoginUrl().startsWith(QLatin1String("https://")));
        QCOMPARE(zh.websiteUrlHint(), QStringLiteral("例如：") + AppConfig::exampleLoginUrl());
        // Compares the beginning alone, up to the word after the configured prefix; the rest of
        // the sentence is not checked here.
        QVERIFY(en.aiEmptyAgentsSubEnabled().startsWith(QStringLiteral("Generate scoped ") + AppConfig::agentTokenPrefix() + QStringLiteral(" tokens")));
        // Needed because an empty setting would be missing from both sides of the comparisons
        // above, and they would still pass.
        for (const QString& value : {AppConfig::companyNameEn(), AppConfig::companyNameZh(), AppConfig::icpFilingNumber(),
                                     AppConfig::supportEmail(), AppConfig::agentTokenPrefix()})
            QVERIFY(!value.isEmpty());
    }

    void aiTexts()
    {
        // The status is matched without regard to case: "consumed", "Approved" and "REJECTED" each
        // find their label.
        QCOMPARE(en.aiStatusLabel(QStringLiteral("consumed")), QStringLiteral("Approved & Consumed"));
        QCOMPARE(zh.aiStatusLabel(QStringLiteral("Approved")), QStringLiteral("已批准"));
        QCOMPARE(en.aiStatusLabel(QStringLiteral("REJECTED")), QStringLiteral("Rejected"));
        QCOMPARE(zh.aiStatusLabel(QStringLiteral("expired")), QStringLiteral("已过期"));
        // An empty or unknown status is shown as pending, so a status added elsewhere reads as
        // waiting for a decision until it gets a label here.
        for (const QString& status : {QStringLiteral("PENDING"), QString(), QStringLiteral("whatever")}) {
            QCOMPARE(en.aiStatusLabel(status), QStringLiteral("Pending"));
            QCOMPARE(zh.aiStatusLabel(status), QStringLiteral("待审批"));
        }
        // Without an agent name a general term takes its place, "AI Agent" in English and its own
        // word in Chinese, so the sentence has no gap.
        QCOMPARE(en.aiConsentAuthReason(std::nullopt, QStringLiteral("x.com")), QStringLiteral("Confirm granting \"x.com\" credentials to AI Agent"));
        QCOMPARE(zh.aiConsentAuthReason(std::nullopt, QStringLiteral("x.com")), QStringLiteral("确认向 AI 助手 授权「x.com」认证凭据"));
        QCOMPARE(en.aiPendingBannerSingle(QStringLiteral("Cursor"), QStringLiteral("x.com")), QStringLiteral("Cursor requests x.com credentials"));
        QCOMPARE(zh.aiPendingBannerSingle(std::nullopt, QStringLiteral("x.com")), QStringLiteral("AI 助手 申请 x.com 凭据"));
        // The same scope has two labels: the consent text says "Current 2FA Code", the shorter
        // aiScopeLabel() just "2FA Code".
        QCOMPARE(en.aiConsentScopeLabel(QStringLiteral("totp_code")), QStringLiteral("Current 2FA Code"));
        QCOMPARE(zh.aiConsentScopeLabel(QStringLiteral("notes")), QStringLiteral("安全备注"));
        QCOMPARE(en.aiScopeLabel(QStringLiteral("totp_code")), QStringLiteral("2FA Code"));
        QCOMPARE(zh.aiScopeLabel(QStringLiteral("account")), QStringLiteral("账号"));
        // An unknown scope comes back as its raw name, so the user still sees what is being asked
        // for.
        QCOMPARE(zh.aiScopeLabel(QStringLiteral("ssh_key")), QStringLiteral("ssh_key"));
        QCOMPARE(en.aiConsentScopeLabel(QStringLiteral("Password")), QStringLiteral("Password"));
        QCOMPARE(en.aiMetricAgentsLabel(true), QStringLiteral("Active Agents"));
        QCOMPARE(zh.aiMetricAgentsLabel(false), QStringLiteral("已绑助手"));
        QCOMPARE(zh.aiPendingBannerMultiple(2), QStringLiteral("有 2 条 AI 凭据授权申请待确认"));
        QCOMPARE(en.aiCountRecords(30), QStringLiteral("30"));
    }

    void localeOfAccessor_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("isZh");
        QTest::addColumn<bool>("supported");
        QTest::newRow("zh-CN") << "zh-CN" << true << true;
        QTest::newRow("zh-TW") << "zh-TW" << true << true;
        QTest::newRow("zh-Hant") << "zh-Hant" << true << true;
        QTest::newRow("zh_CN") << "zh_CN" << true << true;
        QTest::newRow("ZH") << "ZH" << true << true;
        // The language part has to be exactly "zh"; a longer code that merely starts with those
        // letters is neither Chinese nor supported.
        QTest::newRow("zhx is not zh") << "zhx" << false << false;
        QTest::newRow("en-GB") << "en-GB" << false << true;
        // An accessor made for an unsupported locale answers in English, although the screens on a
        // French system show Chinese. That fallback is applied in AppLocaleState, before an
        // accessor is made.
        QTest::newRow("fr") << "fr" << false << false;
    }

    void localeOfAccessor()
    {
        QFETCH(QString, locale);
        QFETCH(bool, isZh);
        QFETCH(bool, supported);
        const AppLocalizations l10n(locale);
        QCOMPARE(l10n.isZh(), isZh);
        QCOMPARE(l10n.settings(), isZh ? QStringLiteral("设置") : QStringLiteral("Settings"));
        QCOMPARE(AppLocalizations::isSupported(locale), supported);
        // The state for code without a screen only asks for the "zh" prefix.
        AppLocaleState::setOverrideLocale(locale);
        // For "zhx" the two rules disagree: the accessor says not Chinese, while the state sees
        // the prefix and says Chinese. Both answers are pinned here, so replacing one rule with
        // the other fails that row.
        QCOMPARE(AppLocaleState::isZh(), locale.toLower().startsWith(QLatin1String("zh")));
    }

    void ofFollowsScope()
    {
        // The override is English on purpose: an object without a scope, or no object at all, gets
        // Chinese texts regardless of the current choice.
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        QVERIFY(AppLocalizations::of(nullptr).isZh());

        QObject outside;
        QVERIFY(AppLocalizations::of(&outside).isZh());

        // The order of declaration matters. Locals are destroyed in reverse, so leaf and middle
        // detach from their parents before root goes; otherwise root would delete children that
        // live on the stack.
        QObject root;
        AppLocalizations::installScope(&root);
        QObject middle(&root);
        QObject leaf(&middle);
        // The scope sits on root, two levels up, so the lookup has to climb from leaf through
        // middle. The next check shows that the search includes the object itself.
        QCOMPARE(AppLocalizations::of(&leaf).settings(), QStringLiteral("Settings"));
        QCOMPARE(AppLocalizations::of(&root).localeName(), QStringLiteral("en"));

        // A new choice takes effect through the scope already installed; nothing has to be
        // installed again.
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QCOMPARE(AppLocalizations::of(&leaf).settings(), QStringLiteral("设置"));

        // A French system: Chinese screens, English for code without a screen.
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppLocaleState::setSystemLanguagesForTesting(QStringList{"fr-FR"});
        // Through a scope the texts follow the screen locale, which falls back to zh-CN for
        // "fr-FR", whereas pick() follows isZh() and returns the English text.
        QVERIFY(AppLocalizations::of(&leaf).isZh());
        QCOMPARE(AppLocalizations::of(&leaf).localeName(), QStringLiteral("zh-CN"));
        QCOMPARE(AppLocaleState::pick(QStringLiteral("中"), QStringLiteral("en")), QStringLiteral("en"));
    }
};

// Defines main(), so this test builds as a program of its own, apart from the other test class.
QTEST_GUILESS_MAIN(AppLocalizationsTest)
#include "app_localizations_test.moc"
