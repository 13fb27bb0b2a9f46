// What a live code costs when the real app is left open with 10,000 records on the test X
// server: a user opens a record and reveals its code, and the process's CPU is printed over
// 30 s in two panes, then over 20 s in one. Printed, not asserted: the shared machine's load is no test's
// business. Asserted: while the window is minimised nothing follows the clock (the code strip
// gets no paint), and when it is back the code strip follows it again. Every run of the app is
// its own process with a profile in a temporary folder; without QD_TEST_X11_DISPLAY every test
// skips.
#include "app/quendrel_totp_app.h"
#include "core/services/platform/totp_clock_ticker.h"
#include "features/home/grouped_record_list.h"
#include "features/home/totp_home_screen.h"
#include "features/records/record_view_state.h"
#include "features/records/totp_code_strip.h"
#include "features/records/totp_detail_panel.h"
#include "features/records/totp_record_card.h"
#include "features/session/session_controller.h"
#include "support/task_waiter.h"
#include "support/x11_app_run.h"
#include "support/x11_app_window_runs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <ctime>

namespace {
constexpr const char* phaseVariable = "QD_HOME_IDLE_PHASE";
constexpr int pageTimeoutMs = 20000;
constexpr int recordCount = 10000;

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The process's CPU over `seconds` of the event loop, in percent of one core.
double idlePercent(int seconds)
{
    QTest::qWait(1000);
    const double start = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    return (processCpuMs() - start) / double(wall.elapsed()) * 100.0;
}

// Counts the paints a widget gets.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Keeps a revealed code revealed (it masks itself again after 10 s), as a user would tap it.
void keepRevealed(RecordViewState* state)
{
    QObject::connect(state, &RecordViewState::changed, state, [state] {
        QTimer::singleShot(0, state, [state] {
            if (!state->isRevealed())
                state->toggleReveal();
        });
    });
}
} // namespace

class HomeIdleRuns : public X11AppWindowRuns
{
    Q_OBJECT

private slots:
    void cleanup() { delete app; }

    // A first start used offline, then 10,000 records restored into the vault.
    void seedVault()
    {
        launch();
        if (QTest::currentTestFailed())
            return;
        SessionController* session = X11AppRun::agreeAndUseOffline(app, pageTimeoutMs);
        QVERIFY(session);
        QList<TotpRecord> records;
        records.reserve(recordCount);
        for (int i = 0; i < recordCount; ++i) {
            TotpRecordFields fields;
            fields.name = QStringLiteral("user%1@example.com").arg(i);
            fields.issuer = i % 2 ? QStringLiteral("Service %1").arg(i) : QStringLiteral("服务 %1").arg(i);
            fields.secret = QStringLiteral("JBSWY3DPEHPK3PXP");
            records.append(TotpRecord(std::move(fields)));
        }
        auto import = session->importBackupRecords(records, false);
        QCOMPARE(TaskWaiter::wait(std::move(import)), recordCount);
    }

    // After a restart: a record opened and its code revealed, as a user taps them; then the
    // window is left alone.
    void idleWithACodeOnScreen()
    {
        TotpHomeScreen* home = openHome();
        QVERIFY(home);
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), recordCount, 60000);
        const qint64 first = home->visibleRecords().first().id();

        // Two panes: the card's header selects the record, the detail panel shows its code.
        QVERIFY(click(QStringLiteral("totp_record_card_") + QString::number(first)));
        auto* panel = shown<TotpDetailPanel>(QStringLiteral("totp_detail_panel"));
        QVERIFY(panel);
        auto* strip = panel->findChild<TotpCodeStrip*>(QStringLiteral("totp_code_box"));
        QVERIFY(strip);
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(strip->width() / 3, strip->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(panel->viewState()->isRevealed(), pageTimeoutMs);
        keepRevealed(panel->viewState());
        QVERIFY(QTest::qWaitForWindowActive(app, pageTimeoutMs));
        const double twoPanes = idlePercent(30);

        // Minimised: the clock stops and the code strip is not painted.
        PaintCounter counter;
        strip->installEventFilter(&counter);
        app->showMinimized();
        const bool minimised = QTest::qWaitFor(
            [&] { return app->windowHandle() && (app->windowHandle()->windowStates() & Qt::WindowMinimized); }, 5000);
        if (minimised) {
            QTRY_VERIFY_WITH_TIMEOUT(!home->clockTicker()->isTimerActive(), pageTimeoutMs);
            QTest::qWait(300);
            counter.paints = 0;
            const double hidden = idlePercent(5);
            QCOMPARE(counter.paints, 0);
            std::printf("idle CPU, window minimised: %.2f %% of a core\n", hidden);
            app->showNormal();
            app->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(app, pageTimeoutMs));
            QTRY_VERIFY_WITH_TIMEOUT(home->clockTicker()->isTimerActive(), pageTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, pageTimeoutMs);
        } else {
            std::printf("idle CPU, window minimised: not measured (the X server has no window manager to "
                        "minimise it)\n");
        }
        strip->removeEventFilter(&counter);

        // One pane: the expanded card shows the code.
        app->resize(480, 800);
        QTRY_VERIFY_WITH_TIMEOUT(!home->isTwoPane(), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(home->recordList()->itemFor(first), pageTimeoutMs);
        auto* card = qobject_cast<TotpRecordCard*>(home->recordList()->itemFor(first));
        QVERIFY(card);
        QTRY_VERIFY_WITH_TIMEOUT(card->findChild<TotpCodeStrip*>(), pageTimeoutMs);
        if (!card->viewState()->isRevealed())
            card->viewState()->toggleReveal();
        keepRevealed(card->viewState());
        const double onePane = idlePercent(20);

        std::printf("idle CPU of the real app on the X server, %d records, one code revealed on screen:\n",
                    recordCount);
        std::printf("  two panes (detail panel), 30 s: %.2f %% of a core (target < 1 %%)\n", twoPanes);
        std::printf("  one pane (expanded card), 20 s: %.2f %% of a core (target < 1 %%)\n", onePane);
        std::fflush(stdout);
    }
};

class HomeIdleX11Test : public X11RunStarter
{
    Q_OBJECT

private slots:
    void aLiveCodeCostsLittleAndNothingWhileMinimised()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString phases[] = {QStringLiteral("seedVault"), QStringLiteral("idleWithACodeOnScreen")};
        for (const QString& phase : phases) {
            const auto [code, output] = X11AppRun::run(phaseVariable, phase, profile.path(), display);
            // The figures of the run, in this test's output.
            for (const QString& line : output.split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("idle CPU")) || line.startsWith(QLatin1String("  ")))
                    qInfo().noquote() << line;
            }
            QVERIFY2(code == 0, qPrintable(phase + QStringLiteral(":\n") + output));
        }
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<HomeIdleRuns, HomeIdleX11Test>(phaseVariable, argc, argv);
}

#include "home_idle_x11_test.moc"
