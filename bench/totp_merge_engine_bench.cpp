// Full-list merge of a 10,000-record vault against a 10,000-record server list.
//
// Server: ids 1..10000, one secret each, every tenth record password-only.
// Local: ids 1..5000 shared with the server (1,000 of them edited on both sides, half
// newer here, half newer there); 4,900 records added on this device under temporary ids
// with the secrets of server records 5001..9900 (paired by secret); 100 dirty new rows that
// the server has never seen. A twentieth is deleted: 250 shared ids deleted here while
// offline, 250 reported deleted by the server.

#include "core/services/sync/totp_merge_engine.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const qint64 kTempBase = 1734000000000000LL;
const qint64 kBaseTime = 1700000000;

QString secretFor(int i)
{
    // Base32 text unique per index.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString s = QStringLiteral("JBSWY3DP");
    for (int n = i; n > 0 || s.size() < 16; n /= 32)
        s.append(QLatin1Char(alphabet[n % 32]));
    return s;
}

TotpRecord make(qint64 id, int index, qint64 updated, bool withSecret, const QString& tag)
{
    TotpRecordFields f;
    f.id = id;
    f.name = QStringLiteral("user%1@example.com").arg(index);
    f.issuer = QStringLiteral("Service %1 %2").arg(index % 700).arg(tag);
    if (withSecret)
        f.secret = secretFor(index);
    else
        f.password = QStringLiteral("pw-%1").arg(index);
    f.websiteUrl = QStringLiteral("https://service%1.example.org").arg(index % 700);
    f.createdAt = QDateTime::fromSecsSinceEpoch(kBaseTime, Qt::UTC);
    f.updatedAt = QDateTime::fromSecsSinceEpoch(updated, Qt::UTC);
    f.syncVersion = index;
    return TotpRecord(std::move(f));
}

} // namespace

int main()
{
    QList<TotpRecord> remote;
    QList<TotpRecord> local;
    QSet<qint64> pendingDeleted;
    QSet<qint64> remoteDeleted;
    QSet<qint64> synced;

    for (int i = 1; i <= 10000; ++i) {
        const bool withSecret = i % 10 != 0;
        qint64 remoteTime = kBaseTime + 100;
        if (i <= 1000 && i % 2 == 0)
            remoteTime += 50; // edited on both sides, newer on the server
        remote.append(make(i, i, remoteTime, withSecret, QStringLiteral("srv")));
    }
    for (int i = 1; i <= 5000; ++i) {
        synced.insert(i);
        const bool withSecret = i % 10 != 0;
        qint64 localTime = kBaseTime + 100;
        if (i <= 1000)
            localTime += (i % 2 == 0) ? 20 : 80; // edited on both sides
        if (i > 4750) {
            pendingDeleted.insert(i);
            continue;
        }
        if (i > 4500)
            remoteDeleted.insert(i);
        local.append(make(i, i, localTime, withSecret, QStringLiteral("loc")));
    }
    for (int i = 5001; i <= 9900; ++i)
        local.append(make(kTempBase + i, i, kBaseTime + 90, i % 10 != 0, QStringLiteral("dev")));
    for (int i = 0; i < 100; ++i)
        local.append(make(kTempBase + 20000 + i, 20000 + i, kBaseTime + 200, true, QStringLiteral("new")));

    std::vector<double> runs;
    TotpMergePlan plan;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        plan = TotpMergeEngine::evaluateMerge(local, pendingDeleted, synced, remoteDeleted, remote);
        runs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(runs.begin(), runs.end());

    std::printf("evaluateMerge: %lld local vs %lld server records\n", static_cast<long long>(local.size()),
                static_cast<long long>(remote.size()));
    std::printf("  plan: merged=%lld toCreate=%lld toUpdate=%lld remoteIdsToDelete=%lld\n",
                static_cast<long long>(plan.merged.size()), static_cast<long long>(plan.toCreate.size()),
                static_cast<long long>(plan.toUpdate.size()), static_cast<long long>(plan.remoteIdsToDelete.size()));
    std::printf("  time: min %.2f ms, median %.2f ms, max %.2f ms over %zu runs (target < 110 ms)\n", runs.front(),
                runs[runs.size() / 2], runs.back(), runs.size());
    std::printf("  median / target: %.2f\n", runs[runs.size() / 2] / 110.0);
    return 0;
}
