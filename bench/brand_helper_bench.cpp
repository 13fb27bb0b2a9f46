// Resolving the avatars of 10,000 records. Target: under 50 ms warm.
#include "core/utils/brand/brand_helper.h"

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

// The arguments of one BrandHelper::resolve call, prepared beforehand so that building strings
// stays out of the timings.
struct Input
{
    std::optional<QString> issuer;
    QString name;
    std::optional<QString> iconKey;
    std::optional<QString> websiteUrl;
    std::optional<QString> folder;
};

// The fixed seed gives the same inputs in every run, which keeps figures comparable. Of ten kinds,
// 0 to 6 get an issuer, 7 a website with a numeric host, 8 an icon key, and 9 only the name; the
// folder is drawn separately, for about one in four.
std::vector<Input> makeInputs(int count)
{
    std::mt19937 rng(7);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    QStringList issuers;
    // value(0) gives an empty string for a definition without keywords, where at(0) would be out
    // of range.
    for (const BrandDef& def : BrandHelper::definitions())
        issuers << def.name << def.keywords.value(0);
    // Services the catalogue does not know: they end in a domain rule, a generic row or a monogram.
    for (int i = 0; i < 150; ++i)
        issuers << QStringLiteral("Unknown Service %1").arg(i);
    const QStringList domains = {QStringLiteral("gmail.com"), QStringLiteral("qq.com"), QStringLiteral("outlook.com"),
                                 QStringLiteral("example.org"), QStringLiteral("163.com")};
    std::vector<Input> inputs;
    inputs.reserve(count);
    for (int i = 0; i < count; ++i) {
        Input in;
        const int kind = pick(10);
        if (kind < 7)
            in.issuer = issuers.at(pick(static_cast<int>(issuers.size())));
        // 5000 users times 5 domains allow 25,000 names, so most of the 10,000 inputs differ in
        // name.
        in.name = QStringLiteral("user%1@").arg(pick(5000)) + domains.at(pick(static_cast<int>(domains.size())));
        if (kind == 7)
            in.websiteUrl = QStringLiteral("https://10.0.%1.%2:8443").arg(pick(255)).arg(pick(255));
        if (kind == 8)
            in.iconKey = BrandHelper::definitions().at(pick(static_cast<int>(BrandHelper::definitions().size()))).key;
        if (pick(4) == 0)
            in.folder = QStringLiteral("Work");
        inputs.push_back(std::move(in));
    }
    return inputs;
}

// Second result of resolveAll, overwritten by each call: read it before the next one.
double lastWallMs = 0;

// Returns the CPU time of one pass over the inputs and leaves the wall time in lastWallMs.
double resolveAll(const std::vector<Input>& inputs)
{
    BenchClock timer;
    timer.start();
    quint64 sink = 0;
    for (const Input& in : inputs)
        sink += BrandHelper::resolve(in.issuer, in.name, in.iconKey, in.websiteUrl, in.folder).color.rgba();
    const double ms = timer.cpuMs();
    lastWallMs = timer.wallMs();
    // Makes the sum of colours count as used, so the compiler cannot drop the resolve calls as
    // dead work.
    if (sink == 42)
        std::printf(" ");
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<Input> inputs = makeInputs(10000);

    // This has to stay the first lookup, or the index would already exist. makeInputs has called
    // definitions() by now, so whatever that sets up is not in the figure.
    BenchClock index;
    index.start();
    BrandHelper::matchDef(QStringLiteral("github"));
    const double indexMs = index.cpuMs();

    // Drops anything the lookup above cached; the cold pass then fills the caches for the warm
    // ones.
    BrandHelper::clearCaches();
    const double coldMs = resolveAll(inputs);
    std::vector<double> warm, warmWall;
    for (int run = 0; run < 7; ++run) {
        warm.push_back(resolveAll(inputs));
        warmWall.push_back(lastWallMs);
    }
    // The middle of seven sorted values, index 3, so a single disturbed run does not move it. The
    // wall median is taken separately and may come from another run.
    const double warmMs = median(warm);

    // The view's case: the same few hundred records redrawn.
    const std::vector<Input> screen(inputs.begin(), inputs.begin() + 500);
    // Untimed pass: it brings these 500 into the caches even if the full set had pushed them out.
    resolveAll(screen);
    std::vector<double> redraw;
    for (int run = 0; run < 7; ++run)
        redraw.push_back(resolveAll(screen));

    std::printf("records: %zu; load average %s on %d cores\n", inputs.size(), benchLoadAverage().c_str(),
                QThread::idealThreadCount());
    std::printf("times are CPU time of the resolving thread (wall time in brackets)\n");
    std::printf("index build (once per process): %.1f ms\n", indexMs);
    std::printf("cold resolve (empty caches): %.1f ms\n", coldMs);
    // The target is judged on CPU time alone, and exactly 50 ms does not meet it. A missed target
    // is only printed; the exit code stays 0.
    std::printf("warm resolve, median of 7: %.1f ms [%.1f ms], target < 50 ms: %s\n", warmMs, median(warmWall),
                warmMs < 50 ? "met" : "NOT met");
    std::printf("redraw of 500 cached avatars, median of 7: %.2f ms\n", median(redraw));
    return 0;
}
