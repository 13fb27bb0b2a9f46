#pragma once

#include "core/services/platform/totp_clock_ticker.h"
#include "core/utils/platform_utils.h"
#include "features/records/record_view_state.h"
#include "support/fake_clipboard.h"
#include "support/fake_timer_queue.h"
#include "widgets/app_toast.h"
#include "widgets/copy_mark_button.h"
#include "widgets/toast_widget.h"

#include <QDateTime>
#include <QUrl>

// A record view's surroundings in a test: a clock the test sets, the fake clipboard, a URL
// launcher that records what it was asked, short mark and re-mask durations, and their
// timers on a queue the test advances.
struct RecordViewHarness
{
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'010'000, Qt::UTC);
    TotpClockTicker ticker{[this] { return now; }, nullptr};
    std::shared_ptr<FakeClipboard> clip = FakeClipboard::install();
    QList<QUrl> launched;
    bool launcherOpens = true;
    FakeTimerQueue timers;

    RecordViewHarness()
    {
        RecordViewState::durations() = {.copyMarkMs = 300, .remaskMs = 400};
        RecordViewState::timerFactory() = timers.factory();
        PlatformUtils::setUrlLauncherForTesting([this](const QUrl& url) {
            launched << url;
            return launcherOpens;
        });
        ticker.start();
    }
    ~RecordViewHarness()
    {
        ticker.dispose();
        RecordViewState::durations() = {};
        RecordViewState::timerFactory() = {};
        PlatformUtils::setUrlLauncherForTesting({});
        FakeClipboard::uninstall();
    }

    // Publishes the clock's time now, as a tick does.
    void tickAt(qint64 msSinceEpoch)
    {
        now = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC);
        ticker.stop();
        ticker.start();
    }

    ClipboardGuardService& clipboard() { return clip->service(); }

    static QString toastText()
    {
        ToastWidget* toast = AppToast::current();
        return toast ? toast->message() : QString();
    }
};
