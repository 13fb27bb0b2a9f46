// Duplicate matching of a merge import, the way the session's import runs it: every incoming
// record is looked up among the vault's records and then among the records added before it,
// and joined into the first duplicate found. Lists of 5,000 records that share one secret
// (distinct accounts; and accounts whose issuers contain one another, a few under known
// brands) and of 10,000 records with distinct secrets, into a 200-record vault. Also the
// full-list merge of 5,000 local records against 5,000 server records that share one secret.
// The counts printed show what was judged duplicate; they must not change with the speed.

#include "core/services/sync/record_duplicate_index.h"
#include "core/services/sync/totp_merge_engine.h"

#include "bench_clock.h"

#include <QDateTime>

#include <cstdio>

namespace {

const QString kSharedSecret = QStringLiteral("JBSW Y3DP EHPK 3PXP");

QString secretFor(int n)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString secret = QStringLiteral("JBSWY3DP");
    for (int shift = 25; shift >= 0; shift -= 5)
        secret += QLatin1Char(alphabet[(n >> shift) & 31]);
    return secret;
}

enum class Shape { distinctAccounts, containingIssuers, distinctSecrets };

TotpRecord make(int n, Shape shape, qint64 id = 0)
{
    static const char* const brands[] = {"GitHub", "Google", "Microsoft", "Amazon", "Dropbox"};
    TotpRecordFields f;
    f.id = id;
    f.name = QStringLiteral("user") + QString::number(n) + QStringLiteral("@example.com");
    switch (shape) {
    case Shape::distinctAccounts:
        // Same width: no issuer contains another.
        f.issuer = QStringLiteral("Service ") + QString::number(100000 + n);
        f.secret = n % 2 == 0 ? kSharedSecret : kSharedSecret.toLower();
        break;
    case Shape::containingIssuers:
        f.issuer = n % 10 == 0 ? QString::fromLatin1(brands[n % 50 / 10])
                               : QStringLiteral("Issuer ") + QString::number(n % 997);
        f.secret = kSharedSecret;
        break;
    case Shape::distinctSecrets:
        f.issuer = QStringLiteral("Issuer ") + QString::number(n % 97);
        f.secret = secretFor(n);
        break;
    }
    if (n % 3 == 0)
        f.password = QStringLiteral("pw") + QString::number(n);
    f.updatedAt = QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC);
    return TotpRecord(std::move(f));
}

// The import's matching loop: joined into the vault's first duplicate, else into the first
// duplicate among the records added so far, else added.
void runImport(const char* label, const QList<TotpRecord>& vault, const QList<TotpRecord>& incoming)
{
    BenchClock clock;
    clock.start();
    QList<TotpRecord> existing = vault;
    QList<TotpRecord> added;
    RecordDuplicateIndex existingIndex(existing);
    RecordDuplicateIndex addedIndex({});
    int joinedIntoVault = 0;
    for (const TotpRecord& record : incoming) {
        if (const std::optional<qsizetype> at = existingIndex.firstDuplicateOf(record)) {
            existing[*at] = TotpMergeEngine::mergeDuplicateRecords(existing[*at], record);
            existingIndex.replace(*at, existing[*at]);
            ++joinedIntoVault;
        } else if (const std::optional<qsizetype> same = addedIndex.firstDuplicateOf(record)) {
            added[*same] = TotpMergeEngine::mergeDuplicateRecords(added[*same], record);
            addedIndex.replace(*same, added[*same]);
        } else {
            added.append(record);
            addedIndex.append(record);
        }
    }
    std::printf("%-44s %9.1f ms CPU, %9.1f ms wall; %lld in, %d joined into the vault, %lld added\n", label,
                clock.cpuMs(), clock.wallMs(), static_cast<long long>(incoming.size()), joinedIntoVault,
                static_cast<long long>(added.size()));
    std::fflush(stdout);
}

} // namespace

int main()
{
    std::printf("load %s\n", benchLoadAverage().c_str());
    for (const Shape shape : {Shape::distinctAccounts, Shape::containingIssuers, Shape::distinctSecrets}) {
        const int count = shape == Shape::distinctSecrets ? 10000 : 5000;
        QList<TotpRecord> vault;
        for (int i = 0; i < 200; ++i)
            vault.append(make(1000000 + i * 7, shape, i + 1));
        QList<TotpRecord> incoming;
        for (int i = 0; i < count; ++i)
            incoming.append(make(i, shape));
        const char* label = shape == Shape::distinctAccounts ? "import 5,000, one secret, distinct accounts"
            : shape == Shape::containingIssuers              ? "import 5,000, one secret, issuers containing"
                                                             : "import 10,000, distinct secrets";
        runImport(label, vault, incoming);
    }

    QList<TotpRecord> local;
    QList<TotpRecord> remote;
    for (int i = 0; i < 5000; ++i) {
        local.append(make(i, Shape::distinctAccounts, 1734000000000000LL + i));
        remote.append(make(4999 - i, Shape::distinctAccounts, i + 1));
    }
    BenchClock clock;
    clock.start();
    const TotpMergePlan plan = TotpMergeEngine::evaluateMerge(local, {}, {}, {}, remote);
    std::printf("%-44s %9.1f ms CPU, %9.1f ms wall; merged=%lld toCreate=%lld toUpdate=%lld\n",
                "full-list merge 5,000 vs 5,000, one secret", clock.cpuMs(), clock.wallMs(),
                static_cast<long long>(plan.merged.size()), static_cast<long long>(plan.toCreate.size()),
                static_cast<long long>(plan.toUpdate.size()));
    return 0;
}
