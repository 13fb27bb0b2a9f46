// The batch import preview of 10,000 detected records against a 10,000-record vault: duplicate
// marks, counts and the first frame painted offscreen (target under 330 ms), then the merge
// search of the import over the same lists, both through the duplicate index, beside the
// figure of testing every pair on a sample.
#include "core/services/sync/record_duplicate_index.h"
#include "core/services/sync/totp_merge_engine.h"
#include "features/migration/batch_import_preview_sheet.h"

#include "bench_clock.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

QList<TotpRecord> makeRecords(int count, int offset)
{
    QList<TotpRecord> records;
    records.reserve(count);
    const char* issuers[] = {"GitHub", "Google", "Microsoft", "Bank of Example", "服务器", ""};
    for (int i = 0; i < count; ++i) {
        const int n = i + offset;
        TotpRecordFields f;
        f.name = QStringLiteral("user%1@example.com").arg(n);
        const QString issuer = QString::fromUtf8(issuers[n % 6]);
        if (!issuer.isEmpty())
            f.issuer = issuer;
        if (n % 5 != 4) {
            QString secret;
            for (int k = 0, v = n; k < 16; ++k, v = v * 31 + 7)
                secret += QChar(u'A' + (unsigned(v) % 26));
            f.secret = secret;
        }
        if (n % 3 == 0)
            f.password = QStringLiteral("pw%1").arg(n);
        if (n % 7 == 0)
            f.notes = QStringLiteral("note %1").arg(n);
        if (n % 4 == 0)
            f.folder = QStringLiteral("Folder%1").arg(n % 9);
        records.append(TotpRecord(std::move(f)));
    }
    return records;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Half of the detected records are already in the vault.
    const QList<TotpRecord> vault = makeRecords(10000, 0);
    const QList<TotpRecord> detected = makeRecords(10000, 5000);

    BenchClock clock;
    clock.start();
    auto* sheet = new BatchImportPreviewSheet(vault, detected, QStringLiteral("Bitwarden"), {}, std::nullopt, true);
    sheet->resize(640, 640);
    sheet->QWidget::show();
    QImage frame(sheet->size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&frame);
        sheet->render(&painter);
    }
    const double previewCpu = clock.cpuMs();
    const double previewWall = clock.wallMs();
    int marked = 0;
    for (qsizetype i = 0; i < detected.size(); ++i)
        marked += sheet->isDuplicate(i) ? 1 : 0;
    std::printf("preview 10,000 x 10,000 (marks, counts, first frame): %.1f ms CPU, %.1f ms wall (target < 330 ms); "
                "%d marked duplicate\n",
                previewCpu, previewWall, marked);

    // The import's merge search: the first duplicate of each record in the vault, then among
    // the records added so far.
    clock.start();
    QList<TotpRecord> existing = vault;
    RecordDuplicateIndex existingIndex(existing);
    RecordDuplicateIndex addedIndex({});
    QList<TotpRecord> toAdd;
    for (const TotpRecord& record : detected) {
        if (const auto at = existingIndex.firstDuplicateOf(record)) {
            existing[*at] = TotpMergeEngine::mergeDuplicateRecords(existing[*at], record);
            existingIndex.replace(*at, existing[*at]);
        } else if (const auto added = addedIndex.firstDuplicateOf(record)) {
            toAdd[*added] = TotpMergeEngine::mergeDuplicateRecords(toAdd[*added], record);
            addedIndex.replace(*added, toAdd[*added]);
        } else {
            toAdd.append(record);
            addedIndex.append(record);
        }
    }
    std::printf("merge search of the import, 10,000 into 10,000: %.1f ms CPU, %.1f ms wall; %lld new\n", clock.cpuMs(),
                clock.wallMs(), static_cast<long long>(toAdd.size()));

    // Every pair on 200 records, scaled: what the search costs without the index.
    clock.start();
    int pairs = 0;
    for (int i = 0; i < 200; ++i) {
        for (const TotpRecord& kept : vault)
            pairs += TotpMergeEngine::areRecordsDuplicate(kept, detected[i]) ? 1 : 0;
    }
    std::printf("every pair, 200 x 10,000 sampled: %.1f ms CPU -> about %.0f ms for 10,000 (%d pairs)\n", clock.cpuMs(),
                clock.cpuMs() * 50, pairs);
    delete sheet;
    return 0;
}
