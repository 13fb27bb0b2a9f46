/*
 * Checks that a language change reaches widgets already on screen, and that Qt's own texts switch
 * along with them. The tests set the language through the static AppLocaleState while a
 * LanguageChangeBroadcaster is alive, then read the result from SettingsLabel widgets or from Qt's
 * "Cancel" text. Because AppLocaleState is shared by the whole process, cleanup() resets it
 * between tests. The last test drives QtTranslationsLoader alone, without a broadcaster.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "support/in_memory_locale_settings_store.h"
#include "widgets/language_change_broadcaster.h"
#include "widgets/qt_translations_loader.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>

namespace {
// A label that re-reads its text the way every screen does.
class SettingsLabel : public QLabel
{
public:
    // The text is read during construction, so the tests install the scope on the window before
    // they create a label in it.
    explicit SettingsLabel(QWidget* parent) : QLabel(parent) { retranslate(); }
    // Counts the LanguageChange events received, so a test can tell that none came even where the
    // text would look the same.
    int changes = 0;

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange) {
            ++changes;
            retranslate();
        }
        QLabel::changeEvent(event);
    }

private:
    void retranslate() { setText(AppLocalizations::of(this).settings()); }
};

QString qtCancel()
{
    // translate() returns the source text when no installed translator knows it, so "Cancel" here
    // means that no Chinese translator is active.
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}
} // namespace

class LanguageChangeBroadcasterTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after each test function, including one that a failed QCOMPARE left early,
    // so no store, override or language list carries over into the next test.
    void cleanup()
    {
        AppLocaleState::setSettingsStore(nullptr);
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppLocaleState::setSystemLanguagesForTesting(std::nullopt);
    }

    void everyOpenWindowRetranslates()
    {
        AppLocaleState::setSystemLanguagesForTesting(QStringList{"zh-CN"});
        InMemoryLocaleSettingsStore store;
        AppLocaleState::setSettingsStore(&store);
        LanguageChangeBroadcaster broadcaster;

        QWidget window;
        AppLocalizations::installScope(&window);
        QWidget page(&window);
        auto* label = new SettingsLabel(&page);
        QWidget secondWindow;
        AppLocalizations::installScope(&secondWindow);
        auto* secondLabel = new SettingsLabel(&secondWindow);
        window.show();
        secondWindow.show();
        QCOMPARE(label->text(), QStringLiteral("设置"));

        AppLocaleState::setLocale(QStringLiteral("en"));
        // The new text may arrive only once the event loop runs, so this polls instead of
        // comparing at once.
        QTRY_COMPARE(label->text(), QStringLiteral("Settings"));
        QTRY_COMPARE(secondLabel->text(), QStringLiteral("Settings"));
        QCOMPARE(store.value, std::optional<QString>(QStringLiteral("en")));

        AppLocaleState::setLocale(QStringLiteral("system"));
        QTRY_COMPARE(label->text(), QStringLiteral("设置"));
        // Following the system is stored as no value, not as the word "system".
        QCOMPARE(store.value, std::nullopt);
    }

    void systemLanguageChangeRetranslatesWhileFollowingTheSystem()
    {
        AppLocaleState::setSystemLanguagesForTesting(QStringList{"zh-CN"});
        LanguageChangeBroadcaster broadcaster;
        QWidget window;
        AppLocalizations::installScope(&window);
        auto* label = new SettingsLabel(&window);
        QCOMPARE(label->text(), QStringLiteral("设置"));

        AppLocaleState::setSystemLanguagesForTesting(QStringList{"en-GB"});
        QEvent localeChange(QEvent::LocaleChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &localeChange);
        QTRY_COMPARE(label->text(), QStringLiteral("Settings"));

        // A chosen language stays put.
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        // Delivers anything the override has posted before the count is taken, so a late event
        // cannot be mistaken for a reaction to the system change below.
        QCoreApplication::processEvents();
        const int changes = label->changes;
        AppLocaleState::setSystemLanguagesForTesting(QStringList{"zh-CN"});
        // sendEvent() delivers synchronously and takes no ownership, so the same stack event can
        // be sent twice.
        QCoreApplication::sendEvent(QCoreApplication::instance(), &localeChange);
        QCoreApplication::processEvents();
        QCOMPARE(label->changes, changes);
        QCOMPARE(label->text(), QStringLiteral("Settings"));
    }

    void qtTranslationsFollowTheScreens()
    {
        if (!QFile::exists(QtTranslationsLoader::translationsPath() + QStringLiteral("/qtbase_zh_CN.qm")))
            QSKIP("Qt's Chinese translations are not installed");
        AppLocaleState::setSystemLanguagesForTesting(QStringList{"en-US"});
        {
            LanguageChangeBroadcaster broadcaster;
            QVERIFY(!broadcaster.qtTranslations().isInstalled());
            QCOMPARE(qtCancel(), QStringLiteral("Cancel"));

            AppLocaleState::setLocale(QStringLiteral("zh"));
            // No event loop turn comes between setLocale() and this check, so the translator has
            // to be switched within the call.
            QVERIFY(broadcaster.qtTranslations().isInstalled());
            QCOMPARE(qtCancel(), QStringLiteral("取消"));

            // A French system shows Chinese screens, so Qt's controls are Chinese too.
            AppLocaleState::setSystemLanguagesForTesting(QStringList{"fr-FR"});
            AppLocaleState::setLocale(QStringLiteral("system"));
            QCOMPARE(qtCancel(), QStringLiteral("取消"));

            AppLocaleState::setLocale(QStringLiteral("en"));
            QVERIFY(!broadcaster.qtTranslations().isInstalled());
            QCOMPARE(qtCancel(), QStringLiteral("Cancel"));
            // Leaves the translator installed when the scope ends, so the comparison after it
            // really tests removal by the destructor.
            AppLocaleState::setLocale(QStringLiteral("zh"));
        }
        // Destroying the owner removes its translator.
        QCOMPARE(qtCancel(), QStringLiteral("Cancel"));
    }

    void loaderReportsChanges()
    {
        if (!QFile::exists(QtTranslationsLoader::translationsPath() + QStringLiteral("/qtbase_zh_CN.qm")))
            QSKIP("Qt's Chinese translations are not installed");
        QtTranslationsLoader loader;
        // apply() returns whether the installed state changed: off to off is false, off to on
        // true, on to on false, on to off true.
        QVERIFY(!loader.apply(false));
        QVERIFY(loader.apply(true));
        QVERIFY(!loader.apply(true));
        QVERIFY(loader.apply(false));
        QVERIFY(!loader.isInstalled());
    }
};

QTEST_MAIN(LanguageChangeBroadcasterTest)
#include "language_change_broadcaster_test.moc"
