/*
 * Checks how the app settles on a language and tells the rest of the program when it changes. The
 * state under test is static and shared by the tests, so cleanup() empties it after each run, and
 * a test that depends on system languages or a store sets them before it makes a choice. Table
 * tests cover two answers that can differ: the locale of the screens, and the Chinese-or-English
 * answer for other code. The remaining tests follow setLocale(), loadStoredLocale() and
 * setOverrideLocale() through state, store and notifier, including a store that throws.
 */
#include "core/localization/app_locale_notifier.h"
#include "core/localization/app_locale_state.h"
#include "support/in_memory_locale_settings_store.h"

#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

// Qt Test calls the private slots by name: a slot ending in _data fills the table for the slot
// without that ending, so the two must be renamed together.
class AppLocaleStateTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and after each row of a table, also when a check failed and
    // the function returned early.
    void cleanup()
    {
        // The stores are locals of the tests and are already destroyed here, so the pointer is
        // dropped before any other call on the state.
        AppLocaleState::setSettingsStore(nullptr);
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppLocaleState::setSystemLanguagesForTesting(std::nullopt);
    }

    void languageTable_data()
    {
        QTest::addColumn<QString>("choice"); // "" = follow the system
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("uiLocale");
        QTest::addColumn<bool>("isZh");
        QTest::addColumn<QString>("langCode");

        const QStringList none;
        QTest::newRow("system zh-TW") << "" << QStringList{"zh-TW"} << "zh-CN" << true << "zh";
        QTest::newRow("system zh-Hant") << "" << QStringList{"zh-Hant"} << "zh-CN" << true << "zh";
        QTest::newRow("system zh-Hant-HK") << "" << QStringList{"zh-Hant-HK", "en-US"} << "zh-CN" << true << "zh";
        QTest::newRow("system zh_CN.UTF-8") << "" << QStringList{"zh_CN.UTF-8"} << "zh-CN" << true << "zh";
        QTest::newRow("system zh") << "" << QStringList{"zh"} << "zh" << true << "zh";
        // Here the two answers part: no system language has a screen translation, so the screens
        // fall back to zh-CN, while isZh() stays false and langCode() gives "en".
        QTest::newRow("system fr") << "" << QStringList{"fr"} << "zh-CN" << false << "en";
        // The screens search the whole list: "fr" has no match, so the second entry decides and
        // the fallback is not used.
        QTest::newRow("system fr, en") << "" << QStringList{"fr", "en"} << "en" << false << "en";
        QTest::newRow("system fr-FR, en-GB") << "" << QStringList{"fr-FR", "en-GB"} << "en-US" << false << "en";
        QTest::newRow("system en-US") << "" << QStringList{"en-US", "en"} << "en-US" << false << "en";
        // isZh() goes by the first system language: "de-DE" comes first, so it is false although
        // zh-TW follows in the list.
        QTest::newRow("system de, zh-TW") << "" << QStringList{"de-DE", "zh-TW"} << "zh-CN" << false << "en";
        QTest::newRow("system unknown") << "" << none << "zh-CN" << false << "en";
        QTest::newRow("chosen en on zh system") << "en" << QStringList{"zh-CN"} << "en" << false << "en";
        QTest::newRow("chosen zh on en system") << "zh" << QStringList{"en-US"} << "zh" << true << "zh";
        // A choice without a translation does not hand over to the system: with "de" chosen on an
        // en-US system the screens show zh-CN, not en-US.
        QTest::newRow("stored de") << "de" << QStringList{"en-US"} << "zh-CN" << false << "en";
        QTest::newRow("stored zh-TW") << "zh-TW" << QStringList{"en-US"} << "zh-CN" << true << "zh";
    }

    void languageTable()
    {
        QFETCH(QString, choice);
        QFETCH(QStringList, system);
        QFETCH(QString, uiLocale);
        QFETCH(bool, isZh);
        QFETCH(QString, langCode);

        AppLocaleState::setSystemLanguagesForTesting(system);
        // An empty cell stands for no override, because the column holds a plain QString and
        // cannot carry std::nullopt.
        AppLocaleState::setOverrideLocale(choice.isEmpty() ? std::nullopt : std::optional<QString>(choice));

        QCOMPARE(AppLocaleState::uiLocaleName(), uiLocale);
        // uiIsZh() is checked against the screen locale, not the isZh column; for "system fr" it
        // must be true while isZh() is false.
        QCOMPARE(AppLocaleState::uiIsZh(), uiLocale.startsWith(QLatin1String("zh")));
        QCOMPARE(AppLocaleState::isZh(), isZh);
        QCOMPARE(AppLocaleState::langCode(), langCode);
        QCOMPARE(AppLocaleState::pick(QStringLiteral("中"), QStringLiteral("en")), isZh ? QStringLiteral("中") : QStringLiteral("en"));
        QCOMPARE(AppLocaleState::acceptLanguageHeader(),
                 isZh ? QStringLiteral("zh-CN,zh;q=0.9,en;q=0.8") : QStringLiteral("en-US,en;q=0.9,zh-CN;q=0.5"));
    }

    // Fixes the order inside setLocale(): the state changes first, then the store is written, then
    // listeners are told. A listener may therefore read both the new state and the new stored
    // value.
    void setLocaleChangesStateBeforeStoreAndListeners()
    {
        AppLocaleState::setSystemLanguagesForTesting(QStringList{"zh-CN"});
        InMemoryLocaleSettingsStore store;
        AppLocaleState::setSettingsStore(&store);

        QString pickAtWrite;
        store.onWrite = [&] { pickAtWrite = AppLocaleState::pick(QStringLiteral("zh"), QStringLiteral("en")); };
        QString pickInListener;
        std::optional<QString> storedInListener;
        QString uiInListener;
        auto connection = connect(AppLocaleNotifier::instance(), &AppLocaleNotifier::localeChanged, this, [&] {
            pickInListener = AppLocaleState::pick(QStringLiteral("zh"), QStringLiteral("en"));
            storedInListener = store.value;
            uiInListener = AppLocaleState::uiLocaleName();
        });

        AppLocaleState::setLocale(QStringLiteral("en"));
        // The lambda holds references to locals. Disconnecting before the checks matters because a
        // failed check returns at once, and cleanup() then changes the override from "en" to none,
        // which notifies again after those locals are gone.
        disconnect(connection);

        QCOMPARE(pickAtWrite, QStringLiteral("en"));
        QCOMPARE(pickInListener, QStringLiteral("en"));
        QCOMPARE(storedInListener, std::optional<QString>(QStringLiteral("en")));
        QCOMPARE(uiInListener, QStringLiteral("en"));
        QCOMPARE(AppLocaleState::acceptLanguageHeader(), QStringLiteral("en-US,en;q=0.9,zh-CN;q=0.5"));
    }

    void systemChoiceRemovesStoredLocale_data()
    {
        QTest::addColumn<std::optional<QString>>("choice");
        QTest::newRow("system") << std::optional<QString>(QStringLiteral("system"));
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("none") << std::optional<QString>();
    }

    // The three ways of saying "follow the system" must end alike: nothing stored, no override,
    // and "en" on the screens, since "fr" has no match and "en" comes next.
    void systemChoiceRemovesStoredLocale()
    {
        QFETCH(std::optional<QString>, choice);
        AppLocaleState::setSystemLanguagesForTesting(QStringList{"fr", "en"});
        InMemoryLocaleSettingsStore store;
        AppLocaleState::setSettingsStore(&store);
        // Stores "zh" first, so that there is a value for the second call to remove.
        AppLocaleState::setLocale(QStringLiteral("zh"));
        QCOMPARE(store.value, std::optional<QString>(QStringLiteral("zh")));

        AppLocaleState::setLocale(choice);
        QCOMPARE(store.value, std::nullopt);
        QCOMPARE(AppLocaleState::overrideLocale(), std::nullopt);
        QCOMPARE(AppLocaleState::uiLocaleName(), QStringLiteral("en"));

        // After a restart the screens follow the system again.
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        // The override was set to "zh" without touching the store, so loading has to clear it even
        // though it finds nothing stored.
        AppLocaleState::loadStoredLocale();
        QCOMPARE(AppLocaleState::overrideLocale(), std::nullopt);
        QCOMPARE(AppLocaleState::uiLocaleName(), QStringLiteral("en"));
    }

    void loadStoredLocale_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QString>>("choice");
        QTest::addColumn<QString>("uiLocale");
        QTest::addColumn<bool>("isZh");
        QTest::newRow("en") << std::optional<QString>(QStringLiteral("en")) << std::optional<QString>(QStringLiteral("en")) << "en" << false;
        QTest::newRow("zh") << std::optional<QString>(QStringLiteral("zh")) << std::optional<QString>(QStringLiteral("zh")) << "zh" << true;
        // The stored "de" is kept as the override as it stands; just the screen locale falls back
        // to zh-CN.
        QTest::newRow("de") << std::optional<QString>(QStringLiteral("de")) << std::optional<QString>(QStringLiteral("de")) << "zh-CN" << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<QString>() << "en-US" << false;
        QTest::newRow("absent") << std::optional<QString>() << std::optional<QString>() << "en-US" << false;
    }

    void loadStoredLocale()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QString>, choice);
        QFETCH(QString, uiLocale);
        QFETCH(bool, isZh);
        AppLocaleState::setSystemLanguagesForTesting(QStringList{"en-US"});
        InMemoryLocaleSettingsStore store;
        store.value = stored;
        AppLocaleState::setSettingsStore(&store);

        AppLocaleState::loadStoredLocale();
        QCOMPARE(AppLocaleState::overrideLocale(), choice);
        QCOMPARE(AppLocaleState::uiLocaleName(), uiLocale);
        QCOMPARE(AppLocaleState::isZh(), isZh);
        // Loading must not write the value back, not even when the stored text is empty and is
        // read as no choice.
        QCOMPARE(store.writes, 0);
    }

    // A failing store does not undo the choice: the new language is in force and listeners hear of
    // it once, yet the exception still reaches the caller of setLocale().
    void storeFailureStillNotifiesAndReachesCaller()
    {
        AppLocaleState::setSystemLanguagesForTesting(QStringList{"zh-CN"});
        InMemoryLocaleSettingsStore store;
        store.failWrites = true;
        AppLocaleState::setSettingsStore(&store);
        QSignalSpy spy(AppLocaleNotifier::instance(), &AppLocaleNotifier::localeChanged);

        QVERIFY_THROWS_EXCEPTION(std::runtime_error, AppLocaleState::setLocale(QStringLiteral("en")));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(AppLocaleState::langCode(), QStringLiteral("en"));
    }

    // Starts without an override. The first "en" notifies, the second changes nothing and stays
    // silent, and the empty string is a change back to none, which makes two signals.
    void overrideNotifiesOnlyOnChange()
    {
        QSignalSpy spy(AppLocaleNotifier::instance(), &AppLocaleNotifier::localeChanged);
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        QCOMPARE(spy.count(), 1);
        AppLocaleState::setOverrideLocale(QString()); // empty means none
        QCOMPARE(AppLocaleState::overrideLocale(), std::nullopt);
        QCOMPARE(spy.count(), 2);
    }
};

// The test needs no GUI, so a QCoreApplication is enough. The .moc include below is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(AppLocaleStateTest)
#include "app_locale_state_test.moc"
