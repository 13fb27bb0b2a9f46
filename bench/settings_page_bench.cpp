// From the click on the home's settings button to the settings page painted, in the real app
// (bench_app.h: the root view from the app's start-up over a profile of 10,000 records, the
// session from its bootstrap): a left click sent to the window at the button, the frame taken
// when the window's update request that painted the settings page ends. Escape sent to the
// window goes back to the home between visits. Wall time and the UI thread's CPU time; the
// first visit apart, then the median and the worst of the others; target < 50 ms. Also: the
// time until the page's app-lock values are read. The first click comes --first-after ms
// after the home's first frame (1500 by default, as a user would): the home builds and lays
// out the page once it has been left alone for 0.7 s, so that visit shows the page readied;
// with 0 the click comes before that and the first visit builds the page, its fonts and glyph
// caches itself.
// With --shots, no timing: pictures of the window with the page opened twice (top and
// bottom of the list) in both languages and at both window sizes, light and dark, for a look
// check.
//   settings_page_bench [--visits N] [--first-after MS] [--shots FOLDER]
#include "bench_app.h"

#include "core/localization/app_locale_state.h"
#include "features/settings/settings_screen.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {
// Opens the page from the home's button and waits until its values are read; null when it
// did not show.
SettingsScreen* openSettings(const benchapp::RunningApp& running)
{
    auto* button = running.home->findChild<QWidget*>(QStringLiteral("btn_home_settings"));
    if (!button || !button->isVisible())
        return nullptr;
    benchapp::clickWidget(button);
    SettingsScreen* page = nullptr;
    benchapp::waitUntil(
        [&] {
            page = running.root->findChild<SettingsScreen*>();
            return page && page->isVisible() && !page->isDetectingBiometric();
        },
        20000);
    benchapp::settle(300);
    return page && page->isVisible() ? page : nullptr;
}

int takeShots(const benchapp::RunningApp& running, const QString& folder)
{
    QDir().mkpath(folder);
    for (const char* language : {"en", "zh", "dark"}) {
        if (std::strcmp(language, "dark") == 0) {
            QCoro::waitFor(running.session->setThemeMode(SessionThemeMode::dark));
            benchapp::settle(300);
        } else {
            AppLocaleState::setLocale(QString::fromLatin1(language));
        }
        for (const QSize size : {benchapp::windowSize, QSize(440, 760)}) {
            running.root->resize(size);
            benchapp::settle(300);
            for (int visit = 1; visit <= 2; ++visit) {
                SettingsScreen* page = openSettings(running);
                if (!page) {
                    std::fprintf(stderr, "the settings page did not show\n");
                    return 1;
                }
                const QString name = folder + QLatin1Char('/') + QLatin1String(language) + QLatin1Char('_')
                    + QString::number(size.width()) + QStringLiteral("_visit") + QString::number(visit);
                running.root->grab().save(name + QStringLiteral("_top.png"));
                auto* list = page->findChild<QScrollArea*>(QStringLiteral("settings_list"));
                list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
                benchapp::settle(200);
                running.root->grab().save(name + QStringLiteral("_bottom.png"));
                benchapp::keyToWindow(running.root, Qt::Key_Escape);
                if (!benchapp::waitUntil([&] { return !page->isVisible(); }, 20000))
                    return 1;
                benchapp::settle(200);
            }
        }
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> seeded = benchapp::seedIfAsked(argc, argv))
        return *seeded;
    int visits = 30;
    int firstAfter = 1500;
    QString shots;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--visits") == 0)
            visits = std::max(2, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--first-after") == 0)
            firstAfter = std::max(0, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--shots") == 0)
            shots = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir profile;
    if (!benchapp::useSeededProfile(profile.path()))
        return 1;
    QApplication app(argc, argv);
    const benchapp::RunningApp running = benchapp::startSeededApp();
    if (!running.home)
        return 1;
    QWidget* window = running.root;
    benchapp::settle(shots.isEmpty() ? firstAfter : 500);
    if (!shots.isEmpty()) {
        const int failed = takeShots(running, shots);
        delete running.root;
        return failed;
    }
    benchapp::FrameProbe frames(window);
    const bool readied = window->findChild<SettingsScreen*>() != nullptr;

    std::vector<double> wall, cpu, valuesRead;
    double firstWall = 0, firstCpu = 0, firstValues = 0;
    for (int visit = 0; visit < visits; ++visit) {
        auto* button = running.home->findChild<QWidget*>(QStringLiteral("btn_home_settings"));
        if (!button || !button->isVisible()) {
            std::fprintf(stderr, "no settings button on the home\n");
            return 1;
        }
        QPointer<SettingsScreen> page;
        frames.arm([&page](QWidget* painted) {
            if (!page)
                page = qobject_cast<SettingsScreen*>(painted);
            return page && benchapp::isInside(painted, page);
        });
        BenchClock clock;
        clock.start();
        benchapp::clickWidget(button);
        if (!benchapp::waitUntil([&] { return frames.done(); }, 20000)) {
            std::fprintf(stderr, "the settings page was not painted\n");
            return 1;
        }
        if (!page)
            page = window->findChild<SettingsScreen*>();
        benchapp::waitUntil([&] { return page && !page->isDetectingBiometric(); }, 20000);
        const double read = clock.wallMs();
        if (visit == 0) {
            firstWall = frames.wallMs();
            firstCpu = frames.cpuMs();
            firstValues = read;
        } else {
            wall.push_back(frames.wallMs());
            cpu.push_back(frames.cpuMs());
            valuesRead.push_back(read);
        }
        benchapp::settle(50);
        benchapp::keyToWindow(window, Qt::Key_Escape);
        if (!benchapp::waitUntil([&] { return !page || !page->isVisible(); }, 20000)) {
            std::fprintf(stderr, "Escape did not leave the settings page\n");
            return 1;
        }
        benchapp::settle(100);
    }

    benchapp::printSetting("settings page: click on the home's settings button to the page painted");
    std::printf("visits: %d (the first apart), %d records in the session\n", visits, benchapp::recordCount);
    std::printf("first visit, %d ms after the home's first frame (%s): %7.1f ms wall, %7.1f ms UI-thread CPU; "
                "app-lock values read after %.1f ms\n",
                firstAfter, readied ? "the page readied while the home was idle" : "the page built on the click",
                firstWall, firstCpu, firstValues);
    std::printf("later visits:  median %7.1f ms wall (%6.1f CPU), worst %7.1f ms wall (%6.1f CPU); "
                "app-lock values read: median %.1f ms\n",
                benchapp::median(wall), benchapp::median(cpu), benchapp::worst(wall), benchapp::worst(cpu),
                benchapp::median(valuesRead));
    std::printf("target < 50 ms wall: median %s, worst %s, first %s\n", benchapp::verdict(benchapp::median(wall) < 50),
                benchapp::verdict(benchapp::worst(wall) < 50), benchapp::verdict(firstWall < 50));
    delete running.root;
    return 0;
}
