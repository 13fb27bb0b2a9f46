// Sorting and grouping 10,000 records with mixed Chinese, Latin and digit titles.
// Targets: under 30 ms warm (sort keys cached), under 150 ms cold (empty sort-key cache).
#include "core/utils/record_sorter.h"

#include "bench_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <string>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>
#include "bench_stats.h"

using benchstats::median;

namespace {

QList<TotpRecord> makeRecords(int count)
{
    std::mt19937 rng(20241214);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const QString latin = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    QList<TotpRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString title;
        switch (i % 3) {
        case 0: // two to four common ideographs
            for (int c = 0, n = 2 + pick(3); c < n; ++c)
                title += QChar(char16_t(0x4E00 + pick(0x9FA5 - 0x4E00 + 1)));
            break;
        case 1: // a capitalised word
            for (int c = 0, n = 4 + pick(8); c < n; ++c)
                title += latin.at(pick(26));
            title[0] = title[0].toUpper();
            break;
        default: // a digit first
            title = QString::number(pick(1000)) + latin.at(pick(26)) + latin.at(pick(26));
            break;
        }
        const QString name = QStringLiteral("user%1@example.com").arg(pick(100000));
        records.append(TotpRecord(TotpRecordFields{.id = i + 1, .name = name, .issuer = title, .isFavorite = pick(50) == 0}));
    }
    return records;
}

double lastWallMs = 0;

double timeSortAndGroup(const QList<TotpRecord>& records, qsizetype* groups)
{
    BenchClock clock;
    clock.start();
    const QList<TotpRecord> sorted = RecordSorter::sort(records);
    *groups = RecordSorter::group(sorted).size();
    lastWallMs = clock.wallMs();
    return clock.cpuMs();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QList<TotpRecord> records = makeRecords(10000);
    qsizetype groups = 0;

    BenchClock init;
    init.start();
    RecordSorter::sortKey(QStringLiteral("中"));
    const double initMs = init.cpuMs();
    RecordSorter::clearKeyCache();

    // The first sort also reads every ideograph's pinyin from ICU once.
    const double firstMs = timeSortAndGroup(records, &groups);

    std::vector<double> cold, coldWall, warm, warmWall;
    for (int run = 0; run < 7; ++run) {
        RecordSorter::clearKeyCache();
        cold.push_back(timeSortAndGroup(records, &groups));
        coldWall.push_back(lastWallMs);
        warm.push_back(timeSortAndGroup(records, &groups));
        warmWall.push_back(lastWallMs);
    }
    // 10,000 titles and names exceed the 2000-entry key cache, so "warm" above still computes
    // most keys. With a list whose distinct texts fit the cache, keys are all cache hits:
    QList<TotpRecord> fitting = records.mid(0, 900);
    RecordSorter::clearKeyCache();
    timeSortAndGroup(fitting, &groups);
    std::vector<double> fitWarm;
    for (int run = 0; run < 7; ++run)
        fitWarm.push_back(timeSortAndGroup(fitting, &groups));

    const double coldMs = median(cold);
    const double warmMs = median(warm);
    std::printf("records: %lld, groups: %lld; load average %s on %d cores\n", static_cast<long long>(records.size()),
                static_cast<long long>(groups), benchLoadAverage().c_str(), QThread::idealThreadCount());
    std::printf("times are CPU time of the sorting thread (wall time in brackets)\n");
    std::printf("pinyin transliterator start-up (once per process): %.1f ms\n", initMs);
    std::printf("first sort+group (pinyin of every ideograph read once): %.1f ms\n", firstMs);
    std::printf("cold sort+group (empty sort-key cache), median of 7: %.1f ms [%.1f ms], target < 150 ms: %s\n", coldMs,
                median(coldWall), coldMs < 150 ? "met" : "NOT met");
    std::printf("warm sort+group (repeat), median of 7: %.1f ms [%.1f ms], target < 30 ms: %s\n", warmMs,
                median(warmWall), warmMs < 30 ? "met" : "NOT met");
    std::printf("warm sort+group of 900 records whose keys all fit the cache: %.2f ms\n", median(fitWarm));
    return 0;
}
