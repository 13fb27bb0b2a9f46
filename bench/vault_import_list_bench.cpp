// Imports a list of 10,000 and of 100,000 records into a 20-record vault, merged and
// overwriting, through the session's import over the real store: the total time and the
// longest pause of the event loop meanwhile (targets for 10,000: under 2 s in total, no pause
// over 100 ms). Signed out, so every record is sealed and stored on this device.
#include "core/services/storage/app_storage.h"
#include "core/services/vault/local_device_key_service.h"
#include "features/session/session_controller.h"

#include "bench_clock.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

QList<TotpRecord> makeRecords(int count, int offset)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QList<TotpRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int n = i + offset;
        TotpRecordFields f;
        f.name = QStringLiteral("user") + QString::number(n) + QStringLiteral("@example.com");
        f.issuer = QStringLiteral("Issuer ") + QString::number(n % 97);
        QString secret = QStringLiteral("JBSWY3DP");
        for (int shift = 25; shift >= 0; shift -= 5)
            secret += QLatin1Char(alphabet[(n >> shift) & 31]);
        f.secret = secret;
        if (n % 3 == 0)
            f.password = QStringLiteral("pw") + QString::number(n);
        if (n % 7 == 0)
            f.notes = QStringLiteral("note ") + QString::number(n);
        records.append(TotpRecord(std::move(f)));
    }
    return records;
}

// The longest time the event loop went without serving a 1 ms timer.
class PauseMeter
{
public:
    PauseMeter()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            _longest = std::max(_longest, now - _last);
            _last = now;
        });
    }
    void start()
    {
        _clock.start();
        _last = 0;
        _longest = 0;
        _timer.start();
    }
    double stopMs()
    {
        _timer.stop();
        _longest = std::max(_longest, _clock.nsecsElapsed() - _last);
        return _longest / 1e6;
    }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longest = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    LocalDeviceKeyService::instance().setHostFree(true);
    std::printf("load %s\n", benchLoadAverage().c_str());
    for (const int count : {10000, 100000}) {
        const QList<TotpRecord> incoming = makeRecords(count, 1000);
        for (const bool merge : {true, false}) {
            QTemporaryDir dir;
            AppStorageOptions storage;
            storage.applicationSupportFolder = dir.path();
            storage.mappedStoreFolder = dir.filePath(QStringLiteral("kvstore"));
            AppStorage::initializeSync(storage);
            LocalDeviceKeyService::instance().resetCache();
            SessionBootstrapOptions options;
            options.api.baseUrl = QString(); // an offline client
            std::unique_ptr<SessionController> session = QCoro::waitFor(SessionController::bootstrap(options));
            QCoro::waitFor(session->importBackupRecords(makeRecords(20, 0), false));

            PauseMeter pauses;
            BenchClock clock;
            pauses.start();
            clock.start();
            const double processCpuStart = BenchClock::processCpuNow();
            const int added = QCoro::waitFor(session->importBackupRecords(incoming, merge));
            const double wall = clock.wallMs();
            const double cpu = BenchClock::processCpuNow() - processCpuStart;
            const double longest = pauses.stopMs();
            // The work an import leaves for later turns of the event loop (the rescue copy).
            pauses.start();
            QEventLoop settle;
            QTimer::singleShot(std::max(1000, int(wall)), &settle, &QEventLoop::quit);
            settle.exec();
            const double after = pauses.stopMs();
            std::printf("%s %6d into 20: %8.1f ms wall, %8.1f ms CPU, longest event-loop pause %6.1f ms; "
                        "%6.1f ms after it; %d added, %d records%s\n",
                        merge ? "merge    " : "overwrite", count, wall, cpu, longest, after, added,
                        int(session->records().size()),
                        count == 10000 ? " (targets: < 2000 ms in total, no pause > 100 ms)" : "");
            session.reset();
        }
    }
    return 0;
}
