/*
 * Runs a fixed list of writes against one record map and, after each, compares its two kept counts
 * with a fresh walk and with literal numbers. The steps share the map and run in order, so an
 * expected pair holds only after the steps above it; moving or dropping a step can change the
 * numbers that follow.
 */
#include "core/services/sync/vault_record_map.h"
#include "support/test_record_builder.h"

#include <QTest>

namespace {

// What the counts must be: a walk over the records.
std::pair<int, int> walkedCounts(const VaultRecordMap& map)
{
    int valid = 0, archived = 0;
    for (const TotpRecord& record : map.values()) {
        if (!record.isValid())
            continue;
        // An archived record is counted here as well, so the archived number is a part of the
        // valid one, not beside it.
        ++valid;
        if (record.isArchived())
            ++archived;
    }
    return {valid, archived};
}

TotpRecord active(qint64 id)
{
    return TestRecordBuilder(id, QStringLiteral("r%1").arg(id)).secret(QStringLiteral("JBFHX9CSUMMI2IFV"));
}

TotpRecord archived(qint64 id)
{
    // No secret is set, yet the steps expect such a record to count: adding id 4 takes the valid
    // count from 3 to 4.
    return TestRecordBuilder(id, QStringLiteral("r%1").arg(id)).archived();
}

// Holds nothing: a record the sync keeps as a placeholder, not counted.
TotpRecord empty(qint64 id)
{
    return TestRecordBuilder(id, QString());
}

} // namespace

// The record map's kept counts (records that hold something, archived ones) against a walk over
// its records, through every kind of write.
class VaultRecordMapTest : public QObject
{
    Q_OBJECT

private slots:
    void keptCountsMatchAWalkAfterEveryWrite()
    {
        VaultRecordMap map;
        struct Step
        {
            const char* what;
            std::function<void()> run;
            int valid, archived;
        };
        const QList<Step> steps = {
            {"three active",
             [&] {
                 for (qint64 id : {1, 2, 3})
                     map.insert(id, active(id));
             },
             3, 0},
            {"one archived added", [&] { map.insert(4, archived(4)); }, 4, 1},
            {"an active one archived in place", [&] { map.insert(2, archived(2)); }, 4, 2},
            {"an archived one restored in place", [&] { map.insert(4, active(4)); }, 4, 1},
            {"an archived one emptied", [&] { map.insert(2, empty(2)); }, 3, 0},
            {"an empty one added", [&] { map.insert(5, empty(5)); }, 3, 0},
            {"the emptied one filled as archived", [&] { map.insert(2, archived(2)); }, 4, 1},
            {"the same record written again", [&] { map.insert(2, archived(2)); }, 4, 1},
            {"the archived one removed", [&] { QVERIFY(map.remove(2)); }, 3, 0},
            {"a missing id removed", [&] { QVERIFY(!map.remove(42)); }, 3, 0},
            {"the empty one removed", [&] { QVERIFY(map.remove(5)); }, 3, 0},
            {"removed and added again",
             [&] {
                 // Ids 1, 3 and 4 are held here. Removing 1 gives 2 valid, adding it back gives 3;
                 // a remove that did not subtract would show 4.
                 map.remove(1);
                 map.insert(1, archived(1));
             },
             3, 1},
            {"cleared", [&] { map.clear(); }, 0, 0},
            {"filled after the clear",
             [&] {
                 map.insert(7, archived(7));
                 map.insert(8, active(8));
             },
             2, 1},
        };
        for (const Step& step : steps) {
            step.run();
            const auto [valid, archivedCount] = walkedCounts(map);
            QVERIFY2(map.validCount() == valid && map.archivedCount() == archivedCount, step.what);
            // The literal pair catches what the walk cannot: a change in what counts as valid or
            // archived would shift the walk and the kept counts together.
            QVERIFY2(map.validCount() == step.valid && map.archivedCount() == step.archived, step.what);
        }
    }
};

QTEST_GUILESS_MAIN(VaultRecordMapTest)
#include "vault_record_map_test.moc"
