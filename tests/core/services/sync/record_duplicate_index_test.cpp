#include "core/services/sync/record_duplicate_index.h"
#include "core/services/sync/totp_merge_engine.h"
#include "support/test_record_builder.h"

#include <QSet>
#include <QTest>

namespace {

// Records that mostly share one secret (written in case and space variants): names and
// issuers of two words that equal, contain ("anna.bob" in "joanna.bobby") or miss one another,
// in letter-case and space variants; brands by issuer, name or icon; now and then an empty
// name or issuer, no secret, an id or a passkey in common.
TotpRecord trickyRecord(int i)
{
    static const QStringList first = {"ann", "anna", "joanna", "bob", "bobby", "cy", "cyd", "dee", "ed", "fred", "ned"};
    static const QStringList second = {"alpha", "alphabet", "beta", "gamma", "gam",  "delta", "omega",
                                       "mega",  "zeta",     "eta",  "theta", "iota", "pi"};
    static const QStringList secrets = {
        "JBSWY3DPEHPK3PXP", "jbsw y3dp ehpk 3pxp", " JBSWY3DP EHPK3PXP ", "JBSWY3DPEHPK3PXP",
        "GEZDGNBVGY3TQOJQ", "JBSWY3DPEHPK3PXP",    "JBSWY3DPEHPK3PXP",    ""};
    const int a = (i * 7) % 11;
    const int b = (i * 5 + i / 11) % 13;
    QString name = first[a] + QLatin1Char('.') + second[b];
    if (i % 3 == 0)
        name = QLatin1Char(' ') + name.toUpper();
    if (i % 41 == 17)
        name.clear();
    else if (i % 19 == 3)
        name = QStringLiteral("someone@gmail.com");
    TestRecordBuilder builder(i % 37 == 11 ? 900 + i % 3 : 0, name);
    if (i % 11 == 2)
        builder.issuer(i % 2 ? "GitHub" : "Google ");
    else if (i % 43 != 21)
        builder.issuer(second[(i * 3 + i / 7) % 13] + QLatin1Char(' ') + first[(i / 3) % 11]);
    const QString secret = secrets[(i * 3 + i / 7) % secrets.size()];
    if (!secret.isEmpty())
        builder.secret(secret);
    if (i % 29 == 4)
        builder.iconKey(QStringLiteral("github"));
    if (i % 4 == 1)
        builder.password(i % 8 == 1 ? "same" : "other");
    if (i % 6 == 2)
        builder.website("https://www.org.example/login");
    if (i % 31 == 5)
        builder.passkey(QStringLiteral("cred%1").arg(i % 2));
    return builder.build();
}

std::optional<qsizetype> firstPairedByEveryPair(const QList<TotpRecord>& list, const TotpRecord& record)
{
    for (qsizetype j = 0; j < list.size(); ++j) {
        if (TotpMergeEngine::areRecordsDuplicate(list[j], record))
            return j;
    }
    return std::nullopt;
}

} // namespace

// The index must give exactly what testing every pair gives.
class RecordDuplicateIndexTest : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithEveryPairTested()
    {
        // Small pools of names, issuers, secrets, passwords and sites make many near misses.
        const QStringList names = {"alice", "Alice ", "bob", "", "carol@example.com"};
        const QStringList issuers = {"GitHub", "github", "Google", "", "Bank"};
        const QStringList secrets = {"JBSWY3DPEHPK3PXP", "jbsw y3dp ehpk 3pxp", "GEZDGNBVGY3TQOJQ", "", "MFRGGZDFMZTWQ2LK",
                                     "ONSWG4TFOQ======", "NBSWY3DP", "KRUGS4ZAON2HE2LOM4", "", "GEZDGNBV"};
        QList<TotpRecord> existing;
        QList<TotpRecord> incoming;
        for (int i = 0; i < 400; ++i) {
            const QString name = i % 3 == 0 ? names[i % names.size()] : QStringLiteral("user%1").arg(i % 37);
            TestRecordBuilder b(i % 13 == 0 ? (i % 39) : 0, name);
            if (!issuers[(i / 5) % issuers.size()].isEmpty())
                b.issuer(issuers[(i / 5) % issuers.size()]);
            if (i % 5 == 4) {
                // Spaces and case do not matter to the comparison.
                b.secret(secrets[(i / 5) % secrets.size()]);
            } else if (i % 5 != 3) {
                b.secret(QStringLiteral("JBSWY3DP") + QChar(u'A' + (i * 7) % 26) + QChar(u'A' + (i / 26) % 26));
            }
            if (i % 4 == 1)
                b.password(i % 8 == 1 ? "same" : "other");
            if (i % 6 == 2)
                b.website("https://www.github.com/login");
            if (i % 11 == 3)
                b.passkey(QStringLiteral("cred%1").arg(i % 3));
            (i % 2 ? existing : incoming).append(b.build());
        }
        const RecordDuplicateIndex index(existing);
        int duplicates = 0;
        for (const TotpRecord& record : incoming) {
            std::optional<qsizetype> expected;
            for (qsizetype j = 0; j < existing.size() && !expected; ++j) {
                if (TotpMergeEngine::areRecordsDuplicate(existing[j], record))
                    expected = j;
            }
            QCOMPARE(index.firstDuplicateOf(record), expected);
            duplicates += expected ? 1 : 0;
        }
        // The pools are meant to give both answers often.
        QVERIFY2(duplicates > 20 && duplicates < incoming.size() - 20, qPrintable(QString::number(duplicates)));
    }

    void sharedSecretAgreesWithEveryPair()
    {
        QList<TotpRecord> list;
        // Records with an empty name or issuer pair with every record of their secret: they go
        // to the end, or they would answer every lookup.
        QList<TotpRecord> open;
        for (int i = 0; i < 120; ++i) {
            const TotpRecord record = trickyRecord(i);
            (record.name().isEmpty() || !record.issuer() ? open : list).append(record);
        }
        list.append(open);
        RecordDuplicateIndex index(list);
        QSet<qsizetype> answers;
        int inFront = 0;
        for (int i = 400; i < 800; ++i) {
            const TotpRecord record = trickyRecord(i);
            const std::optional<qsizetype> expected = firstPairedByEveryPair(list, record);
            QCOMPARE(index.firstDuplicateOf(record), expected);
            answers.insert(expected.value_or(-1));
            inFront += expected && *expected < list.size() - open.size() ? 1 : 0;
        }
        // The lookups are meant to land all over the list, and often past its front.
        QVERIFY2(answers.size() > 40 && inFront > 100 && inFront < 300,
                 qPrintable(QString::number(answers.size()) + QLatin1Char(' ') + QString::number(inFront)));

        // Among the records of the record's secret only, with some taken out and some changed.
        QSet<qsizetype> taken;
        for (qsizetype j = 0; j < list.size(); j += 3) {
            index.remove(j);
            taken.insert(j);
        }
        for (qsizetype j = 1; j < list.size(); j += 5) {
            list[j] = trickyRecord(int(j) + 1000);
            index.replace(j, list[j]);
            taken.remove(j);
        }
        for (int i = 800; i < 1200; ++i) {
            const TotpRecord record = trickyRecord(i);
            const QString secret = TotpMergeEngine::normalizeSecret(record.secret());
            std::optional<qsizetype> expected;
            for (qsizetype j = 0; j < list.size() && !expected && !secret.isEmpty(); ++j) {
                if (!taken.contains(j) && TotpMergeEngine::normalizeSecret(list[j].secret()) == secret
                    && TotpMergeEngine::areRecordsDuplicate(list[j], record))
                    expected = j;
            }
            QCOMPARE(index.firstDuplicateSharingSecretOf(record), expected);
        }
    }

    void sharedSecretAgreesWithEveryPairThroughAnImport()
    {
        // The import's loop: each record joins the first duplicate or is added; the index
        // follows every change and answers as the scan over the list does at every step.
        QList<TotpRecord> list;
        RecordDuplicateIndex index({});
        int joined = 0;
        for (int i = 0; i < 600; ++i) {
            const TotpRecord record = trickyRecord(i);
            const std::optional<qsizetype> expected = firstPairedByEveryPair(list, record);
            QCOMPARE(index.firstDuplicateOf(record), expected);
            if (expected) {
                list[*expected] = TotpMergeEngine::mergeDuplicateRecords(list[*expected], record);
                index.replace(*expected, list[*expected]);
                ++joined;
            } else {
                list.append(record);
                index.append(record);
            }
        }
        QVERIFY2(joined > 100 && list.size() > 20, qPrintable(QString::number(list.size())));
    }

    void followsAppendAndReplace()
    {
        RecordDuplicateIndex index({});
        const TotpRecord a = TestRecordBuilder(0, "alice").secret("JBSWY3DPEHPK3PXP").build();
        QVERIFY(!index.hasDuplicateOf(a));
        index.append(a);
        QCOMPARE(index.firstDuplicateOf(a), 0);
        index.replace(0, TestRecordBuilder(0, "alice").secret("GEZDGNBVGY3TQOJQ").build());
        QVERIFY(!index.hasDuplicateOf(a));
    }
};

QTEST_GUILESS_MAIN(RecordDuplicateIndexTest)
#include "record_duplicate_index_test.moc"
