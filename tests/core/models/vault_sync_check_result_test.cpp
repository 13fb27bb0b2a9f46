/*
 * Checks the answer to a sync check: reading it from JSON, writing it back, and its text form.
 * Some members tolerate a wrong kind and fall back to an empty value, while the two numbers throw
 * a FormatException.
 */
#include "core/localization/app_locale_state.h"
#include "core/models/vault_sync_check_result.h"
#include "core/utils/format_exception.h"

#include <QTest>

class VaultSyncCheckResultTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void readsWritesAndDescribes()
    {
        const VaultSyncCheckResult result = VaultSyncCheckResult::fromJson(Json::parse(
            R"({"hasUpdates": true, "vaultUpdatedAt": 1700000000123, "totalRecords": 4, "deletedIds": [3, 5.0, "4"]})"));
        // 5.0 is taken as 5, and the text "4" is dropped rather than converted.
        QCOMPARE(result.deletedIds, QList<qint64>({3, 5}));
        QCOMPARE(result.toJson().dump(),
                 std::string(R"({"hasUpdates":true,"vaultUpdatedAt":1700000000123,"totalRecords":4,"deletedIds":[3,5]})"));
        QCOMPARE(result.toString(), QStringLiteral("VaultSyncCheckResult(hasUpdates: true, vaultUpdatedAt: 1700000000123, "
                                                   "totalRecords: 4, deletedIds: [3, 5])"));

        // A text is not taken as true, and an object in place of the id list gives no ids. The
        // missing time reads as 0.
        const VaultSyncCheckResult empty = VaultSyncCheckResult::fromJson(Json::parse(R"({"hasUpdates": "yes", "deletedIds": {}})"));
        QVERIFY(!empty.hasUpdates);
        QVERIFY(empty.deletedIds.isEmpty());
        QCOMPARE(empty.vaultUpdatedAt, qint64(0));
    }

    void wrongKindFails()
    {
        // Unlike hasUpdates, a number given as text or as a list is refused, not replaced by 0.
        QVERIFY_THROWS_EXCEPTION(FormatException, VaultSyncCheckResult::fromJson(Json::parse(R"({"vaultUpdatedAt": "5"})")));
        QVERIFY_THROWS_EXCEPTION(FormatException, VaultSyncCheckResult::fromJson(Json::parse(R"({"totalRecords": []})")));
    }
};

QTEST_GUILESS_MAIN(VaultSyncCheckResultTest)
#include "vault_sync_check_result_test.moc"
