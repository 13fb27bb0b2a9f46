// Files near the 64 MiB cap through the import road: read (UTF-8 decoding), detected and
// parsed, then previewed (the batch preview's first frame) or handed to the backup reader.
// Each file runs in a process of its own, so that its peak memory is its own. Targets: every
// file under 3 s and 512 MB peak. QD_BENCH_ONLY=<part of a name> runs only the files so named.
//
// Then the same kind of files through the real screens, as a user picks them: "Smart Import
// from File" and Settings -> import backup over an overlay host. The reading runs on the
// import worker; the figures are the time from the pick to the first frame of the file's
// preview (or its question) and the longest freezes of the window on the way: the longest gaps
// between two turns of the UI thread's event loop (a 1 ms timer), while the reading shows and
// while what follows it is built. The CPU figure is the UI thread's. Target: no freeze over
// 100 ms while the file is read.
#include "config/app_config.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/backup/file_dialogs.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/picked_file_reader.h"
#include "features/migration/batch_import_preview_sheet.h"
#include "features/migration/migration_operations.h"
#include "features/migration/third_party_migration_sheet.h"
#include "features/settings/backup_transfer_flow.h"
#include "features/settings/backup_transfer_operations.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"

#include "bench_clock.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qsizetype nearCap = PickedFileReader::maxBytes - 4096;

QByteArray repeated(const QByteArray& head, const QByteArray& unit, qsizetype size)
{
    QByteArray bytes = head;
    bytes.reserve(size);
    while (bytes.size() + unit.size() <= size)
        bytes += unit;
    return bytes;
}

// Read, detect, parse and show the first frame of the preview; a file refused on the way
// counts as read.
QString importRoad(const QByteArray& bytes)
{
    try {
        const QString text = PickedFileReader::decode(bytes);
        DetectedImportResult detected = ImportFormatDetector::detectAndParse(text, QStringLiteral("file.csv"));
        const int records = int(detected.records.size());
        auto* sheet = new BatchImportPreviewSheet({}, std::move(detected.records), detected.sourceName,
                                                  std::move(detected.notes), std::nullopt, false);
        sheet->resize(640, 640);
        sheet->QWidget::show();
        QImage frame(sheet->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&frame);
        sheet->render(&painter);
        painter.end();
        delete sheet;
        return QString::number(records) + QStringLiteral(" records previewed");
    } catch (const std::exception& error) {
        return QStringLiteral("refused: ") + QString::fromUtf8(error.what()).left(60);
    }
}

QString backupReader(const QByteArray& bytes)
{
    try {
        BackupRestoreService::decryptData(QString::fromUtf8(bytes), QStringLiteral("password"));
        return QStringLiteral("read");
    } catch (const std::exception& error) {
        return QStringLiteral("refused: ") + QString::fromUtf8(error.what()).left(60);
    }
}

// The picker answers the one file at once.
class PickedFileDialogs : public FileDialogs
{
public:
    QString path;
    QCoro::Task<std::optional<QString>> pickFile(QString) override
    {
        std::optional<QString> answer = path;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString) override { co_return std::nullopt; }
};

// The session as the import screens see it: an empty vault, imports answered at once.
class BenchImportOperations : public BackupTransferOperations, public MigrationOperations
{
public:
    PickedFileDialogs dialogs;
    BackupRestoreService service{dialogs, RescueBackupService::instance()};

    QList<TotpRecord> existingRecords() const override { return {}; }
    QList<TotpRecord> allRecords() const override { return {}; }
    QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool) override { co_return int(records.size()); }
    FileDialogs& fileDialogs(QWidget*) override { return dialogs; }
    QCoro::Task<std::optional<QString>> scanQrCode(QWidget*) override { co_return std::nullopt; }
    BackupRestoreService& backups(QWidget*) override { return service; }
    MigrationOperations& migration() override { return *this; }
};

enum class Entry { smartImport, settingsImport };

// Picks the file on the real screen and turns the event loop until the file's preview (or
// its question) has painted its first frame.
QString screenRoad(const QByteArray& bytes, Entry entry)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picked.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QStringLiteral("could not write the file");
    file.close();

    OverlayHost host;
    host.resize(960, 680);
    host.QWidget::show();
    auto* page = new QWidget;
    host.setContent(page);
    QCoreApplication::processEvents();
    BenchImportOperations operations;
    operations.dialogs.path = path;
    auto* flow = new BackupTransferFlow(&operations, page);

    // The longest gap between two turns of the event loop, apart for the time the reading
    // shows and for the preview's building after it (the gap in which the reading closes
    // and the preview is built counts as the preview's).
    double readingGapMs = 0;
    double previewGapMs = 0;
    bool readingSeen = false;
    bool readingGone = false;
    QElapsedTimer sinceTurn;
    const auto turn = [&] {
        const double gap = sinceTurn.nsecsElapsed() / 1e6;
        sinceTurn.restart();
        QWidget* reading = host.findChild<QWidget*>(QStringLiteral("file_reading_dialog"));
        const bool readingShows = reading && reading->isVisible() && !OverlayLayer::of(reading)->isFinished();
        readingSeen = readingSeen || readingShows;
        readingGone = readingGone || (readingSeen && !readingShows);
        double& longest = readingGone ? previewGapMs : readingGapMs;
        longest = std::max(longest, gap);
    };
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, turn);
    BenchClock clock;
    clock.start();
    sinceTurn.start();
    heartbeat.start(1);
    std::optional<QCoro::Task<int>> smart;
    std::optional<QCoro::Task<void>> settings;
    if (entry == Entry::smartImport)
        smart.emplace(ThirdPartyMigrationSheet::importWithAutoDetector(page, &operations));
    else
        settings.emplace(flow->handleImportBackup());

    const QStringList answers{QStringLiteral("batch_import_preview_sheet"), QStringLiteral("device_bound_import_dialog"),
                              QStringLiteral("import_password_dialog")};
    QWidget* shown = nullptr;
    while (!shown && clock.wallMs() < 120000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (const QString& name : answers) {
            if (QWidget* found = host.findChild<QWidget*>(name); found && found->isVisible())
                shown = found;
        }
    }
    if (!shown)
        return QStringLiteral("nothing shown in 120 s");
    QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    host.render(&painter);
    painter.end();
    const double toPreviewMs = clock.wallMs();
    turn();
    heartbeat.stop();
    const qsizetype records = shown->objectName() == answers[0]
        ? static_cast<BatchImportPreviewSheet*>(shown)->selection().size()
        : -1;
    const QString name = shown->objectName();
    host.closeAll();
    QCoreApplication::processEvents();
    return name + (records >= 0 ? QStringLiteral(" (") + QString::number(records) + QStringLiteral(" records)") : QString())
        + QStringLiteral(" after ") + QString::number(toPreviewMs, 'f', 0) + QStringLiteral(" ms; longest freeze ")
        + QString::number(readingGapMs, 'f', 0) + QStringLiteral(" ms while reading")
        + (readingSeen ? QString() : QStringLiteral(" (no reading shown)")) + QStringLiteral(", ")
        + QString::number(previewGapMs, 'f', 0) + QStringLiteral(" ms building what follows");
}

// A JSON list near the cap: `head`, units joined by commas, `tail`; each unit made from its
// number.
QByteArray jsonListNearCap(const QByteArray& head, const std::function<QByteArray(int)>& unit, const QByteArray& tail,
                           qsizetype size)
{
    QByteArray bytes = head;
    bytes.reserve(size);
    for (int i = 0;; ++i) {
        const QByteArray next = (i ? "," : "") + unit(i);
        if (bytes.size() + next.size() + tail.size() > size)
            break;
        bytes += next;
    }
    return bytes + tail;
}

QByteArray twoFasNearCap()
{
    return jsonListNearCap(
        R"({"schemaVersion":4,"services":[)",
        [](int i) {
            const QByteArray n = QByteArray::number(i);
            return R"({"name":"Site )" + n + R"(","secret":"JBSWY3DPEHPK3PXP","otp":{"account":"user)" + n
                + R"(@example.com","digits":6,"period":30,"tokenType":"TOTP"}})";
        },
        "]}", nearCap);
}

QByteArray linksNearCap()
{
    QByteArray bytes;
    bytes.reserve(nearCap);
    for (int i = 0;; ++i) {
        const QByteArray line = "otpauth://totp/Site%20" + QByteArray::number(i) + ":user" + QByteArray::number(i)
            + "@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Site%20" + QByteArray::number(i) + "\n";
        if (bytes.size() + line.size() > nearCap)
            break;
        bytes += line;
    }
    return bytes;
}

// One of this app's backups, sealed with this device's identifier (the one a machine without
// a device host answers): read, decrypted and parsed before its confirmation shows. The
// payload is sized so that its Base64 form stays under the cap.
QByteArray deviceBackupNearCap()
{
    const QByteArray payload = jsonListNearCap(
        R"({"version":3,"isDeviceBound":true,"entries":[)",
        [](int i) {
            return R"({"name":"user)" + QByteArray::number(i) + R"(","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})";
        },
        "]}", nearCap / 4 * 3 - 4096);
    return BackupRestoreService::encryptAuthenticatedData(QString::fromUtf8(payload), AppConfig::deviceIdFallback())
        .toUtf8();
}

void run(const char* name, const std::function<QByteArray()>& make, const std::function<QString(const QByteArray&)>& road)
{
    if (qEnvironmentVariableIsSet("QD_BENCH_ONLY") && !QByteArray(name).contains(qgetenv("QD_BENCH_ONLY")))
        return;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const QByteArray bytes = make();
        BenchClock clock;
        clock.start();
        const QString outcome = road(bytes);
        std::printf("%-44s %6.1f MiB: %8.1f ms wall, %8.1f ms CPU; %s\n", name, bytes.size() / 1048576.0,
                    clock.wallMs(), clock.cpuMs(), qPrintable(outcome));
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::printf("%-44s peak memory %.0f MB (the file itself included)%s\n", name, usage.ru_maxrss / 1024.0,
                WIFEXITED(status) ? "" : " (the process died)");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("load %s; targets: each under 3000 ms and 512 MB\n", benchLoadAverage().c_str());
    run("short CSV lines, no secret column", [] { return repeated("a,b\n", "a,b\n", nearCap); }, importRoad);
    run("colons, import road", [] { return QByteArray(nearCap, ':'); }, importRoad);
    run("colons, backup reader", [] { return QByteArray(nearCap, ':'); }, backupReader);
    run("one 10 MB name in a CSV", [] { return "name,secret\n" + QByteArray(10 << 20, 'n') + ",JBSWY3DPEHPK3PXP\n"; },
        importRoad);
    run("one 10 MB note in a backup list",
        [] {
            return R"({"entries":[{"username":"a","secret":"JBSWY3DPEHPK3PXP","notes":")" + QByteArray(10 << 20, 'n')
                + R"("}]})";
        },
        importRoad);

    std::printf("\nThe real screens, reading off the UI thread; target: no freeze over 100 ms while reading\n");
    const auto smart = [](const QByteArray& bytes) { return screenRoad(bytes, Entry::smartImport); };
    const auto settings = [](const QByteArray& bytes) { return screenRoad(bytes, Entry::settingsImport); };
    run("2FAS backup, smart import", twoFasNearCap, smart);
    run("2FAS backup, settings import", twoFasNearCap, settings);
    run("otpauth links, smart import", linksNearCap, smart);
    run("device backup, settings import", deviceBackupNearCap, settings);
    run("2FAS backup, detector alone (the old freeze)", twoFasNearCap, importRoad);
    return 0;
}
