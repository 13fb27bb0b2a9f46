// Files near the 64 MiB cap through the import road: read (UTF-8 decoding), detected and
// parsed, then previewed (the batch preview's first frame) or handed to the backup reader.
// Each file runs in a process of its own, so that its peak memory is its own. Targets: every
// file under 3 s and 512 MB peak. QD_BENCH_ONLY=<part of a name> runs only the files so named.
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/picked_file_reader.h"
#include "features/migration/batch_import_preview_sheet.h"

#include "bench_clock.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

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
    return 0;
}
