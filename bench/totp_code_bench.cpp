// Cost of live codes: the current codes of 1,000 records computed from scratch, the same
// with the HMAC key kept, and one 100 ms clock tick over 1,000 record views that hold a
// TotpPeriodCodeCache each (all within one time step, as ten ticks of every second are).
#include "core/utils/codes/base32_codec.h"
#include "core/utils/codes/totp_code.h"
#include "core/utils/codes/totp_generator.h"
#include "core/utils/codes/totp_period_code_cache.h"

#include "bench_clock.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {
constexpr int kRecords = 1000;
// oathtool computes a code in about 0.4 us in-process here; within 3x of it is the goal.
constexpr double kTargetNsPerCode = 1200.0;
constexpr double kTargetMsPerTick = 0.2;

std::vector<TotpRecord> makeRecords()
{
    std::mt19937 random(6238);
    std::vector<TotpRecord> records;
    records.reserve(kRecords);
    const TotpAlgorithm algorithms[] = {TotpAlgorithm::sha1, TotpAlgorithm::sha256, TotpAlgorithm::sha512};
    const int keyLengths[] = {20, 32, 64};
    for (int i = 0; i < kRecords; ++i) {
        QByteArray key(keyLengths[i % 3], Qt::Uninitialized);
        for (char& b : key)
            b = static_cast<char>(random() & 0xff);
        TotpRecordFields fields;
        fields.name = QStringLiteral("user%1@example.com").arg(i);
        fields.secret = Base32Codec::encode(key);
        fields.algorithm = algorithms[i % 3];
        fields.digits = (i / 3) % 2 ? 8 : 6;
        fields.period = (i / 6) % 2 ? 60 : 30;
        records.emplace_back(std::move(fields));
    }
    return records;
}

// Best of several runs, in nanoseconds per unit.
template <typename Fn>
double bestNs(int runs, int unitsPerRun, Fn&& fn)
{
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        fn();
        best = std::min(best, double(timer.nsecsElapsed()) / unitsPerRun);
    }
    return best;
}
// oathtool's own cost of one code, in the same run: one oathtool process prints
// kOathtoolCodes codes ("-w"), and its CPU time (user and system, from the kernel's account of
// the child) less that of a process printing one code, over the codes, gives its per-code cost
// well above the noise of a process start. Best of a few runs each. None when oathtool is not
// installed.
constexpr long kOathtoolCodes = 200'000;

struct ChildRun
{
    double cpuNs = 0;
    double wallNs = 0;
};

std::optional<ChildRun> runQuietly(const QString& program, const QStringList& arguments)
{
    std::vector<std::string> storage;
    storage.push_back(program.toStdString());
    for (const QString& argument : arguments)
        storage.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The codes go nowhere: the figure is oathtool's work, not a reader's.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    ChildRun run;
    run.wallNs = double(timer.nsecsElapsed());
    run.cpuNs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e9
                + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e3;
    return run;
}

struct OathtoolFigures
{
    double nsPerCode = 0;
    double manyCpuMs = 0;
    double oneCpuMs = 0;
};

std::optional<OathtoolFigures> oathtoolNsPerCode()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("oathtool"));
    if (program.isEmpty())
        return std::nullopt;
    const QString key = QStringLiteral("3132333435363738393031323334353637383930");
    const auto bestCpuNs = [&](const QStringList& arguments) -> std::optional<double> {
        double best = 1e300;
        for (int run = 0; run < 3; ++run) {
            const std::optional<ChildRun> child = runQuietly(program, arguments);
            if (!child)
                return std::nullopt;
            best = std::min(best, child->cpuNs);
        }
        return best;
    };
    // "-w N" prints the code of the current step and the N following ones.
    const auto many = bestCpuNs({QStringLiteral("--totp"), QStringLiteral("-w"), QString::number(kOathtoolCodes - 1), key});
    const auto one = bestCpuNs({QStringLiteral("--totp"), key});
    if (!many || !one || *many <= *one)
        return std::nullopt;
    return OathtoolFigures{(*many - *one) / double(kOathtoolCodes - 1), *many / 1e6, *one / 1e6};
}
} // namespace

int main()
{
    const std::vector<TotpRecord> records = makeRecords();
    const qint64 now = 1'765'000'000'000; // a fixed instant, mid-step for both periods
    std::size_t sink = 0;

    const double uncached = bestNs(20, kRecords, [&] {
        for (const TotpRecord& r : records)
            sink += generateTotpCodeAt(r, now).size();
    });

    const char* hashNames[] = {"SHA-1", "SHA-256", "SHA-512"};
    double perHash[3] = {};
    for (int a = 0; a < 3; ++a) {
        perHash[a] = bestNs(20, kRecords / 3, [&] {
            for (int i = a; i < kRecords - 2; i += 3)
                sink += generateTotpCodeAt(records[std::size_t(i)], now).size();
        });
    }

    std::vector<TotpGenerator> generators;
    generators.reserve(kRecords);
    for (const TotpRecord& r : records)
        generators.push_back(*TotpGenerator::fromSecret(*r.secret(), r.algorithm()));
    const double keyed = bestNs(20, kRecords, [&] {
        for (int i = 0; i < kRecords; ++i)
            sink += generators[std::size_t(i)].code(now, records[std::size_t(i)].period(), records[std::size_t(i)].digits())->size();
    });

    std::vector<TotpPeriodCodeCache> caches(kRecords);
    for (int i = 0; i < kRecords; ++i)
        sink += caches[std::size_t(i)].resolveAt(records[std::size_t(i)], now).size();
    // Ticks 100 ms apart, all inside the time step that `now` lies in.
    int tick = 0;
    const double tickNs = bestNs(50, 1, [&] {
        const qint64 t = now + (tick++ % 5) * 100;
        for (int i = 0; i < kRecords; ++i)
            sink += caches[std::size_t(i)].resolveAt(records[std::size_t(i)], t).size();
    });
    int misses = 0;
    for (const auto& cache : caches)
        misses += cache.computations();

    const std::optional<OathtoolFigures> oathtool = oathtoolNsPerCode();

    std::printf("load average (1 min):       %s\n", benchLoadAverage().c_str());
    std::printf("records: %d (SHA-1/256/512, 6 and 8 digits, 30 and 60 s)\n", kRecords);
    std::printf("code from the secret:       %8.0f ns per code  (target %.0f ns: %s)\n", uncached, kTargetNsPerCode,
                uncached <= kTargetNsPerCode ? "met" : "MISSED");
    for (int a = 0; a < 3; ++a)
        std::printf("  %-7s from the secret:  %8.0f ns per code\n", hashNames[a], perHash[a]);
    if (oathtool)
        std::printf("oathtool in-process:        %8.0f ns per code  (mixed set from the secret: %.2fx, target <= 3x)\n"
                    "  (one oathtool process, %ld codes: %.1f ms CPU; one code: %.1f ms CPU)\n",
                    oathtool->nsPerCode, uncached / oathtool->nsPerCode, kOathtoolCodes, oathtool->manyCpuMs,
                    oathtool->oneCpuMs);
    else
        std::printf("oathtool in-process:        not installed, no ratio\n");
    std::printf("code with the key kept:     %8.0f ns per code  (ratio to target %.2f)\n", keyed, keyed / kTargetNsPerCode);
    std::printf("cached tick of %d views:   %8.4f ms per tick  (target %.1f ms: %s; %d computations for %d views)\n",
                kRecords, tickNs / 1e6, kTargetMsPerTick, tickNs / 1e6 <= kTargetMsPerTick ? "met" : "MISSED", misses,
                kRecords);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
