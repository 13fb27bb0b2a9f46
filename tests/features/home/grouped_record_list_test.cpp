#include "features/home/grouped_record_list.h"
#include "support/test_record_builder.h"
#include "widgets/alphabet_index_bar.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>

namespace {
// n records titled "Aa0", "Ab1", ... spread over the letters A.. in order.
QList<TotpRecord> lettered(int n, int perLetter = 1)
{
    QList<TotpRecord> records;
    for (int i = 0; i < n; ++i) {
        const QChar letter(char16_t(u'A' + (i / perLetter) % 26));
        records.append(TestRecordBuilder(i + 1, QStringLiteral("user%1").arg(i))
                           .issuer(QString(letter) + QStringLiteral("x%1").arg(i, 4, 10, QLatin1Char('0'))));
    }
    return RecordSorter::sort(records);
}

struct Fixture
{
    int built = 0;
    QList<qint64> updated;
    GroupedRecordList list{[this](const TotpRecord& record) {
        ++built;
        auto* row = new QLabel(record.displayTitle());
        row->setFixedHeight(60);
        return row;
    }};
    Fixture()
    {
        list.setItemUpdater([this](QWidget* item, const TotpRecord& record) {
            updated.append(record.id());
            static_cast<QLabel*>(item)->setText(record.displayTitle());
        });
        list.resize(400, 600);
        list.show();
    }
};
} // namespace

class GroupedRecordListTest : public QObject
{
    Q_OBJECT

private slots:
    void indexBarFromEightRecords()
    {
        Fixture f;
        f.list.setRecords(lettered(7));
        QVERIFY(!f.list.showsIndexBar());
        QVERIFY(!f.list.indexBar()->isVisible());
        f.list.setRecords(lettered(8));
        QVERIFY(f.list.indexBar()->isVisible());
    }

    void sameRecordObjectsDoNotRebuildAnEditedCopyDoes()
    {
        Fixture f;
        const QList<TotpRecord> records = lettered(20);
        f.list.setRecords(records);
        QCOMPARE(f.list.rebuildCount(), 1);
        QWidget* first = f.list.itemFor(records.first().id());
        QVERIFY(first);
        const int built = f.built;

        QList<TotpRecord> sameObjects;
        for (const TotpRecord& record : records)
            sameObjects.append(record);
        f.list.setRecords(sameObjects);
        QCOMPARE(f.list.rebuildCount(), 1);

        QList<TotpRecord> edited = records;
        edited[0] = edited[0].copyWith({});
        f.list.setRecords(edited);
        QCOMPARE(f.list.rebuildCount(), 2);
        // The row widget is kept and given the new object.
        QCOMPARE(f.list.itemFor(records.first().id()), first);
        QCOMPARE(f.updated, QList<qint64>{records.first().id()});
        QCOMPARE(f.built, built);
    }

    void onlyRowsNearTheViewportExist()
    {
        Fixture f;
        f.list.setRecords(lettered(2000, 80));
        // 600 high with 60-high rows and half a viewport beyond each edge.
        QVERIFY2(f.list.itemWidgetCount() <= 22, qPrintable(QString::number(f.list.itemWidgetCount())));
        f.list.verticalScrollBar()->setValue(f.list.verticalScrollBar()->maximum() / 2);
        QVERIFY(f.list.itemWidgetCount() <= 22);
        QVERIFY(f.list.itemWidgetCount() >= 10);
    }

    void jumpsToALetterAndFollowsTheScroll()
    {
        Fixture f;
        const QList<TotpRecord> records = lettered(200, 10); // letters A..T, 10 records each
        f.list.setRecords(records);
        QCOMPARE(f.list.activeLetter(), std::optional<QString>(QStringLiteral("A")));
        f.list.jumpToLetter(QStringLiteral("E"));
        QCOMPARE(f.list.activeLetter(), std::optional<QString>(QStringLiteral("E")));
        const int start = f.list.entries().startOf(QStringLiteral("E"));
        QCOMPARE(f.list.verticalScrollBar()->value(), f.list.entryGeometry(start).top());
        QCOMPARE(f.list.itemFor(records.at(start).id())->y(), 0);

        // A letter without records changes nothing.
        f.list.jumpToLetter(QStringLiteral("Y"));
        QCOMPARE(f.list.activeLetter(), std::optional<QString>(QStringLiteral("E")));

        // The topmost row still partly visible names the letter.
        f.list.verticalScrollBar()->setValue(f.list.entryGeometry(25).top() + 30);
        QCOMPARE(f.list.activeLetter(), std::optional<QString>(QStringLiteral("C")));

        // The bar asks for a jump by its signal.
        emit f.list.indexBar()->letterRequested(QStringLiteral("B"));
        QCOMPARE(f.list.activeLetter(), std::optional<QString>(QStringLiteral("B")));

        // A letter that disappears from the records clears the active letter.
        f.list.setRecords(lettered(5));
        QCOMPARE(f.list.activeLetter(), std::optional<QString>(QStringLiteral("B")));
        f.list.setRecords(lettered(1));
        QCOMPARE(f.list.activeLetter(), std::nullopt);
    }

    // A letter near the end cannot be scrolled to the top: the list rests at its end, and the
    // picked letter stays marked, also when the end moves (a resize); scrolled away, the
    // topmost row names the letter again.
    void keepsALetterPickedAtTheEndMarked()
    {
        Fixture f;
        f.list.setRecords(lettered(12)); // A..L, one row each, 720 px in a 600 px view
        f.list.jumpToLetter(QStringLiteral("L"));
        QScrollBar* bar = f.list.verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(f.list.activeLetter(), std::optional<QString>(QStringLiteral("L")));
        f.list.resize(400, 640);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(f.list.activeLetter(), std::optional<QString>(QStringLiteral("L")));
        bar->setValue(0);
        QCOMPARE(f.list.activeLetter(), std::optional<QString>(QStringLiteral("A")));
    }

    void pinnedHeadingComesFirst()
    {
        Fixture f;
        QList<TotpRecord> records = lettered(10);
        records[4] = records[4].copyWith({.isFavorite = true});
        f.list.setRecords(RecordSorter::sort(records));
        QVERIFY(f.list.entries().entries().first().isHeading);
        auto* heading = f.list.findChild<QLabel*>(QStringLiteral("group_header_★"));
        QVERIFY(heading);
        QVERIFY(heading->contentsMargins().top() <= 2);
        QCOMPARE(f.list.indexBar()->letters().first(), QStringLiteral("★"));
        f.list.jumpToLetter(QStringLiteral("★"));
        QCOMPARE(heading->y(), 0);
    }
};

QTEST_MAIN(GroupedRecordListTest)
#include "grouped_record_list_test.moc"
