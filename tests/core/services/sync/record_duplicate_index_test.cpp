#include "core/services/sync/record_duplicate_index.h"
#include "core/services/sync/totp_merge_engine.h"
#include "support/test_record_builder.h"

#include <QTest>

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
