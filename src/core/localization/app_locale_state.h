#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

class LocaleSettingsStore;

// The language for code without a screen: the user's choice, else the system's first
// language. Any system language that is not Chinese gives English here.
//
// It also resolves the language of the screens, which differs on purpose: the user's choice
// or the system's languages in order are matched against the supported locales (zh-CN, zh,
// en-US, en) and Chinese (China) is the fallback, so a French system shows Chinese screens
// while pick() answers in English.
class AppLocaleState
{
public:
    // The user's choice as a language code ("zh", "en", or an older stored value); none
    // follows the system.
    static const std::optional<QString>& overrideLocale();
    // Sets the choice without storing it; listeners hear of a change.
    static void setOverrideLocale(std::optional<QString> languageCode);

    // The system's preferred languages, first first (BCP 47 names such as "fr-FR").
    static QStringList systemLanguages();
    // Tests replace the system's languages; an empty optional restores them.
    static void setSystemLanguagesForTesting(std::optional<QStringList> languages);

    // The user's choice when set, else the first system language.
    static QString effectiveLanguageCode();
    // The pinned language on a thread that has one (ThreadLanguage), else the one above.
    static bool isZh();
    static QString langCode();
    static QString pick(const QString& zh, const QString& en);
    static QString acceptLanguageHeader();

    // The language part of a locale name ("zh-Hant-TW" -> "zh"), lower-cased, with
    // deprecated codes replaced by their current ones.
    static QString languageCodeOf(const QString& localeName);

    // Screens.
    // The supported screen locales in order of preference: "zh-CN", "zh", "en-US", "en".
    static QStringList supportedUiLocales();
    // Matches preferred locales in order against the supported ones (language, script and
    // country; then language and country; then language alone); "zh-CN" when none matches.
    static QString resolveUiLocale(const QStringList& preferred);
    // The screens' locale now: the user's choice alone when set, else the system's languages.
    static QString uiLocaleName();
    static bool uiIsZh();

    // The stored choice.
    // The store of "app_locale"; none (the default) keeps the choice in memory only.
    static void setSettingsStore(LocaleSettingsStore* store);
    static LocaleSettingsStore* settingsStore();
    // Start-up: the stored non-empty code becomes the choice, else the system is followed.
    static void loadStoredLocale();
    // The settings choice: "system", none or "" follow the system, anything else is a
    // language code. The state changes first (so pick() answers in the new language at
    // once), then the store is written ("system" removes "app_locale"), then listeners of
    // AppLocaleNotifier run. A store failure is thrown after the listeners ran.
    static void setLocale(const std::optional<QString>& choice);

    // Work handed to a worker thread speaks the language the UI thread had when the work was
    // handed over: while one of these lives on a thread, isZh() and pick() there answer `zh`
    // and read none of the state above, which the UI thread may be changing. Scopes nest.
    class ThreadLanguage
    {
    public:
        explicit ThreadLanguage(bool zh);
        ~ThreadLanguage();
        ThreadLanguage(const ThreadLanguage&) = delete;
        ThreadLanguage& operator=(const ThreadLanguage&) = delete;

    private:
        std::optional<bool> _outer;
    };
};
