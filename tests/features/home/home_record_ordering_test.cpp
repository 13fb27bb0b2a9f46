#include "features/home/home_record_ordering.h"
#include "support/test_record_builder.h"

#include <QSignalSpy>
#include <QTest>

namespace {
QList<TotpRecord> records(qint64 firstId, qsizetype count)
{
    QList<TotpRecord> list;
    for (qint64 id = firstId; id < firstId + count; ++id)
        list.append(TestRecordBuilder(id, QStringLiteral("u")).issuer(QStringLiteral("Site ") + QString::number(id)));
    return list;
}

QList<TotpRecord> large(qint64 firstId)
{
    return records(firstId, HomeRecordOrdering::backgroundOrderingFrom + 10);
}
} // namespace

class HomeRecordOrderingTest : public QObject
{
    Q_OBJECT

private slots:
    // A large change waits on the worker behind the last list; its rows are handed once, and
    // only for the whole ordering (a folder or a search makes rows of its own).
    void aLargeChangeIsOrderedOnAWorkerAndItsRowsHandedOnce()
    {
        HomeRecordOrdering ordering;
        const QList<TotpRecord> few = records(1, 5);
        ordering.take(few);
        QVERIFY(ordering.filter().holds(few));
        QVERIFY(!ordering.isOrdering());

        const QList<TotpRecord> many = few + large(100);
        std::optional<qsizetype> partRows;
        std::optional<qsizetype> wholeRows;
        bool secondTake = true;
        connect(&ordering, &HomeRecordOrdering::changed, this, [&] {
            partRows = ordering.takeRowsFor(few) ? 1 : 0;
            const std::optional<RecordListEntries> rows = ordering.takeRowsFor(ordering.filter().ordered());
            wholeRows = rows ? rows->recordCount() : -1;
            secondTake = ordering.takeRowsFor(ordering.filter().ordered()).has_value();
        });
        ordering.take(many);
        QVERIFY(ordering.isOrdering());
        QVERIFY(ordering.filter().holds(few));
        QTRY_VERIFY(wholeRows.has_value());
        QVERIFY(ordering.filter().holds(many));
        QVERIFY(!ordering.isOrdering());
        QCOMPARE(*partRows, 0);
        QCOMPARE(*wholeRows, many.size());
        QVERIFY(!secondTake);
        QVERIFY(!ordering.takeRowsFor(ordering.filter().ordered()));
    }

    // A small change (a lock) while a large one is on the worker shows at once and stays: the
    // older list's result is dropped when it arrives, with no change told.
    void aSmallChangeMeanwhileDropsTheWorkersResult()
    {
        HomeRecordOrdering ordering;
        ordering.take(records(1, 5));
        QSignalSpy changed(&ordering, &HomeRecordOrdering::changed);
        ordering.take(large(100));
        QVERIFY(ordering.isOrdering());
        ordering.take({});
        QVERIFY(ordering.filter().holds({}));
        QTRY_VERIFY(!ordering.isOrdering());
        QCOMPARE(changed.count(), 0);
        QVERIFY(ordering.filter().ordered().isEmpty());
    }

    // The first list of a screen shown locked is taken at once however large; its search texts
    // are made on a worker rather than at the first keystroke.
    void aLargeFirstListIsTakenAtOnceWithItsSearchTextsMadeOnAWorker()
    {
        HomeRecordOrdering ordering;
        const QList<TotpRecord> many = large(1);
        ordering.take(many);
        QVERIFY(!ordering.isOrdering());
        QVERIFY(ordering.filter().holds(many));
        QTRY_COMPARE(ordering.filter().missingSearchTexts(), 0);
    }

    // A large list prepared before the first show is in the filter once finishFirst returns.
    void aPreparedListIsThereAfterFinishFirst()
    {
        HomeRecordOrdering ordering;
        QSignalSpy changed(&ordering, &HomeRecordOrdering::changed);
        const QList<TotpRecord> many = large(1);
        ordering.prepare(many);
        QVERIFY(ordering.isOrdering());
        ordering.finishFirst();
        QVERIFY(!ordering.isOrdering());
        QVERIFY(ordering.filter().holds(many));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ordering.filter().missingSearchTexts(), 0);
    }
};

QTEST_GUILESS_MAIN(HomeRecordOrderingTest)
#include "home_record_ordering_test.moc"
