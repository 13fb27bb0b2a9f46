/*
 * Checks how the home list is filtered, searched, ordered and cut into rows. Records go into a
 * HomeRecordFilter through setRecords, which orders them and reports whether anything changed;
 * visible then answers a folder and query from that order. Since the filter keeps answers, sort
 * keys, letters and search texts between calls, several tests hold it against a plain rule:
 * matches on a single record, a fresh filter, or RecordSorter. The last two tests cover
 * RecordListEntries, which turns records into list rows with a letter index.
 */
#include "features/home/home_record_filter.h"
#include "features/home/record_list_entries.h"
#include "support/test_record_builder.h"

#include <QTest>

namespace {
using Folder = std::optional<QString>;

PasskeyCredential passkey(const QString& rpId, const QString& rpName, const QString& userName)
{
    PasskeyCredential p;
    p.credentialId = rpId + userName;
    p.rpId = rpId;
    p.rpName = rpName;
    p.userName = userName;
    return p;
}

// Six records, ids 1 to 6 in list order, whose titles sort differently: Bank 2, Chat 3, Docs 4,
// Keyholder 6, Mailbox 1, Zeta 5. Record 5 is the only favourite. The folders of 1, 2 and 3 differ
// only by a trailing space or by case, and 4, 5 and 6 have none. The expected id lists below
// depend on all of this.
QList<TotpRecord> fixture()
{
    // The passkey goes straight into the builder's fields, so this record is put together ahead of
    // the list and built at its end.
    TestRecordBuilder withPasskey(6, QStringLiteral("pk"));
    withPasskey.issuer(QStringLiteral("Keyholder"));
    withPasskey.f.passkeys.append(passkey(QStringLiteral("login.example.org"), QStringLiteral("Example Org"),
                                          QStringLiteral("wanda.maximoff")));
    return {
        TestRecordBuilder(1, QStringLiteral("alice")).issuer(QStringLiteral("Mailbox")).folder(QStringLiteral("Work")),
        TestRecordBuilder(2, QStringLiteral("bob"))
            .issuer(QStringLiteral("Bank"))
            .password(QStringLiteral("hunter2zz"))
            .secret(QStringLiteral("JBFHX9CSUMMI2IFV"))
            .customField(QStringLiteral("pin"), QStringLiteral("needle42"))
            .folder(QStringLiteral("Work ")),
        TestRecordBuilder(3, QStringLiteral("carol")).issuer(QStringLiteral("Chat")).folder(QStringLiteral("work")),
        TestRecordBuilder(4, QStringLiteral("dave"))
            .issuer(QStringLiteral("Docs"))
            .website(QStringLiteral("https://docs.example.net"))
            .notes(QStringLiteral("Recovery codes in the drawer")),
        TestRecordBuilder(5, QStringLiteral("erin")).issuer(QStringLiteral("Zeta")).favorite(),
        withPasskey.build(),
    };
}

QList<qint64> idsOf(const QList<TotpRecord>& records)
{
    QList<qint64> ids;
    for (const TotpRecord& record : records)
        ids.append(record.id());
    return ids;
}
} // namespace

class HomeRecordFilterTest : public QObject
{
    Q_OBJECT

private slots:
    void filtersByFolderAndQuery_data()
    {
        QTest::addColumn<Folder>("folder");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("ids");
        // An unset folder means no folder filter at all; records without a folder are asked for by
        // the separate unclassifiedFolder value.
        const Folder all;
        // Display order: the pinned record first, then by title.
        QTest::newRow("everything, pinned first") << all << QString() << QList<qint64>{5, 2, 3, 4, 6, 1};
        QTest::newRow("query trimmed, case ignored") << all << QStringLiteral("  MAIL ") << QList<qint64>{1};
        // Record 2 holds this password, so a match would show up as id 2; the next two rows look
        // for the secret and the custom field of the same record.
        QTest::newRow("password never searched") << all << QStringLiteral("hunter2") << QList<qint64>{};
        QTest::newRow("secret never searched") << all << QStringLiteral("jbswy3") << QList<qint64>{};
        QTest::newRow("custom field never searched") << all << QStringLiteral("needle42") << QList<qint64>{};
        QTest::newRow("website") << all << QStringLiteral("docs.example") << QList<qint64>{4};
        QTest::newRow("notes") << all << QStringLiteral("drawer") << QList<qint64>{4};
        // A query ignores case, unlike the folder filter, so the folders of all three records
        // match, in title order Bank, Chat, Mailbox.
        QTest::newRow("folder text") << all << QStringLiteral("WORK") << QList<qint64>{2, 3, 1};
        QTest::newRow("passkey user name part") << all << QStringLiteral("maximo") << QList<qint64>{6};
        QTest::newRow("passkey relying-party id") << all << QStringLiteral("login.example") << QList<qint64>{6};
        QTest::newRow("passkey relying-party name") << all << QStringLiteral("example org") << QList<qint64>{6};
        QTest::newRow("folder exact after trimming") << Folder(QStringLiteral("Work")) << QString()
                                                     << QList<qint64>{2, 1};
        QTest::newRow("folder case matters") << Folder(QStringLiteral("work")) << QString() << QList<qint64>{3};
        // Record 5 leads because it is pinned, then Docs before Keyholder.
        QTest::newRow("unclassified") << Folder(HomeRecordFilter::unclassifiedFolder) << QString()
                                      << QList<qint64>{5, 4, 6};
        QTest::newRow("folder and query together") << Folder(QStringLiteral("Work")) << QStringLiteral("ali")
                                                    << QList<qint64>{1};
        QTest::newRow("unknown folder") << Folder(QStringLiteral("Gone")) << QString() << QList<qint64>{};
    }

    void filtersByFolderAndQuery()
    {
        QFETCH(Folder, folder);
        QFETCH(QString, query);
        QFETCH(QList<qint64>, ids);
        HomeRecordFilter filter;
        filter.setRecords(fixture());
        QCOMPARE(idsOf(filter.visible(folder, query)), ids);
        // The one-record rule agrees with the cached one.
        QList<qint64> direct;
        // Walking ordered() keeps the display order, so the comparison below covers the order as
        // well as the ids.
        for (const TotpRecord& record : filter.ordered()) {
            if (HomeRecordFilter::matches(record, folder, query))
                direct.append(record.id());
        }
        QCOMPARE(direct, ids);
    }

    void answersFollowTypingErasingAndNewRecords()
    {
        // A query typed on, erased, under a folder and not, then asked again over changed
        // records: every answer is what the one-record rule gives for the list held.
        HomeRecordFilter filter;
        filter.setRecords(fixture());
        const auto check = [&filter](const Folder& folder, const QString& query) {
            QList<qint64> direct;
            for (const TotpRecord& record : filter.ordered()) {
                if (HomeRecordFilter::matches(record, folder, query))
                    direct.append(record.id());
            }
            QCOMPARE(idsOf(filter.visible(folder, query)), direct);
        };
        const Folder work(QStringLiteral("Work"));
        // The steps grow a query at the end, shorten it, grow it at the front (ba to xba) and
        // switch folder on the same text. An answer kept from the step before would often be too
        // narrow: after "a" under Work, the same "a" without a folder must also bring record 3,
        // which is outside Work.
        const QList<std::pair<Folder, QString>> steps = {
            {{}, "o"},   {{}, "or"},  {{}, "ork"}, {{}, "or"},  {{}, "o"},    {{}, "b"},  {{}, "ba"},   {{}, "xba"},
            {{}, "ba"},  {work, ""},  {work, "a"}, {{}, "a"},   {work, "al"}, {{}, "al"}, {{}, " AL "}, {{}, "alice"},
            {{}, "lic"}, {{}, "ali"}, {work, "o"}, {{}, "bob"}, {{}, "o"},    {{}, "ob"}, {{}, "ork"},  {{}, ""},
        };
        for (const auto& [folder, query] : steps)
            check(folder, query);
        QList<qint64> before = idsOf(filter.visible({}, QStringLiteral("o")));
        QVERIFY(before.contains(2));

        // Bob renamed and Carol gone: the answers kept for the old list are not given again.
        QList<TotpRecord> changed = fixture();
        // Same id and issuer but a new user name, so a stale answer for "bob" would still list id
        // 2. Replacing index 1 shifts nothing, so index 2 is still the record to remove.
        changed[1] = TestRecordBuilder(2, QStringLiteral("zed")).issuer(QStringLiteral("Bank")).build();
        changed.removeAt(2);
        filter.setRecords(changed);
        for (const auto& [folder, query] : steps)
            check(folder, query);
        QVERIFY(!idsOf(filter.visible({}, QStringLiteral("bob"))).contains(2));
    }

    void countsFoldersAfterTrimming()
    {
        HomeRecordFilter filter;
        filter.setRecords(fixture());
        // "Work" and "Work " are one folder; "work" is another.
        QCOMPARE(filter.folderCounts().value(QStringLiteral("Work")), 2);
        QCOMPARE(filter.folderCounts().value(QStringLiteral("work")), 1);
        QCOMPARE(filter.folderCounts().size(), 2);
        QCOMPARE(filter.unclassifiedCount(), 3);
        QCOMPARE(HomeRecordFilter::folderNames(fixture()), (QStringList{QStringLiteral("Work"), QStringLiteral("work")}));

        // A list without folders must also clear the folders of the one before.
        filter.setRecords({TestRecordBuilder(1, QStringLiteral("a")), TestRecordBuilder(2, QStringLiteral("b"))});
        QVERIFY(!filter.hasFolders());
    }

    void ordersOnlyWhenRecordObjectsChange()
    {
        const QList<TotpRecord> records = fixture();
        HomeRecordFilter filter;
        QVERIFY(filter.setRecords(records));
        // A new list holding the very same objects, as every controller notification gives.
        QList<TotpRecord> sameObjects;
        // The identity of the records counts, not that of the list holding them.
        for (const TotpRecord& record : records)
            sameObjects.append(record);
        QVERIFY(!filter.setRecords(sameObjects));

        // An edited copy with the same values is a change all the same.
        QList<TotpRecord> edited = records;
        edited[2] = edited[2].copyWith({});
        QVERIFY(filter.setRecords(edited));
        QVERIFY(filter.setRecords(records.mid(1)));
        QCOMPARE(filter.ordered().size(), records.size() - 1);
    }

    // Kept sort keys and letters order a list of old and new objects exactly as a fresh filter
    // does; what a worker is given (keptFor) orders it so and leaves the original as it was.
    void reorderingWithKeptKeysMatchesAFreshOrder()
    {
        // A Chinese title, which the sorter files under W, as the grouping test below shows.
        QList<TotpRecord> records = fixture()
            << TestRecordBuilder(7, QStringLiteral("x")).issuer(QStringLiteral("微信"));
        HomeRecordFilter filter;
        filter.setRecords(records);
        // A copy (what a worker is given) shares the entries; a search on the original never
        // writes into them.
        const HomeRecordFilter given = filter;
        filter.visible(std::nullopt, QStringLiteral("a")); // search texts made for the kept objects
        QCOMPARE(given.missingSearchTexts(), records.size());
        QCOMPARE(filter.missingSearchTexts(), 0);
        // copyWith makes new objects, so records 1 and 5 count as new along with the appended 8;
        // the other five are still the objects the filter knows.
        records[0] = records[0].copyWith({.issuer = QStringLiteral("Yak")});
        records[4] = records[4].copyWith({.isFavorite = false});
        records.append(TestRecordBuilder(8, QStringLiteral("y")).issuer(QStringLiteral("Aardvark")).build());
        QCOMPARE(filter.newRecordCount(records), 3);

        // keptFor only carries over what is already known; the three new records stay new until
        // setRecords orders them.
        HomeRecordFilter copy = filter.keptFor(records);
        QCOMPARE(copy.newRecordCount(records), 3);
        QVERIFY(copy.setRecords(records));
        copy.makeSearchTexts();
        QCOMPARE(copy.missingSearchTexts(), 0);
        // The original still holds its seven old records: ordering the copy must not reach back
        // into it.
        QVERIFY(!filter.holds(records));
        QCOMPARE(filter.ordered().size(), records.size() - 1);

        HomeRecordFilter fresh;
        fresh.setRecords(records);
        QCOMPARE(idsOf(copy.ordered()), idsOf(fresh.ordered()));
        // Aardvark comes first only because record 5 lost its pin; a sort key kept from the pinned
        // object would put 5 ahead.
        QCOMPARE(idsOf(copy.ordered()).first(), 8);
        for (const TotpRecord& record : records)
            QCOMPARE(copy.letterOf(record), RecordSorter::letterOf(record));
        for (const QString& query : {QStringLiteral("yak"), QStringLiteral("mail"), QStringLiteral("ZETA")})
            QCOMPARE(idsOf(copy.visible(std::nullopt, query)), idsOf(fresh.visible(std::nullopt, query)));
        // Record 1 was Mailbox before it became Yak, so a search text carried over from the old
        // object would match here.
        QVERIFY(copy.visible(std::nullopt, QStringLiteral("mailbox")).isEmpty());
    }

    void groupsWithKeptLettersAsTheSorterDoes()
    {
        HomeRecordFilter filter;
        // Adds a title filed under W and one starting with a digit, which goes to the # group at
        // the end.
        filter.setRecords(fixture() << TestRecordBuilder(7, QStringLiteral("x")).issuer(QStringLiteral("微信"))
                                    << TestRecordBuilder(8, QStringLiteral("y")).issuer(QStringLiteral("9gag")));
        const QList<TotpRecord> shown = filter.visible(std::nullopt, QString());
        // The callback gives the sorter the letters the filter kept in place of its own lookup;
        // the groups must not differ.
        const QList<RecordGroup> kept =
            RecordSorter::group(shown, [&filter](const TotpRecord& r) { return filter.letterOf(r); });
        const QList<RecordGroup> fresh = RecordSorter::group(shown);
        // Sizes are compared first because the loop indexes fresh by the count of kept.
        QCOMPARE(kept.size(), fresh.size());
        for (qsizetype i = 0; i < kept.size(); ++i) {
            QCOMPARE(kept[i].letter, fresh[i].letter);
            QCOMPARE(idsOf(kept[i].records), idsOf(fresh[i].records));
        }
        QCOMPARE(fresh.last().letter, QStringLiteral("#"));
        QVERIFY(std::any_of(fresh.cbegin(), fresh.cend(), [](const RecordGroup& g) { return g.letter == "W"; }));
    }

    void entriesAreTheSortersGroupsInRows()
    {
        // Pinned records among the others, a letter coming back after another: the rows are
        // the sorter's groups, each under its letter, the pinned group under its heading.
        const QList<TotpRecord> records = {
            TestRecordBuilder(1, "a").issuer("Alpha"),
            TestRecordBuilder(2, "z").issuer("Zulu").favorite(),
            TestRecordBuilder(3, "a").issuer("Apple"),
            TestRecordBuilder(4, "b").issuer("Bravo"),
            TestRecordBuilder(5, "c").issuer("Charlie").favorite(),
            TestRecordBuilder(6, "a").issuer("Atlas"),
        };
        RecordListEntries entries;
        entries.rebuild(records);
        QList<std::pair<QString, qint64>> rows;
        // Minus one marks a heading row, which has no record to take an id from.
        for (const RecordListEntry& entry : entries.entries())
            rows.append({entry.letter, entry.isHeading ? -1 : entry.record.id()});
        QList<std::pair<QString, qint64>> groups;
        for (const RecordGroup& group : RecordSorter::group(records)) {
            // Only the pinned group gets a heading row; letter groups begin directly with their
            // first record.
            if (group.letter == RecordListEntries::pinnedLetter)
                groups.append({group.letter, -1});
            for (const TotpRecord& record : group.records)
                groups.append({group.letter, record.id()});
        }
        QCOMPARE(rows, groups);
        // Row 0 is the heading, 1 and 2 the pinned records, 3 and 4 Alpha and Apple, 5 Bravo, 6
        // Atlas. Letter groups are runs of neighbours, so A occurs twice and startOf gives the
        // first run.
        QCOMPARE(entries.startOf(QStringLiteral("A")), 3);
        QCOMPARE(entries.startOf(QStringLiteral("B")), 5);
        // Seven rows but six records: the heading is not counted.
        QCOMPARE(entries.recordCount(), 6);
    }

    void entriesOfThePinnedGroupAndLetters()
    {
        RecordListEntries entries;
        // rebuild does not sort by title, so the list is sorted before it goes in.
        entries.rebuild(RecordSorter::sort({TestRecordBuilder(1, QStringLiteral("a")).issuer(QStringLiteral("Alpha")),
                                            TestRecordBuilder(2, QStringLiteral("c")).issuer(QStringLiteral("Charlie"))}));
        // No pinned record: no heading, 27 index letters, a record first.
        QCOMPARE(entries.indexLetters().size(), 27);
        QVERIFY(!entries.entries().first().isHeading);
        // No record falls under B, hence -1; C starts at row 1, after Alpha at row 0.
        QCOMPARE(entries.startOf(QStringLiteral("B")), -1);
        QCOMPARE(entries.startOf(QStringLiteral("C")), 1);
        // The active letter is kept only while records stand under it; for Z, which has none,
        // nothing comes back.
        QCOMPARE(entries.keptActiveLetter(QStringLiteral("C")), std::optional<QString>(QStringLiteral("C")));
        QCOMPARE(entries.keptActiveLetter(QStringLiteral("Z")), std::nullopt);

        entries.rebuild(RecordSorter::sort({TestRecordBuilder(1, QStringLiteral("a")).issuer(QStringLiteral("Alpha")),
                                            TestRecordBuilder(2, QStringLiteral("z")).issuer(QStringLiteral("Zulu")).favorite()}));
        QVERIFY(entries.entries().first().isHeading);
        QCOMPARE(entries.indexLetters().first(), RecordListEntries::pinnedLetter);
        // The pinned letter is put in front of the usual 27.
        QCOMPARE(entries.indexLetters().size(), 28);
        QCOMPARE(entries.startOf(RecordListEntries::pinnedLetter), 0);
        // Heading, the pinned record, then "A".
        QCOMPARE(entries.startOf(QStringLiteral("A")), 2);
        // Row 99 lies past the three rows there are, and the answer falls back to the letter of
        // the last one.
        QCOMPARE(entries.letterAt(99), QStringLiteral("A"));
    }
};

QTEST_GUILESS_MAIN(HomeRecordFilterTest)
#include "home_record_filter_test.moc"
