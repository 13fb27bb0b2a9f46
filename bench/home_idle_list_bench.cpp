// The idle home with a live code revealed, in the real app (bench_app.h: the root view from the
// app's start-up over a profile of 10,000 records, in the host's first window size): a click
// sent to the window on the first record selects it, a click on its code strip reveals the
// code; then the process is left alone. Figures over the measured time (25 s unless told):
// the CPU of the whole process in % of one core (target <= 0.4 %), and the wake-ups per second
// the UI thread's event loop delivers (timer events by receiver, frames, paint events) with the
// context switches of all threads. The code would mask itself again after 10 s: the bench
// lengthens that re-mask time (a knob the tests use), so the code stays revealed throughout.
//   home_idle_list_bench [--seconds N]
#include "bench_app.h"

#include "features/records/record_view_state.h"
#include "features/records/totp_code_strip.h"
#include "features/records/totp_record_card.h"

#include <QTemporaryDir>

namespace {

// The code strip on screen that shows the selected record's code.
TotpCodeStrip* shownStrip(QWidget* window)
{
    for (TotpCodeStrip* strip : window->findChildren<TotpCodeStrip*>()) {
        if (strip->isVisible() && strip->width() > 0)
            return strip;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> seeded = benchapp::seedIfAsked(argc, argv))
        return *seeded;
    int seconds = 25;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    QTemporaryDir profile;
    if (!benchapp::useSeededProfile(profile.path()))
        return 1;
    QApplication app(argc, argv);
    RecordViewState::durations().remaskMs = 3600 * 1000;
    const benchapp::RunningApp running = benchapp::startSeededApp();
    if (!running.home)
        return 1;
    QWidget* window = running.root;
    benchapp::settle(500);

    // Select the first record with a click on its card, then reveal its code with a click.
    TotpRecordCard* card = nullptr;
    for (TotpRecordCard* candidate : running.home->findChildren<TotpRecordCard*>()) {
        if (candidate->isVisible()
            && (!card || candidate->mapTo(window, QPoint()).y() < card->mapTo(window, QPoint()).y()))
            card = candidate;
    }
    if (!card) {
        std::fprintf(stderr, "no record card on screen\n");
        return 1;
    }
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      card->mapTo(window, QPoint(card->width() / 3, 20)));
    TotpCodeStrip* strip = nullptr;
    benchapp::waitUntil([&] { return (strip = shownStrip(window)) != nullptr; }, 5000);
    if (!strip) {
        std::fprintf(stderr, "no live code strip on screen after the click\n");
        return 1;
    }
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      strip->mapTo(window, QPoint(strip->width() / 3, strip->height() / 2)));
    benchapp::settle(300);
    const bool revealed = strip->codeKey() != QStringLiteral("masked");
    const bool active = window->isActiveWindow();

    // Settle, then measure.
    benchapp::settle(2000);
    benchapp::WakeCounter wakes;
    const long switchesBefore = benchapp::contextSwitches();
    const double cpuBefore = BenchClock::processCpuNow();
    const double threadBefore = BenchClock::cpuNow();
    QElapsedTimer wall;
    wall.start();
    wakes.start();
    benchapp::settle(seconds * 1000);
    wakes.stop();
    const double elapsedS = wall.nsecsElapsed() / 1e9;
    const double cpuPercent = (BenchClock::processCpuNow() - cpuBefore) / (elapsedS * 1000) * 100;
    const double threadPercent = (BenchClock::cpuNow() - threadBefore) / (elapsedS * 1000) * 100;
    const double switchesPerS = (benchapp::contextSwitches() - switchesBefore) / elapsedS;

    benchapp::printSetting("idle: the home with one live code revealed, left alone");
    std::printf("code revealed: %s (%s strip); window active: %s; measured %.1f s\n", revealed ? "yes" : "NO",
                strip->parentWidget() && benchapp::isInsideClass(strip, "TotpDetailPanel") ? "detail panel" : "card",
                active ? "yes" : "no", elapsedS);
    std::printf("CPU of the process: %.3f %% of a core (UI thread %.3f %%); target <= 0.4 %%: %s\n", cpuPercent,
                threadPercent, benchapp::verdict(cpuPercent <= 0.4));
    std::printf("wake-ups per second: %.1f timer events, %.1f frames, %.1f paint events; %.1f context switches "
                "(all threads)\n",
                wakes.timerEvents() / elapsedS, wakes.frames() / elapsedS, wakes.paints() / elapsedS, switchesPerS);
    std::printf("timer events by receiver (per second):\n");
    int shown = 0;
    for (const auto& [name, count] : wakes.timerSources()) {
        if (++shown > 10)
            break;
        std::printf("  %6.2f  %s\n", count / elapsedS, name.c_str());
    }
    std::printf("painted widgets by class (per second):\n");
    shown = 0;
    for (const auto& [name, count] : wakes.paintedClasses()) {
        if (++shown > 16)
            break;
        std::printf("  %6.2f  %s\n", count / elapsedS, name.c_str());
    }
    int strips = 0, shownStrips = 0;
    for (TotpCodeStrip* each : window->findChildren<TotpCodeStrip*>()) {
        ++strips;
        shownStrips += each->isVisible() ? 1 : 0;
    }
    std::printf("live code strips: %d made, %d shown\n", strips, shownStrips);
    delete running.root;
    return revealed ? 0 : 1;
}
