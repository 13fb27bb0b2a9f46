/*
 * Checks the AI screens' formatted texts with one data-driven test. The data function calls the
 * formatters on two shared localization objects, English and Chinese, and stores each result
 * beside the literal text it must equal. Qt Test then runs the test function once per row, which
 * only compares the two strings. All formatter calls therefore happen while the table is built,
 * before the first comparison.
 */
#include "core/localization/app_localizations.h"

#include <QTest>

namespace {
// Both objects are constructed during static initialization, before the main macro creates its
// application object. They are const, so rows can share them and their order does not matter.
const AppLocalizations en(QStringLiteral("en"));
const AppLocalizations zh(QStringLiteral("zh-CN"));
} // namespace

// Every formatting text of the AI screens, in both languages: the values land where they
// belong, with exactly the blanks and punctuation of each language.
class AiAuthLocalizationsTest : public QObject
{
    Q_OBJECT

private slots:
    void formatters_data()
    {
        // Every row must stream two QString values in this order, actual then expected, or a
        // failure would report them the wrong way round.
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        // Covers rows with a fixed tag. The loops below call QTest::addRow instead, because their
        // tags are built from the tested value.
        auto row = [](const char* name, const QString& actual, const QString& expected) {
            QTest::newRow(name) << actual << expected;
        };
        const QString d = QStringLiteral("github.com");
        // An absent agent name must give the language's generic one: "AI Agent" in English, "AI
        // 助手" in Chinese.
        const std::optional<QString> none;
        const std::optional<QString> cursor = QStringLiteral("Cursor");

        row("aiAgentBlockedDomain en", en.aiAgentBlockedDomain(d), QStringLiteral("Blocked: github.com"));
        row("aiAgentBlockedDomain zh", zh.aiAgentBlockedDomain(d), QStringLiteral("已屏蔽: github.com"));
        row("aiBoundDialogTitle en", en.aiBoundDialogTitle(QStringLiteral("Cursor")), QStringLiteral("Bound \"Cursor\""));
        row("aiBoundDialogTitle zh", zh.aiBoundDialogTitle(QStringLiteral("Cursor")), QStringLiteral("已绑定「Cursor」"));
        row("aiConsentAuthReason en", en.aiConsentAuthReason(cursor, d), QStringLiteral("Confirm granting \"github.com\" credentials to Cursor"));
        row("aiConsentAuthReason zh", zh.aiConsentAuthReason(cursor, d), QStringLiteral("确认向 Cursor 授权「github.com」认证凭据"));
        row("aiConsentAuthReason en default", en.aiConsentAuthReason(none, d), QStringLiteral("Confirm granting \"github.com\" credentials to AI Agent"));
        row("aiConsentAuthReason zh default", zh.aiConsentAuthReason(none, d), QStringLiteral("确认向 AI 助手 授权「github.com」认证凭据"));
        row("aiConsentRequestIp en", en.aiConsentRequestIp(QStringLiteral("1.2.3.4")), QStringLiteral("Request IP: 1.2.3.4"));
        row("aiConsentRequestIp zh", zh.aiConsentRequestIp(QStringLiteral("1.2.3.4")), QStringLiteral("请求来源 IP：1.2.3.4"));
        row("aiConsentTargetDomain en", en.aiConsentTargetDomain(d), QStringLiteral("Target Site: github.com"));
        row("aiConsentTargetDomain zh", zh.aiConsentTargetDomain(d), QStringLiteral("目标站点：github.com"));
        // The five arrays are read in parallel, so one index must mean the same scope in each. The
        // last two entries cover the fallback: an unlisted scope comes back unchanged, and
        // matching is case-sensitive, so "password" gives "密码" in Chinese but "Password" stays
        // "Password".
        const char* scopes[] = {"account", "password", "totp_code", "notes", "ssh_key", "Password"};
        const char* consentEn[] = {"Account", "Password", "Current 2FA Code", "Secure Notes", "ssh_key", "Password"};
        const char* consentZh[] = {"账号", "密码", "当期动态码", "安全备注", "ssh_key", "Password"};
        const char* listEn[] = {"Account", "Password", "2FA Code", "Notes", "ssh_key", "Password"};
        const char* listZh[] = {"账号", "密码", "动态码", "备注", "ssh_key", "Password"};
        // The bound is written by hand: an entry added to the arrays is tested only once this
        // number grows too, and a bound beyond the shortest array would read past its end.
        for (int i = 0; i < 6; ++i) {
            const QString scope = QString::fromUtf8(scopes[i]);
            // The narrow literals hold Chinese text as well, so they are decoded as UTF-8
            // explicitly.
            QTest::addRow("aiConsentScopeLabel en %s", scopes[i]) << en.aiConsentScopeLabel(scope) << QString::fromUtf8(consentEn[i]);
            QTest::addRow("aiConsentScopeLabel zh %s", scopes[i]) << zh.aiConsentScopeLabel(scope) << QString::fromUtf8(consentZh[i]);
            QTest::addRow("aiScopeLabel en %s", scopes[i]) << en.aiScopeLabel(scope) << QString::fromUtf8(listEn[i]);
            QTest::addRow("aiScopeLabel zh %s", scopes[i]) << zh.aiScopeLabel(scope) << QString::fromUtf8(listZh[i]);
        }
        row("aiCountAgents en", en.aiCountAgents(3), QStringLiteral("3"));
        // Chinese adds a blank and a measure word to the number, "3 个", where English shows the
        // bare digits.
        row("aiCountAgents zh", zh.aiCountAgents(3), QStringLiteral("3 个"));
        row("aiCountRecords en", en.aiCountRecords(0), QStringLiteral("0"));
        row("aiCountRecords zh", zh.aiCountRecords(30), QStringLiteral("30 条"));
        row("aiMetricAgentsLabel en active", en.aiMetricAgentsLabel(true), QStringLiteral("Active Agents"));
        row("aiMetricAgentsLabel en bound", en.aiMetricAgentsLabel(false), QStringLiteral("Bound Agents"));
        row("aiMetricAgentsLabel zh active", zh.aiMetricAgentsLabel(true), QStringLiteral("生效助手"));
        row("aiMetricAgentsLabel zh bound", zh.aiMetricAgentsLabel(false), QStringLiteral("已绑助手"));
        row("aiPendingBannerMultiple en", en.aiPendingBannerMultiple(2), QStringLiteral("2 AI credential requests awaiting your approval"));
        row("aiPendingBannerMultiple zh", zh.aiPendingBannerMultiple(12), QStringLiteral("有 12 条 AI 凭据授权申请待确认"));
        row("aiPendingBannerSingle en", en.aiPendingBannerSingle(cursor, d), QStringLiteral("Cursor requests github.com credentials"));
        row("aiPendingBannerSingle zh", zh.aiPendingBannerSingle(cursor, d), QStringLiteral("Cursor 申请 github.com 凭据"));
        row("aiPendingBannerSingle en default", en.aiPendingBannerSingle(none, d), QStringLiteral("AI Agent requests github.com credentials"));
        row("aiPendingBannerSingle zh default", zh.aiPendingBannerSingle(none, d), QStringLiteral("AI 助手 申请 github.com 凭据"));
        row("aiRevokeDialogTitle en", en.aiRevokeDialogTitle(QStringLiteral("Cursor")), QStringLiteral("Revoke \"Cursor\"?"));
        row("aiRevokeDialogTitle zh", zh.aiRevokeDialogTitle(QStringLiteral("Cursor")), QStringLiteral("吊销「Cursor」？"));
        // Unlike scopes, statuses match in any case: "APPROVED" gives "Approved". An empty or
        // unknown status reads as pending, so the "PENDING" row alone cannot tell a real match
        // from that fallback.
        const char* statuses[] = {"consumed", "APPROVED", "Rejected", "expired", "PENDING", "", "unknown"};
        const char* statusEn[] = {"Approved & Consumed", "Approved", "Rejected", "Expired", "Pending", "Pending", "Pending"};
        const char* statusZh[] = {"已批准并提取", "已批准", "已拒绝", "已过期", "待审批", "待审批", "待审批"};
        // Seven is the length of all three status arrays and must change together with them.
        for (int i = 0; i < 7; ++i) {
            const QString status = QString::fromUtf8(statuses[i]);
            QTest::addRow("aiStatusLabel en '%s'", statuses[i]) << en.aiStatusLabel(status) << QString::fromUtf8(statusEn[i]);
            QTest::addRow("aiStatusLabel zh '%s'", statuses[i]) << zh.aiStatusLabel(status) << QString::fromUtf8(statusZh[i]);
        }
        // Values are inserted as typed: no placeholder inside them is filled in again.
        row("value with placeholders", en.aiConsentAuthReason(QStringLiteral("%2 {domain}"), QStringLiteral("%1")),
            QStringLiteral("Confirm granting \"%1\" credentials to %2 {domain}"));
    }
    void formatters()
    {
        // QFETCH looks a column up by the variable's name, so these names and types must match the
        // addColumn calls.
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }
};

// Runs the test without a GUI application, so it needs no display.
QTEST_GUILESS_MAIN(AiAuthLocalizationsTest)
#include "ai_auth_localizations_test.moc"
