/*
 * Checks that a language choice made through AppLocaleState reaches AppStorage and is read back
 * after a simulated restart, and that the store treats "system" and an empty value as no choice.
 * Each test runs between init, which opens AppStorage on the temporary folder, and cleanup, which
 * resets the static locale state and switches to fresh memory storage. The restart test calls init
 * again itself, so what it reads back has to come from the folder.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_storage_locale_settings_store.h"
#include "core/services/storage/app_storage.h"
#include "support/test_app_storage.h"

#include <QTemporaryDir>
#include <QTest>

class AppStorageLocaleSettingsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        AppStorageOptions options;
        options.applicationSupportFolder = dir_.path();
        // Each environment lookup answers with a null string, so variables set on the machine that
        // runs the tests do not reach the storage through this hook.
        options.environment = [](const char*) { return QString(); };
        AppStorage::initializeSync(options);
    }

    void cleanup()
    {
        // The store was a local of the test function and is already destroyed here, so the static
        // pointer to it is dropped first.
        AppLocaleState::setSettingsStore(nullptr);
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppLocaleState::setSystemLanguagesForTesting(std::nullopt);
        TestAppStorage::useFreshMemory();
    }

    void choiceSurvivesRestart()
    {
        AppStorageLocaleSettingsStore store;
        AppLocaleState::setSettingsStore(&store);
        AppLocaleState::setSystemLanguagesForTesting(QStringList{"zh-CN"});

        AppLocaleState::setLocale(QStringLiteral("en"));
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("app_locale")), std::optional<QString>(QStringLiteral("en")));

        // A restart reads the choice back.
        TestAppStorage::useFreshMemory();
        init();
        // An override still held in memory could satisfy the checks below, so it is cleared and
        // "en" has to come from loadStoredLocale.
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppLocaleState::loadStoredLocale();
        QCOMPARE(AppLocaleState::overrideLocale(), std::optional<QString>(QStringLiteral("en")));
        QCOMPARE(AppLocaleState::uiLocaleName(), QStringLiteral("en"));

        // "system" removes the key; the next start follows the system again.
        AppLocaleState::setLocale(QStringLiteral("system"));
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("app_locale")), std::nullopt);
        TestAppStorage::useFreshMemory();
        init();
        AppLocaleState::loadStoredLocale();
        QCOMPARE(AppLocaleState::overrideLocale(), std::nullopt);
        QCOMPARE(AppLocaleState::uiLocaleName(), QStringLiteral("zh-CN"));
    }

    void directWritesNormaliseSystem()
    {
        AppStorageLocaleSettingsStore store;
        store.saveLocale(QStringLiteral("zh"));
        QCOMPARE(store.readLocale(), std::optional<QString>(QStringLiteral("zh")));
        store.saveLocale(QStringLiteral("system"));
        QCOMPARE(store.readLocale(), std::nullopt);
        store.saveLocale(QStringLiteral("de"));
        QCOMPARE(store.readLocale(), std::optional<QString>(QStringLiteral("de")));
        store.saveLocale(QString());
        QCOMPARE(store.readLocale(), std::nullopt);
    }

private:
    // One folder serves the whole test object, so its files outlast each init call and are still
    // there when the next test starts.
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(AppStorageLocaleSettingsStoreTest)
#include "app_storage_locale_settings_store_test.moc"
