/*
 * Pins down how a vault record is scored against the domain an agent names and how the matches are
 * ordered. The tiers are 100 for the same host, 80 for a subdomain in either direction, 70 for an
 * equal issuer, 50 for an issuer containing the domain or its first label, and 30 for a name
 * containing the domain. An account hint can raise a score but not create one. Each table row goes
 * through matchScore and then matchRecordsForDomain, so the two must agree on what counts as a
 * match.
 */
#include "core/services/ai_auth/ai_grant_crypto_service.h"
#include "support/test_record_builder.h"

#include <QtTest>

namespace {
using Builder = TestRecordBuilder;
const std::optional<QString> noHint;
} // namespace

// Which vault records fit the site an AI agent names, and in which order.
class AiRecordMatchTest : public QObject
{
    Q_OBJECT

private slots:
    void score_data()
    {
        QTest::addColumn<TotpRecord>("record");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<std::optional<QString>>("hint");
        QTest::addColumn<int>("score");
        const auto row = [](const char* name, const TotpRecord& record, const char* domain,
                            std::optional<QString> hint, int score) {
            QTest::newRow(name) << record << QString::fromUtf8(domain) << hint << score;
        };
        const TotpRecord site = Builder(1, "alice").website("https://www.github.com/login");
        row("host equal", site, "github.com", noHint, 100);
        row("host equal, domain with www", site, "www.github.com", noHint, 100);
        row("domain case and blanks", site, "  GitHub.COM ", noHint, 100);
        const TotpRecord sub = Builder(2, "alice").website("https://auth.example.com");
        row("record on a subdomain, www domain", sub, "www.example.com", noHint, 80);
        row("record on a subdomain, bare domain", sub, "example.com", noHint, 80);
        row("domain is a subdomain of the record", Builder(3, "a").website("example.com"), "login.example.com", noHint,
            80);
        // "badexample.com" ends with "example.com" but not with ".example.com", so a plain suffix
        // test would wrongly give 80.
        row("no dot boundary is no subdomain", Builder(4, "a").website("https://badexample.com"), "example.com", noHint,
            0);
        row("issuer equal", Builder(5, "a").issuer("GitHub.com"), "github.com", noHint, 70);
        row("issuer equal to the www domain", Builder(6, "a").issuer("www.github.com"), "www.github.com", noHint, 70);
        row("issuer contains domain", Builder(7, "a").issuer("Login at github.com"), "github.com", noHint, 50);
        row("issuer contains first label", Builder(8, "a").issuer("GitHub"), "github.com", noHint, 50);
        // The first label "qq" does occur in "QQ Mail", but two letters are too few to search for,
        // and the full "qq.com" is not there.
        row("first label too short", Builder(9, "a").issuer("QQ Mail"), "qq.com", noHint, 0);
        row("name contains domain", Builder(10, "me@qq.com").issuer("Tencent"), "qq.com", noHint, 30);
        row("address with a path but no scheme is taken whole",
            Builder(11, "x").website("github.com/login"), "github.com", noHint, 0);
        row("bare host without a scheme", Builder(12, "x").website("github.com"), "github.com", noHint, 100);
        row("nothing fits", Builder(13, "bank").issuer("Bank"), "github.com", noHint, 0);
        // The account hint.
        row("hint equal to the name", Builder(14, "Alice").issuer("GitHub"), "github.com", QStringLiteral(" alice "),
            100);
        // Containment in either direction adds 25, so 50 becomes 75. Equality, as in the row
        // above, adds 50 after trimming and ignoring case.
        row("hint contained in the name", Builder(15, "alice@corp").issuer("GitHub"), "github.com",
            QStringLiteral("alice"), 75);
        row("name contained in the hint", Builder(16, "alice").issuer("GitHub"), "github.com",
            QStringLiteral("alice@corp"), 75);
        // An empty string is contained in every string, so the empty name counts as part of "bob"
        // and gains the 25.
        row("empty name gains from any hint", Builder(17, "").issuer("GitHub"), "github.com", QStringLiteral("bob"),
            75);
        // Name and hint are equal here, but the bonus is added only to a score above 0.
        row("hint gives nothing without a match", Builder(18, "bob").issuer("Bank"), "github.com",
            QStringLiteral("bob"), 0);
        // Skipped records.
        row("archived", Builder(19, "a").website("github.com").archived(), "github.com", noHint, 0);
        row("invalid (nothing in it)", Builder(20, "  "), "github.com", noHint, 0);
        row("empty domain", site, "   ", noHint, 0);
    }
    void score()
    {
        QFETCH(TotpRecord, record);
        QFETCH(QString, domain);
        QFETCH(std::optional<QString>, hint);
        QFETCH(int, score);
        QCOMPARE(AiGrantCryptoService::matchScore(record, domain, hint), score);
        const QList<TotpRecord> matched = AiGrantCryptoService::matchRecordsForDomain({record}, domain, hint);
        // A score of 0 means the record is left out, not listed last.
        QCOMPARE(matched.size(), score > 0 ? 1 : 0);
    }

    // Best first; equal scores keep the vault's order.
    void orderIsByScoreThenListOrder()
    {
        // The list order differs from the score order on purpose. Records 2 and 4 tie at 50 and
        // must stay in that order, which needs a stable sort; record 6 drops out.
        const QList<TotpRecord> records{
            Builder(1, "name github.com"),                        // 30
            Builder(2, "x").issuer("GitHub"),                     // 50
            Builder(3, "y").website("https://github.com"),        // 100
            Builder(4, "z").issuer("github inc"),                 // 50
            Builder(5, "w").website("https://gist.github.com"),   // 80
            Builder(6, "v").issuer("Other"),                      // 0
        };
        QList<qint64> ids;
        for (const TotpRecord& record : AiGrantCryptoService::matchRecordsForDomain(records, "github.com", noHint))
            ids.append(record.id());
        QCOMPARE(ids, (QList<qint64>{3, 5, 2, 4, 1}));
    }
};

QTEST_GUILESS_MAIN(AiRecordMatchTest)
#include "ai_record_match_test.moc"
