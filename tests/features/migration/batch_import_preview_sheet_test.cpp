/*
 * Tests the preview shown before a batch import, from the selection rules up to the sheet itself.
 * BatchImportSelection is tested alone first, then the chips that filter by category, then a sheet
 * driven by clicks until its task yields a config. A list too long to prepare at once is run
 * against a held worker, to show that the window stays responsive. The last test draws the sheet
 * and two migration dialogs in both languages and sizes. The small builders at the top supply
 * records whose category follows from the fields they fill.
 */
#include "features/migration/batch_import_list_model.h"
#include "features/migration/batch_import_preview_sheet.h"
#include "features/migration/batch_import_selection.h"
#include "features/migration/migration_guide_dialog.h"
#include "features/migration/third_party_migration_sheet.h"
#include "support/event_loop_drain.h"
#include "support/held_import_worker.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "support/test_record_builder.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/choice_chip.h"

#include <QLabel>
#include <QListView>
#include <QTest>

#include <memory>

namespace {

// All records made here share one secret and issuer and differ only in name.
TotpRecord totp(const QString& name) { return TestRecordBuilder(0, name).secret("JBFHX9CSUMMI2IFV").issuer("GitHub"); }
TotpRecord password(const QString& name) { return TestRecordBuilder(0, name).password("pw").website("https://example.com"); }
TotpRecord note(const QString& name) { return TestRecordBuilder(0, name).notes("a note"); }

// 2 codes, 2 passwords, 1 note, interleaved.
QList<TotpRecord> mixed()
{
    // By index, codes are 0 and 3, passwords 1 and 4, and the note 2; the tests below rely on
    // these positions.
    return {totp("a"), password("b"), note("c"), totp("d"), password("e")};
}

// Reads the chip labels in the order findChildren() yields them; the list is empty when the sheet
// has no chips.
QStringList chipNames(const ScreenTestFixture& screen)
{
    QStringList names;
    for (ChoiceChip* chip : screen.host()->findChildren<ChoiceChip*>())
        names.append(chip->text());
    return names;
}

} // namespace

class BatchImportPreviewSheetTest : public QObject
{
    Q_OBJECT

private slots:
    void selectionRules()
    {
        BatchImportSelection selection(mixed());
        // A new selection starts with everything selected and with merging on.
        QCOMPARE(selection.selectedCount(), 5);
        QVERIFY(selection.isCurrentFilterAllSelected());
        QVERIFY(selection.merge());

        // Deselecting under the password filter touches only password rows.
        selection.setFilter(ImportCategoryFilter::password);
        QCOMPARE(selection.filteredRows(), QList<qsizetype>({1, 4}));
        selection.toggleSelectCurrentFilter();
        // Rows 1 and 4 go, which leaves 3 of 5.
        QCOMPARE(selection.selectedCount(), 3);
        QVERIFY(!selection.isSelected(1) && !selection.isSelected(4) && selection.isSelected(0));
        // One of the filter's rows set again: not all selected, so the toggle selects all.
        selection.setSelected(1, true);
        QVERIFY(!selection.isCurrentFilterAllSelected());
        selection.toggleSelectCurrentFilter();
        // Row 1 was set by hand and row 4 by the toggle, so all five are selected again.
        QVERIFY(selection.isSelected(4));

        // The result holds every selected record whatever the filter, in record order.
        selection.setFilter(ImportCategoryFilter::note);
        // Row 3 is a code, outside the note filter, yet can still be set by its index. Records 0,
        // 1, 2 and 4 remain, so "c" comes third and "e" fourth.
        selection.setSelected(3, false);
        const BatchImportConfig result = selection.result();
        QCOMPARE(result.records.size(), 4);
        QCOMPARE(result.records[2].name(), QStringLiteral("c"));
        QCOMPARE(result.records[3].name(), QStringLiteral("e"));

        // An empty filter is never "all selected".
        BatchImportSelection codes({totp("x")});
        codes.setFilter(ImportCategoryFilter::password);
        QVERIFY(!codes.isCurrentFilterAllSelected());
        // With no rows under the filter the toggle has nothing to change, so the one code stays
        // selected.
        codes.toggleSelectCurrentFilter();
        QCOMPARE(codes.selectedCount(), 1);
    }

    void categoryChips_data()
    {
        QTest::addColumn<QList<TotpRecord>>("records");
        QTest::addColumn<QStringList>("chips");
        // A single category gets no chips at all, not even "All", as there is nothing to filter.
        QTest::newRow("codes only") << QList<TotpRecord>{totp("a"), totp("b")} << QStringList();
        QTest::newRow("codes and notes") << QList<TotpRecord>{totp("a"), note("b")}
                                         << QStringList({"All (2)", "2FA (1)", "Notes (1)"});
        QTest::newRow("every kind") << mixed() << QStringList({"All (5)", "2FA (2)", "Password (2)", "Notes (1)"});
    }

    void categoryChips()
    {
        QFETCH(QList<TotpRecord>, records);
        ScreenTestFixture screen(QSize(960, 680));
        screen.host()->setContent(new BatchImportPreviewSheet({}, records, QStringLiteral("CSV"), {}, std::nullopt, true));
        // QTEST compares with the "chips" column of the current row, so that column needs no
        // QFETCH.
        QTEST(chipNames(screen), "chips");
    }

    void sheetFollowsTheSelection()
    {
        ScreenTestFixture screen(QSize(960, 680));
        // Same secret and issuer as record 0, but with spaces and in lower case; the duplicate
        // mark on row 0 shows that such differences of spelling do not count.
        const QList<TotpRecord> existing = {TestRecordBuilder(9, "a").secret("JBSW Y3DP EHPK 3PXP").issuer("github")};
        // PendingTask holds the running task, so the test can click through the sheet and ask for
        // the result later.
        PendingTask<BatchImportConfig> result(
            BatchImportPreviewSheet::show(screen.host(), existing, mixed(), QStringLiteral("Bitwarden")));
        QTRY_VERIFY(screen.findByName<BatchImportPreviewSheet>(QStringLiteral("batch_import_preview_sheet")));
        auto* sheet = screen.findByName<BatchImportPreviewSheet>(QStringLiteral("batch_import_preview_sheet"));
        auto* confirm = screen.findByName<AppButton>(QStringLiteral("batch_import_confirm"));
        auto* selectAll = screen.findByName<AppButton>(QStringLiteral("batch_import_select_all"));
        auto* count = screen.findByName<QLabel>(QStringLiteral("batch_import_selected_count"));
        QCOMPARE(screen.findByName<QLabel>(QStringLiteral("batch_import_source"))->text(),
                 QStringLiteral("Source: Bitwarden · 5 detected"));
        // The matching record is marked and still selected.
        QVERIFY(sheet->isDuplicate(0));
        // Record 3 shares the secret and issuer but not the name. The check accepts it marked or
        // unmarked, and only requires that a marked one stays selected.
        QVERIFY(!sheet->isDuplicate(3) || sheet->selection().isSelected(3));
        QVERIFY(sheet->selection().isSelected(0));
        QCOMPARE(confirm->label(), QStringLiteral("Confirm Import (5 items)"));
        QCOMPARE(selectAll->label(), QStringLiteral("Deselect All"));

        // Password filter: "Deselect All" clears only the password rows.
        screen.findByName<ChoiceChip>(QStringLiteral("batch_import_chip_password"))->click();
        // The model holds just the filtered rows, while the count and the confirm label below go
        // by the whole selection: 5 - 2 = 3.
        QCOMPARE(sheet->listView()->model()->rowCount(), 2);
        selectAll->click();
        QCOMPARE(count->text(), QStringLiteral("Selected 3 / 5"));
        QCOMPARE(confirm->label(), QStringLiteral("Confirm Import (3 items)"));
        QCOMPARE(selectAll->label(), QStringLiteral("Select All"));

        // A click on a row toggles it.
        QListView* list = sheet->listView();
        // Row 0 of the filtered list is record 1, "b". The rectangle is in viewport coordinates,
        // so the click is sent to the viewport and not to the list.
        const QRect first = list->visualRect(list->model()->index(0, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(count->text(), QStringLiteral("Selected 4 / 5"));
        // The second click takes the row out again, back to 3 of 5, which is the state the next
        // steps start from.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());

        // Clearing everything disables the confirm button.
        screen.findByName<ChoiceChip>(QStringLiteral("batch_import_chip_all"))->click();
        selectAll->click(); // not all selected: selects all
        selectAll->click(); // all selected: clears all
        QCOMPARE(sheet->selection().selectedCount(), 0);
        QVERIFY(!confirm->isEnabled());
        // Selects everything once more, since a disabled confirm button would ignore the click
        // below.
        selectAll->click();

        // Confirming under the notes filter takes every selected record, with the strategy.
        screen.findByName<ChoiceChip>(QStringLiteral("batch_import_chip_note"))->click();
        screen.findByName<QAbstractButton>(QStringLiteral("batch_import_overwrite"))->click();
        confirm->click();
        QTRY_VERIFY(result.done());
        QVERIFY(result.value());
        // Five records come back although the notes filter shows only one.
        QCOMPARE(result.value()->records.size(), 5);
        QVERIFY(!result.value()->merge);
    }

    // A long list is prepared on the import worker: while that worker is held, the window
    // turns its event loop and no sheet opens; once let go, the sheet shows every record with
    // its category and duplicate mark. The records, freed when it closes, go back to the worker.
    void aLongListIsPreparedOffTheUiThread()
    {
        ScreenTestFixture screen(QSize(960, 680));
        // The smallest list that is no longer prepared at once. The counts below take size / 2 + 1
        // as the number of codes, which holds only for an odd size: of 5 records, 0, 2 and 4 are
        // codes, and 5 / 2 + 1 = 3. So preparedAtOnce has to be even.
        const qsizetype size = BatchImportPreviewSheet::preparedAtOnce + 1;
        // Codes of secrets of their own, one of them in the vault already.
        const auto code = [](qsizetype i) {
            // The index is written as two base32 digits after a fixed start: 34 is 1 * 32 + 2, so
            // its secret ends in "BC". Secrets are distinct for indexes below 1024 and repeat from
            // there.
            const char* const base32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
            const QString secret =
                QStringLiteral("JBSWY3DPEHPK3P") + QLatin1Char(base32[i / 32 % 32]) + QLatin1Char(base32[i % 32]);
            // The conversion is spelled out so that the lambda returns a record, not a builder.
            return TotpRecord(TestRecordBuilder(0, QString::number(i)).secret(secret).issuer("Site"));
        };
        QList<TotpRecord> records;
        for (qsizetype i = 0; i < size; ++i)
            records.append(i % 2 ? password(QString::number(i)) : code(i));
        // A copy of record 0 under another id, so row 0 is a duplicate; row 2, the next code, has
        // a different secret and is not.
        const QList<TotpRecord> existing = {records[0].copyWith({.id = 9})};
        // Has to exist before show() is called, so that the preparation finds the worker already
        // held.
        auto worker = std::make_unique<HeldImportWorker>();
        PendingTask<BatchImportConfig> result(
            BatchImportPreviewSheet::show(screen.host(), existing, records, QStringLiteral("Bitwarden")));
        // Lets everything that can run do so; a sheet that did not wait for the worker would have
        // opened by now.
        EventLoopDrain::run();
        QVERIFY(!screen.host()->hasLayers());
        worker->release();
        QTRY_VERIFY(screen.findByName<BatchImportPreviewSheet>(QStringLiteral("batch_import_preview_sheet")));
        auto* sheet = screen.findByName<BatchImportPreviewSheet>(QStringLiteral("batch_import_preview_sheet"));
        QCOMPARE(sheet->selection().size(), size);
        QCOMPARE(sheet->listView()->model()->rowCount(), int(size));
        QVERIFY(sheet->isDuplicate(0));
        QVERIFY(!sheet->isDuplicate(2));
        // There is no notes chip, because the list contains no note.
        QCOMPARE(chipNames(screen),
                 QStringList({QStringLiteral("All (%1)").arg(size), QStringLiteral("2FA (%1)").arg(size / 2 + 1),
                              QStringLiteral("Password (%1)").arg(size / 2)}));
        screen.findByName<ChoiceChip>(QStringLiteral("batch_import_chip_password"))->click();
        QCOMPARE(sheet->listView()->model()->rowCount(), int(size / 2));
        screen.findByName<AppButton>(QStringLiteral("batch_import_select_all"))->click();
        // Only the passwords were cleared, so the codes are what is left.
        QCOMPARE(sheet->selection().selectedCount(), size / 2 + 1);
        screen.findByName<AppButton>(QStringLiteral("batch_import_confirm"))->click();
        QTRY_VERIFY(result.done());
        QCOMPARE(result.value()->records.size(), size / 2 + 1);
        // The codes have even indexes and the result keeps record order, so the second one is
        // named "2".
        QCOMPARE(result.value()->records[1].name(), QStringLiteral("2"));
        // Let go last, after the sheet has closed, because the records are handed back to this
        // worker.
        worker.reset();
    }

    void looksInBothLanguagesAndSizes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char* language : {"en", "zh"}) {
            QTest::addRow("%s wide", language) << QString::fromLatin1(language) << QSize(960, 680);
            QTest::addRow("%s narrow", language) << QString::fromLatin1(language) << QSize(440, 760);
        }
    }

    void looksInBothLanguagesAndSizes()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        const QString suffix = language + QLatin1Char('_') + QString::number(size.width());
        ScreenTestFixture screen(size, language);
        // Takes a name, checks the texts now on screen and saves a picture under a name such as
        // "migration_sheet_zh_440". More than 3 texts must have been looked at, so an empty or
        // unopened dialog cannot pass for want of faults.
        const auto check = [&](const QString& name) {
            int checked = 0;
            const QStringList faults = screen.textFaults(&checked);
            QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
            QVERIFY(checked > 3);
            screen.screenshot(name + QLatin1Char('_') + suffix);
        };

        // The task is kept in a local so that it lives on while its sheet is being checked.
        auto sheetTask = AdaptiveModalSheet::show<ThirdPartyMigrationAction>(
            screen.host(), [] { return new ThirdPartyMigrationSheet(false); }, 520);
        QTRY_VERIFY(screen.findByName(QStringLiteral("third_party_migration_sheet")));
        EventLoopDrain::run();
        check(QStringLiteral("migration_sheet"));
        // Closed before the next dialog opens, so that each check sees one dialog only.
        screen.host()->closeAll();

        auto guideTask = MigrationGuideDialog::show(screen.host());
        QTRY_VERIFY(screen.findByName(QStringLiteral("migration_guide_dialog")));
        EventLoopDrain::run();
        check(QStringLiteral("migration_guide"));
        screen.host()->closeAll();

        // A note, a batch position, an existing match for "a" and a record with long texts and a
        // folder bring the sheet's optional parts into the drawing.
        ImportNotes notes = {ImportNote::leftOutEntry(3, QStringLiteral("bank"), ImportNote::blankSecretReason())};
        QList<TotpRecord> records = mixed();
        records.append(TestRecordBuilder(0, "a-very-long-account-name-that-must-be-cut@example.com")
                           .issuer("Some Service With A Long Name")
                           .secret("JBFHX9CSUMMI2IFV")
                           .password("pw")
                           .folder("工作文件夹"));
        PendingTask<BatchImportConfig> preview(BatchImportPreviewSheet::show(
            screen.host(), {totp("a")}, records, QStringLiteral("Bitwarden"), notes, ImportBatchPosition{0, 3}));
        QTRY_VERIFY(screen.findByName(QStringLiteral("batch_import_preview_sheet")));
        EventLoopDrain::run();
        check(QStringLiteral("batch_import_preview"));
        screen.host()->closeAll();
        // Closing the sheet without confirming must still finish the task, or a caller waiting on
        // it would hang.
        QTRY_VERIFY(preview.done());
    }
};

QTEST_MAIN(BatchImportPreviewSheetTest)
#include "batch_import_preview_sheet_test.moc"
