// Start-up of the real app to the first painted home list over a profile whose store holds
// 10,000 records (bench_app.h: imported through the session by an earlier process): the bench
// runs itself again in fresh processes, each making the root view by the app's own start-up
// (AppStartup::createRootView, the built-in session bootstrap) and showing it; the first frame
// that paints the home's record list ends the run. Wall time from the exec to that frame
// (CLOCK_MONOTONIC, taken by the parent just before the fork and by the child at the end of the
// frame), warm: the first run only warms the caches; then the median, the best and the worst of
// the others, with the child's own steps. Target < 350 ms.
//   startup_home_list_bench [--runs N]
#include "bench_app.h"

#include <QFile>
#include <QTemporaryDir>

#include <ctime>

namespace {

double monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The steps a child reports, in this order.
const char* const stepNames[] = {"main entered", "application object",          "root view made",
                                 "window shown", "session started, home built", "home list painted"};
constexpr int stepCount = 6;

// A child run: the app started and shown; the times of its steps written to `out`.
int childMain(int argc, char** argv, const char* out)
{
    std::vector<double> steps{monotonicMs()};
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quendrel"));
    steps.push_back(monotonicMs());
    auto* root = qobject_cast<QuendrelTotpApp*>(AppStartup::createRootView({}));
    steps.push_back(monotonicMs());
    if (!root)
        return 1;
    GroupedRecordList* list = nullptr;
    benchapp::FrameProbe frames(root);
    frames.arm([&list](QWidget* painted) {
        if (!painted->inherits("GroupedRecordList") && !benchapp::isInsideClass(painted, "GroupedRecordList"))
            return false;
        list = qobject_cast<GroupedRecordList*>(painted);
        return true;
    });
    double homeAt = 0;
    QObject::connect(root, &QuendrelTotpApp::pageChanged, root, [&homeAt](QuendrelTotpApp::Page page) {
        if (page == QuendrelTotpApp::Page::home && homeAt == 0)
            homeAt = monotonicMs();
    });
    root->resize(benchapp::windowSize);
    root->show();
    steps.push_back(monotonicMs());
    if (!benchapp::waitUntil([&] { return frames.done(); }, 30000))
        return 1;
    const double painted = monotonicMs();
    // The session may have started inside the root view's making already.
    steps.push_back(homeAt > 0 ? homeAt : steps.back());
    steps.push_back(painted);
    TotpHomeScreen* home = root->findChild<TotpHomeScreen*>();
    const int shown = home ? int(home->visibleRecords().size()) : 0;
    QFile file(QString::fromLocal8Bit(out));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    QStringList line;
    for (double step : steps)
        line << QString::number(step, 'f', 3);
    line << QString::number(shown);
    file.write(line.join(QLatin1Char(' ')).toUtf8());
    file.close();
    // Ends here, as a measured run has nothing more to do; destructors would only add time.
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> seeded = benchapp::seedIfAsked(argc, argv))
        return *seeded;
    if (argc >= 3 && std::strcmp(argv[1], "--start-child") == 0)
        return childMain(argc, argv, argv[2]);
    int runs = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    QTemporaryDir profile;
    if (!benchapp::useSeededProfile(profile.path()))
        return 1;
    const std::string out = QDir(profile.path()).filePath(QStringLiteral("run.txt")).toStdString();

    std::vector<double> total;
    std::vector<std::vector<double>> stepTimes(stepCount);
    int shown = 0;
    for (int run = 0; run <= runs; ++run) {
        std::remove(out.c_str());
        const double execAt = monotonicMs();
        const int code = benchapp::runSelf({"--start-child", out});
        QFile file(QString::fromStdString(out));
        if (code != 0 || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "start-up run %d failed (exit %d)\n", run, code);
            return 1;
        }
        const QStringList fields = QString::fromUtf8(file.readAll()).split(QLatin1Char(' '));
        if (fields.size() != stepCount + 1)
            return 1;
        shown = fields.last().toInt();
        if (run == 0)
            continue; // warms the file cache and the fonts
        double last = execAt;
        for (int i = 0; i < stepCount; ++i) {
            const double at = fields.at(i).toDouble();
            stepTimes[std::size_t(i)].push_back(at - last);
            last = at;
        }
        total.push_back(fields.at(stepCount - 1).toDouble() - execAt);
    }

    std::printf("start-up: exec of a fresh process to the first painted home list\n");
    std::printf("platform %s (no X server unless QT_QPA_PLATFORM names one); load average %s on %d cores\n",
                qgetenv("QT_QPA_PLATFORM").constData(), benchLoadAverage().c_str(), int(sysconf(_SC_NPROCESSORS_ONLN)));
    std::printf("real: a fresh process per run, the root view from the app's start-up, the session from its bootstrap "
                "over a profile whose store holds %d records; not real: the host program's window and device channel, "
                "no server\n",
                benchapp::recordCount);
    std::printf("runs: %d warm (after one warm-up run); records in the painted list's home: %d\n", runs, shown);
    std::printf("step medians (ms wall, each since the one before; the first since the exec):\n");
    for (int i = 0; i < stepCount; ++i)
        std::printf("  %-30s %8.1f\n", stepNames[i], benchapp::median(stepTimes[std::size_t(i)]));
    std::printf("exec to first painted list: median %.1f ms, best %.1f ms, worst %.1f ms; target < 350 ms: %s\n",
                benchapp::median(total), *std::min_element(total.begin(), total.end()), benchapp::worst(total),
                benchapp::verdict(benchapp::median(total) < 350));
    return shown == benchapp::recordCount ? 0 : 1;
}
