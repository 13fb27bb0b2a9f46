/*
 * Checks how 1.x JSON entries become TotpRecord values and how the one-time import fills the new
 * storage. The parsing tests pass text straight to parseLegacyEntriesJson. The import tests hand a
 * store reader to the service, wait for migrateIfNeeded to finish, then read the outcome back
 * through the repositories or raw storage keys. The import tests go through the one
 * AppStorage::instance(), so storage is reset around each test.
 */
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/settings_repository.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/backup/legacy_migration_service.h"
#include "core/services/backup/legacy_store_reader.h"
#include "core/services/storage/app_storage.h"
#include "support/test_app_storage.h"

#include <QHash>
#include <QRegularExpression>
#include <QTest>

namespace {
// A 1.x store as the old version left it.
class FixtureStore : public LegacyStoreReader
{
public:
    // The counter is borrowed, not owned: the int must outlive the store, which itself lives as
    // long as the service that takes it.
    explicit FixtureStore(QHash<QString, QString> values, int* opens = nullptr) : _values(std::move(values)), _opens(opens) {}
    bool open() override
    {
        if (_opens)
            ++*_opens;
        return true;
    }
    std::optional<QString> getString(const QString& key) override
    {
        // A missing key gives nullopt, but a key stored with an empty string gives a present,
        // empty value. The fallback test depends on that difference.
        const auto it = _values.constFind(key);
        return it == _values.constEnd() ? std::nullopt : std::optional<QString>(it.value());
    }

private:
    QHash<QString, QString> _values;
    int* _opens;
};

// Six elements, of which three yield records: the empty name, the missing secret and the bare
// string are skipped without failing the rest. The first two entries differ in letter case and in
// the spaces of the secret, so they count as duplicates at import.
const QString entries = QStringLiteral(R"([
  {"username": " alice ", "serviceProvider": "GitHub", "secret": "JBSW Y3DP EHPK 3PXP", "digits": 7, "period": 5,
   "algorithm": "sha256", "icon": "github", "createdAt": 1600000000000, "isArchived": true},
  {"name": "ALICE", "secret": "jbakq3syrdoz7pza", "period": 300},
  {"name": "bob", "issuer": "", "secret": "GEZDGNBV", "digits": 8, "period": 300, "is_archived": true},
  {"name": "", "secret": "X"},
  {"name": "no secret"},
  "not an object"
])");
} // namespace

class LegacyMigrationServiceTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row too. Without it, the marker set by the first row of
    // importsOnceWithSettings would make the later rows skip their import.
    void init() { TestAppStorage::useFreshMemory(); }
    void cleanup() { TestAppStorage::useFreshMemory(); }

    void convertsEntries()
    {
        const QList<TotpRecord> records = LegacyMigrationService::parseLegacyEntriesJson(entries);
        QCOMPARE(records.size(), 3); // duplicates are dropped later, by the import
        QCOMPARE(records[0].name(), QStringLiteral("alice"));
        QCOMPARE(records[0].issuer(), std::optional<QString>(QStringLiteral("GitHub")));
        QCOMPARE(records[0].secret(), std::optional<QString>(QStringLiteral("JBFHX9CSUMMI2IFV")));
        // Unsupported values are replaced rather than rejected: 7 digits become 6, while the 8 of
        // the third entry is kept.
        QCOMPARE(records[0].digits(), 6);
        // Periods are pulled into range: 5 is raised to 10 here, and 300 is lowered to 120 in the
        // next record.
        QCOMPARE(records[0].period(), 10);
        QCOMPARE(records[0].algorithm(), TotpAlgorithm::sha256);
        QCOMPARE(records[0].iconKey(), std::optional<QString>(QStringLiteral("github")));
        QVERIFY(records[0].isArchived());
        QCOMPARE(records[0].createdAt()->toMSecsSinceEpoch(), 1600000000000);
        QCOMPARE(records[1].period(), 120);
        QCOMPARE(records[1].algorithm(), TotpAlgorithm::sha1);
        QCOMPARE(records[2].digits(), 8);
        // An empty issuer string is turned into no issuer at all.
        QVERIFY(!records[2].issuer());
        // This entry spells the flag is_archived, the first one isArchived; both must be
        // understood.
        QVERIFY(records[2].isArchived());
        QCOMPARE(records[1].id(), records[0].id() + 1); // temporary ids, one apart
        QVERIFY(records[0].id() > 1000000000000LL);
    }

    void oneBadEntryFailsTheWholeText()
    {
        // Must come before the parse calls, and the test fails if no matching warning arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^解析 1.x 遗留数据失败: ")));
        // Entry "a" is valid, yet it is lost as well, because the text createdAt of "b" fails the
        // whole list. An entry without a secret, by contrast, is only skipped.
        QVERIFY(LegacyMigrationService::parseLegacyEntriesJson(
                    QStringLiteral(R"([{"name": "a", "secret": "S"}, {"name": "b", "secret": "T", "createdAt": "yesterday"}])"))
                    .isEmpty());
        QVERIFY(LegacyMigrationService::parseLegacyEntriesJson(QStringLiteral("{}")).isEmpty());
        QVERIFY(LegacyMigrationService::parseLegacyEntriesJson(QStringLiteral("   ")).isEmpty());
    }

    void noOldStoreSetsTheMarker()
    {
        LegacyMigrationService service(AppStorage::instance(), SecurityService::instance(), std::make_unique<LegacyStoreReader>());
        SettingsRepository settings(AppStorage::instance());
        LocalVaultRepository vault(AppStorage::instance());
        QVERIFY(!QCoro::waitFor(service.migrateIfNeeded(settings, vault)).error);
        // The marker is written even when nothing was imported, so that later starts need not look
        // for an old store.
        QCOMPARE(AppStorage::instance().getBoolSync(QStringLiteral("qd_totp_migrated_from_v1")), std::optional<bool>(true));
        QVERIFY(!AppStorage::instance().getStringSync(QStringLiteral("qd_totp_cached_records")));
    }

    void importsOnceWithSettings_data()
    {
        QTest::addColumn<QString>("language");
        // An empty expectedLocale means that no locale was taken over, since the check below reads
        // a missing locale as an empty string.
        QTest::addColumn<QString>("expectedLocale");
        // Only the language part is kept, whether a hyphen or an underscore follows it; "fr"
        // leaves the locale unset.
        QTest::newRow("zh-Hans-CN") << "zh-Hans-CN" << "zh";
        QTest::newRow("en_US") << "en_US" << "en";
        QTest::newRow("fr") << "fr" << "";
    }

    void importsOnceWithSettings()
    {
        QFETCH(QString, language);
        QFETCH(QString, expectedLocale);
        int opens = 0;
        // The language is pasted into the JSON unescaped, so a row must not contain quotes or
        // backslashes.
        QHash<QString, QString> store{
            {QStringLiteral("@totp_entries"), entries},
            {QStringLiteral("@totp_settings"), QStringLiteral(R"({"theme": "dark", "language": ")") + language
                                                   + QStringLiteral(R"(", "autoLockTimeout": 90.7})")},
            {QStringLiteral("@totp_auth_state"), QStringLiteral(R"({"isBiometricEnabled": true})")}};
        LegacyMigrationService service(AppStorage::instance(), SecurityService::instance(), std::make_unique<FixtureStore>(store, &opens));
        SettingsRepository settings(AppStorage::instance());
        LocalVaultRepository vault(AppStorage::instance());
        QVERIFY(!QCoro::waitFor(service.migrateIfNeeded(settings, vault)).error);

        const QList<TotpRecord> cached = QCoro::waitFor(vault.readRecords());
        QCOMPARE(cached.size(), 2); // "alice" and "ALICE" share secret and name
        QCOMPARE(QCoro::waitFor(settings.readThemeMode()), QStringLiteral("dark"));
        QCOMPARE(QCoro::waitFor(settings.readLocale()).value_or(QString()), expectedLocale);
        // The fraction is cut off, not rounded: 90.7 gives 90.
        QCOMPARE(AppStorage::instance().getIntSync(QStringLiteral("security_auto_lock_timeout_seconds")), std::optional<qint64>(90));
        QCOMPARE(AppStorage::instance().getBoolSync(QStringLiteral("is_biometric_enabled")), std::optional<bool>(true));
        QCOMPARE(AppStorage::instance().getBoolSync(QStringLiteral("qd_totp_migrated_from_v1")), std::optional<bool>(true));

        // The row store drains the cache at the next load; the next start must not import the
        // 1.x entries again under new ids.
        AppStorage::instance().removeSync(QStringLiteral("qd_totp_cached_records"));
        QVERIFY(!QCoro::waitFor(service.migrateIfNeeded(settings, vault)).error);
        // Still 1 after two calls: the second one ended without opening the old store.
        QCOMPARE(opens, 1);
        QVERIFY(!AppStorage::instance().getStringSync(QStringLiteral("qd_totp_cached_records")));
    }

    void fallsBackToTheUnprefixedEntriesKey()
    {
        // The prefixed key exists but is empty, so the fallback has to react to an empty value and
        // not just to a missing key. The unreadable settings must not stop the entries from being
        // imported: no error is reported and the theme reads as "system".
        QHash<QString, QString> store{{QStringLiteral("@totp_entries"), QString()},
                                      {QStringLiteral("totp_entries"), QStringLiteral(R"([{"name": "x", "secret": "GEZDGNBV"}])")},
                                      {QStringLiteral("@totp_settings"), QStringLiteral("not json")}};
        LegacyMigrationService service(AppStorage::instance(), SecurityService::instance(), std::make_unique<FixtureStore>(store));
        SettingsRepository settings(AppStorage::instance());
        LocalVaultRepository vault(AppStorage::instance());
        QVERIFY(!QCoro::waitFor(service.migrateIfNeeded(settings, vault)).error);
        QCOMPARE(QCoro::waitFor(vault.readRecords()).size(), 1);
        QCOMPARE(QCoro::waitFor(settings.readThemeMode()), QStringLiteral("system"));
    }
};

// Supplies a main with a QCoreApplication but no GUI, which gives QCoro::waitFor an event loop to
// run.
QTEST_GUILESS_MAIN(LegacyMigrationServiceTest)
#include "legacy_migration_service_test.moc"
