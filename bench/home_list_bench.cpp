// The home list with 10,000 active records (Chinese and Latin titles, folders):
// - per keystroke of a typed, then erased, query: filter the kept order, group and lay out the
//   grouped list offscreen; target under 16 ms, median and worst;
// - the order itself, once per change of the records;
// - resident memory with 10,000 records shown against 100; target under 64 MB more;
// - idle CPU with the window shown, 1,000 records and one live code; target under 1 % of a core.
#include "core/services/platform/totp_clock_ticker.h"
#include "core/utils/record_sorter.h"
#include "core/utils/codes/totp_code.h"
#include "features/home/grouped_record_list.h"
#include "features/home/home_record_filter.h"

#include "bench_clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

QList<TotpRecord> makeRecords(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const QString latin = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    const QStringList folders{QStringLiteral("Work"), QStringLiteral("Personal"), QStringLiteral("服务器"),
                              QStringLiteral("Finance"), QStringLiteral("游戏")};
    QList<TotpRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString title;
        if (i % 2 == 0) {
            for (int c = 0, n = 2 + pick(3); c < n; ++c)
                title += QChar(char16_t(0x4E00 + pick(0x9FA5 - 0x4E00 + 1)));
        } else {
            for (int c = 0, n = 4 + pick(8); c < n; ++c)
                title += latin.at(pick(26));
            title[0] = title[0].toUpper();
        }
        TotpRecordFields f;
        f.id = i + 1;
        f.name = QStringLiteral("user%1@example.com").arg(pick(100000));
        f.issuer = title;
        f.secret = QStringLiteral("JBSWY3DPEHPK3PXP");
        f.isFavorite = pick(50) == 0;
        if (pick(3) != 0)
            f.folder = folders.at(pick(int(folders.size())));
        if (pick(4) == 0)
            f.websiteUrl = QStringLiteral("https://") + title.toLower() + QStringLiteral(".example.com");
        records.append(TotpRecord(std::move(f)));
    }
    return records;
}

// A row of about a card's weight: a frame with a title and a subtitle.
QWidget* makeRow(const TotpRecord& record)
{
    auto* row = new QFrame;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(new QLabel(record.displayTitle()));
    layout->addWidget(new QLabel(record.name()));
    return row;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long residentKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
        + usage.ru_stime.tv_usec / 1e3;
}

// Runs the event loop for a while without spinning.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Shown
{
    HomeRecordFilter filter;
    GroupedRecordList list{&makeRow};
    explicit Shown(const QList<TotpRecord>& records)
    {
        list.setLetterOf([this](const TotpRecord& r) { return filter.letterOf(r); });
        list.resize(420, 680);
        list.show();
        filter.setRecords(records);
        list.setRecords(filter.visible(std::nullopt, QString()));
        list.relayout();
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RecordSorter::sortKey(QStringLiteral("中")); // transliterator start-up, once per process

    // ---- Memory: 100 records shown, then 10,000 more shown. ----
    const long baseKb = residentKb();
    std::unique_ptr<Shown> small = std::make_unique<Shown>(makeRecords(100, 7));
    settle(100);
    const long smallKb = residentKb();
    const QList<TotpRecord> records = makeRecords(10000, 20241214);
    BenchClock orderClock;
    orderClock.start();
    Shown big(records);
    const double orderMs = orderClock.cpuMs();
    settle(100);
    const long bigKb = residentKb();

    // A later change of the records (one edited copy) orders them again.
    QList<TotpRecord> changed = records;
    changed[17] = changed[17].copyWith({});
    BenchClock reorderClock;
    reorderClock.start();
    big.filter.setRecords(changed);
    big.list.setRecords(big.filter.visible(std::nullopt, QString()));
    big.list.relayout();
    const double reorderMs = reorderClock.cpuMs();

    // ---- Keystrokes: typed, then erased. ----
    const QString typed = QStringLiteral("example");
    QStringList queries;
    for (int i = 1; i <= typed.size(); ++i)
        queries << typed.left(i);
    for (int i = typed.size() - 1; i >= 0; --i)
        queries << typed.left(i);
    std::vector<double> cpu, wall;
    for (int round = 0; round < 5; ++round) {
        for (const QString& query : queries) {
            BenchClock clock;
            clock.start();
            big.list.setRecords(big.filter.visible(std::nullopt, query));
            big.list.relayout();
            cpu.push_back(clock.cpuMs());
            wall.push_back(clock.wallMs());
        }
    }
    // The same with a folder chosen.
    std::vector<double> folderCpu;
    for (const QString& query : queries) {
        BenchClock clock;
        clock.start();
        big.list.setRecords(big.filter.visible(QStringLiteral("Work"), query));
        big.list.relayout();
        folderCpu.push_back(clock.cpuMs());
    }

    // ---- Idle: 1,000 records shown, one live code on a 100 ms clock. ----
    small.reset();
    Shown idle(records.mid(0, 1000));
    QLabel live;
    live.show();
    TotpClockTicker ticker;
    const TotpRecord liveRecord = records.first();
    QObject::connect(&ticker, &TotpClockTicker::valueChanged, &live, [&](const QDateTime& now) {
        const QString code = generateTotpCode(liveRecord, now);
        if (live.text() != code)
            live.setText(code);
    });
    ticker.start();
    settle(500);
    const double idleStart = processCpuMs();
    QElapsedTimer idleWall;
    idleWall.start();
    settle(5000);
    const double idlePercent = (processCpuMs() - idleStart) / double(idleWall.elapsed()) * 100.0;

    const double worst = *std::max_element(cpu.begin(), cpu.end());
    std::printf("records: %lld; load average %s on %d cores\n", static_cast<long long>(records.size()),
                benchLoadAverage().c_str(), QThread::idealThreadCount());
    std::printf("times are CPU time of the UI thread (wall time in brackets)\n");
    std::printf("first order of the records (pinyin of every ideograph read once, search texts, letters, first "
                "layout): %.1f ms\n",
                orderMs);
    std::printf("order again after one record changed: %.1f ms\n", reorderMs);
    std::printf("per keystroke (%zu keystrokes, filter + group + lay out): median %.2f ms [%.2f ms], worst %.2f ms "
                "[%.2f ms], target < 16 ms: %s\n",
                cpu.size(), median(cpu), median(wall), worst, *std::max_element(wall.begin(), wall.end()),
                worst < 16 ? "met" : "NOT met");
    std::printf("per keystroke with a folder chosen: median %.2f ms, worst %.2f ms\n", median(folderCpu),
                *std::max_element(folderCpu.begin(), folderCpu.end()));
    std::printf("row widgets alive with 10,000 records: %d\n", big.list.itemWidgetCount());
    std::printf("resident memory: start %.1f MB, 100 shown %.1f MB, 10,000 shown %.1f MB; 10,000 against 100: "
                "+%.1f MB, target < 64 MB: %s\n",
                baseKb / 1024.0, smallKb / 1024.0, bigKb / 1024.0, (bigKb - smallKb) / 1024.0,
                (bigKb - smallKb) < 64 * 1024 ? "met" : "NOT met");
    std::printf("idle CPU, window shown, 1,000 records, one live code: %.2f %% of a core, target < 1 %%: %s\n",
                idlePercent, idlePercent < 1.0 ? "met" : "NOT met");
    return 0;
}
