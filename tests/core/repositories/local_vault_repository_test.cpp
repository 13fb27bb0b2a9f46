/*
 * Checks the stored settings and the locally cached vault data by going through the repositories
 * and by looking at the raw AppStorage texts behind them. Reading is lenient: broken JSON or
 * entries of the wrong kind give fewer items or none, never an exception. Writing is strict about
 * ids, so that only positive ones reach the store. The last test covers the two levels of
 * clearing, which differ in what they leave behind.
 */
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/settings_repository.h"
#include "core/services/storage/app_storage.h"
#include "support/test_app_storage.h"

#include <QTest>

// Both repositories: thin typed access to AppStorage keys.
class LocalVaultRepositoryTest : public QObject
{
    Q_OBJECT

private slots:
    // AppStorage is one instance for the whole process, so without a fresh one the values of one
    // test would be seen by the next.
    void init() { TestAppStorage::useFreshMemory(); }
    void cleanup() { TestAppStorage::useFreshMemory(); }

    void settings()
    {
        SettingsRepository settings(AppStorage::instance());
        QCOMPARE(QCoro::waitFor(settings.readThemeMode()), QStringLiteral("system"));
        QCOMPARE(QCoro::waitFor(settings.readOrientationMode()), QStringLiteral("system"));
        QCoro::waitFor(settings.saveThemeMode(QStringLiteral("sepia")));
        QCOMPARE(QCoro::waitFor(settings.readThemeMode()), QStringLiteral("sepia")); // kept as stored
        QCoro::waitFor(settings.saveLocale(QStringLiteral("en")));
        QCOMPARE(QCoro::waitFor(settings.readLocale()), std::optional<QString>(QStringLiteral("en")));
        // "system", an empty text and no value all mean "no override", and the key itself is
        // removed. "zh" is saved before each of them so that there is something to remove.
        for (const std::optional<QString>& reset : {std::optional<QString>(QStringLiteral("system")), std::optional<QString>(QString()),
                                                   std::optional<QString>()}) {
            QCoro::waitFor(settings.saveLocale(QStringLiteral("zh")));
            QCoro::waitFor(settings.saveLocale(reset));
            QVERIFY(!AppStorage::instance().getStringSync(QStringLiteral("app_locale")));
        }
        QVERIFY(!QCoro::waitFor(settings.readLastIdentifier()));
        QCoro::waitFor(settings.saveLastIdentifier(QStringLiteral("13800000000")));
        QCOMPARE(QCoro::waitFor(settings.readLastIdentifier()), std::optional<QString>(QStringLiteral("13800000000")));
    }

    void idSets()
    {
        LocalVaultRepository vault(AppStorage::instance());
        QVERIFY(!QCoro::waitFor(vault.hasPendingLocalChanges()));
        // Ids of zero and below are ignored, and ignoring them must not mark the vault as changed
        // either.
        QCoro::waitFor(vault.addPendingDeletedId(0));
        QCoro::waitFor(vault.addPendingDeletedId(-3));
        QVERIFY(!QCoro::waitFor(vault.hasPendingLocalChanges()));
        // With the flag put to false, it is the added id that makes the vault count as changed.
        // Adding 42 twice lists it once.
        QCoro::waitFor(vault.setPendingLocalChanges(false));
        QCoro::waitFor(vault.addPendingDeletedId(42));
        QCoro::waitFor(vault.addPendingDeletedId(42));
        QVERIFY(QCoro::waitFor(vault.hasPendingLocalChanges()));
        QCOMPARE(QCoro::waitFor(vault.readPendingDeletedIds()), (QList<qint64>{42}));

        // The same rule for saved lists: of 0, 7 and -1 only 7 is written.
        QCoro::waitFor(vault.saveSyncedServerIds({0, 7, -1}));
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("qd_totp_synced_server_ids")), std::optional<QString>(QStringLiteral("[7]")));
        // Entries that are not numbers are skipped and fractions are cut, so 2.9 reads as 2. Text
        // that is valid JSON but not a list gives no ids.
        AppStorage::instance().setStringSync(QStringLiteral("qd_totp_synced_server_ids"), QStringLiteral(R"([1, "x", 2.9])"));
        QCOMPARE(QCoro::waitFor(vault.readSyncedServerIds()), (QList<qint64>{1, 2}));
        AppStorage::instance().setStringSync(QStringLiteral("qd_totp_synced_server_ids"), QStringLiteral("{\"a\":1}"));
        QVERIFY(QCoro::waitFor(vault.readSyncedServerIds()).isEmpty());
    }

    void userRecordsAndClearing()
    {
        LocalVaultRepository vault(AppStorage::instance());
        // A list is valid JSON but not a user, and the second text is not JSON at all. Both read
        // as no user.
        AppStorage::instance().setStringSync(QStringLiteral("qd_totp_cached_user"), QStringLiteral("[1,2]"));
        QVERIFY(!QCoro::waitFor(vault.readUser()));
        AppStorage::instance().setStringSync(QStringLiteral("qd_totp_cached_user"), QStringLiteral("{broken"));
        QVERIFY(!QCoro::waitFor(vault.readUser()));

        // Saving an empty list still writes "[]" and sets the time of the last sync. The check
        // allows a minute between that stamp and now.
        QCoro::waitFor(vault.saveRecords({}));
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("qd_totp_cached_records")), std::optional<QString>(QStringLiteral("[]")));
        const auto stamped = QCoro::waitFor(vault.readLastSyncTime());
        QVERIFY(stamped && qAbs(stamped->msecsTo(QDateTime::currentDateTime())) < 60000);

        TotpRecordFields fields;
        fields.id = 3;
        // A name that starts with U+FEFF is kept as it is, save after save.
        fields.name = QStringLiteral(u"\uFEFF\uFEFFn");
        fields.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
        QCoro::waitFor(vault.saveRecords({TotpRecord(fields)}));
        // Saved and read twice, since a mark lost at each pass could go unnoticed after a single
        // round.
        auto records = QCoro::waitFor(vault.readRecords());
        QCoro::waitFor(vault.saveRecords(records));
        records = QCoro::waitFor(vault.readRecords());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].secret(), fields.secret);
        QCOMPARE(records[0].name(), fields.name);
        // The bare number is skipped, and the record without a secret is still read.
        AppStorage::instance().setStringSync(QStringLiteral("qd_totp_cached_records"), QStringLiteral(R"([1, {"id": 4, "name": "m"}])"));
        QCOMPARE(QCoro::waitFor(vault.readRecords()).size(), 1);

        // clearRecordsOnly() drops the records and the pending change but keeps the vault's update
        // time of 99. clearVault() removes that as well, together with the last sync time.
        QCoro::waitFor(vault.saveLastVaultUpdatedAt(99));
        QCoro::waitFor(vault.setPendingLocalChanges(true));
        QCoro::waitFor(vault.clearRecordsOnly());
        QCOMPARE(QCoro::waitFor(vault.readLastVaultUpdatedAt()), std::optional<qint64>(99));
        QVERIFY(!QCoro::waitFor(vault.hasPendingLocalChanges()));
        QVERIFY(QCoro::waitFor(vault.readRecords()).isEmpty());
        QCoro::waitFor(vault.clearVault());
        QVERIFY(!QCoro::waitFor(vault.readLastVaultUpdatedAt()));
        QVERIFY(!QCoro::waitFor(vault.readLastSyncTime()));
    }
};

QTEST_GUILESS_MAIN(LocalVaultRepositoryTest)
#include "local_vault_repository_test.moc"
