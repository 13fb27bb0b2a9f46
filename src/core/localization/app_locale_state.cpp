/*
 * Answers which language applies, from process-wide state: the user's choice, a test replacement
 * for the system's languages and a settings store, plus a pin held per thread. Two paths read it.
 * isZh() takes the pin, then the choice, then the first system language, and the texts and header
 * for code without a screen follow it. uiLocaleName() leaves the pin aside and matches the choice
 * or the system's languages against the supported locales. setLocale() goes from state to store to
 * listeners, while loadStoredLocale() goes from store to state.
 */
#include "core/localization/app_locale_state.h"

#include "core/localization/app_locale_notifier.h"
#include "core/localization/locale_settings_store.h"

#include <exception>

namespace {
// A function-local static is built on first use, so it is ready even for a caller that runs during
// static initialisation.
std::optional<QString>& storedOverride()
{
    static std::optional<QString> value;
    return value;
}

std::optional<QStringList>& testLanguages()
{
    static std::optional<QStringList> value;
    return value;
}

// Three states: none means the thread is not pinned, while false is a real pin to English.
thread_local std::optional<bool> pinnedZh;

LocaleSettingsStore*& store()
{
    // Not owned and never deleted here, so a store must stay alive until another one or null
    // replaces it.
    static LocaleSettingsStore* value = nullptr;
    return value;
}

// Sets the choice; true when it changed.
bool assignOverride(std::optional<QString> languageCode)
{
    // Folding "" into none before the comparison means that going from none to "" counts as no
    // change.
    if (languageCode && languageCode->isEmpty())
        languageCode.reset();
    // Compares the text, not the language: "zh" to "zh-CN" is a change and is announced.
    if (storedOverride() == languageCode)
        return false;
    storedOverride() = std::move(languageCode);
    return true;
}

struct LocaleParts
{
    QString language;
    QString script;
    QString country;
};

// "zh-Hant-TW", "zh_CN", "en" -> parts; extensions after the region are ignored.
LocaleParts partsOf(const QString& name)
{
    LocaleParts parts;
    QString normalized = name.trimmed();
    normalized.replace(QLatin1Char('_'), QLatin1Char('-'));
    // POSIX names may carry an encoding or modifier ("zh_CN.UTF-8", "de@euro").
    normalized = normalized.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    // The encoding has to be cut off before this split, because "UTF-8" holds a hyphen itself:
    // "zh_CN.UTF-8" is "zh-CN" by now and gives "zh" and "CN".
    const QStringList subtags = normalized.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (subtags.isEmpty())
        return parts;
    parts.language = AppLocaleState::languageCodeOf(subtags.first());
    // A script is accepted only straight after the language, with four characters; a region has
    // two characters or is three long and starts with a digit, such as "419". The first subtag
    // that fits neither ends the scan.
    for (qsizetype i = 1; i < subtags.size(); ++i) {
        const QString& tag = subtags.at(i);
        if (i == 1 && tag.size() == 4 && parts.script.isEmpty()) {
            // One fixed casing lets resolveUiLocale() compare parts with ==, so "hant" and "HANT"
            // both become "Hant".
            parts.script = tag.left(1).toUpper() + tag.mid(1).toLower();
        } else if (parts.country.isEmpty() && (tag.size() == 2 || (tag.size() == 3 && tag.at(0).isDigit()))) {
            parts.country = tag.toUpper();
            break;
        } else {
            break;
        }
    }
    return parts;
}
} // namespace

const std::optional<QString>& AppLocaleState::overrideLocale()
{
    return storedOverride();
}

// Listeners run only when the value differs, unlike in setLocale(), which notifies on each call.
void AppLocaleState::setOverrideLocale(std::optional<QString> languageCode)
{
    if (assignOverride(std::move(languageCode)))
        AppLocaleNotifier::instance()->notify();
}

QStringList AppLocaleState::systemLanguages()
{
    // A replacement that is an empty list still counts: it plays a system that reports no
    // language.
    if (testLanguages())
        return *testLanguages();
    return QLocale::system().uiLanguages();
}

void AppLocaleState::setSystemLanguagesForTesting(std::optional<QStringList> languages)
{
    testLanguages() = std::move(languages);
}

QString AppLocaleState::languageCodeOf(const QString& localeName)
{
    QString language = localeName.trimmed().section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    // Deprecated codes a system may still report.
    if (language == QLatin1String("iw"))
        return QStringLiteral("he");
    if (language == QLatin1String("in"))
        return QStringLiteral("id");
    if (language == QLatin1String("ji"))
        return QStringLiteral("yi");
    return language;
}

QString AppLocaleState::effectiveLanguageCode()
{
    // The choice is reduced to its language as well, so a stored "zh-CN" answers "zh".
    if (storedOverride())
        return languageCodeOf(*storedOverride());
    const QStringList languages = systemLanguages();
    return languages.isEmpty() ? QString() : languageCodeOf(languages.first());
}

bool AppLocaleState::isZh()
{
    // The pin comes first so that a pinned thread returns before it touches the shared state.
    if (pinnedZh)
        return *pinnedZh;
    return effectiveLanguageCode().startsWith(QLatin1String("zh"));
}

// The initialiser saves the earlier pin before the body overwrites it. Nested scopes must end in
// reverse order, on the thread that made them.
AppLocaleState::ThreadLanguage::ThreadLanguage(bool zh) : _outer(pinnedZh)
{
    pinnedZh = zh;
}

AppLocaleState::ThreadLanguage::~ThreadLanguage()
{
    pinnedZh = _outer;
}

QString AppLocaleState::langCode()
{
    return isZh() ? QStringLiteral("zh") : QStringLiteral("en");
}

QString AppLocaleState::pick(const QString& zh, const QString& en)
{
    return isZh() ? zh : en;
}

QString AppLocaleState::acceptLanguageHeader()
{
    return isZh() ? QStringLiteral("zh-CN,zh;q=0.9,en;q=0.8") : QStringLiteral("en-US,en;q=0.9,zh-CN;q=0.5");
}

QStringList AppLocaleState::supportedUiLocales()
{
    return {QStringLiteral("zh-CN"), QStringLiteral("zh"), QStringLiteral("en-US"), QStringLiteral("en")};
}

// Each preferred name goes through all three passes before the next name is tried, so an earlier
// language beats a later exact match: {"en-GB", "zh-CN"} gives "en-US".
QString AppLocaleState::resolveUiLocale(const QStringList& preferred)
{
    const QStringList supported = supportedUiLocales();
    QList<LocaleParts> supportedParts;
    for (const QString& name : supported)
        supportedParts.append(partsOf(name));

    for (const QString& name : preferred) {
        const LocaleParts wanted = partsOf(name);
        if (wanted.language.isEmpty())
            continue;
        // Empty parts must be equal too, so "zh" finds "zh" here and not "zh-CN".
        for (qsizetype i = 0; i < supported.size(); ++i) {
            const LocaleParts& s = supportedParts.at(i);
            if (s.language == wanted.language && s.script == wanted.script && s.country == wanted.country)
                return supported.at(i);
        }
        // Ignores the script, so "zh-Hans-CN" finds "zh-CN". Without the country check, "zh-Hant"
        // would match the entry "zh", whose country is empty as well, instead of going on to the
        // language pass.
        if (!wanted.country.isEmpty()) {
            for (qsizetype i = 0; i < supported.size(); ++i) {
                const LocaleParts& s = supportedParts.at(i);
                if (s.language == wanted.language && s.country == wanted.country)
                    return supported.at(i);
            }
        }
        // The order of the supported list decides here: "zh-TW" gives "zh-CN" because that entry
        // stands before "zh".
        for (qsizetype i = 0; i < supported.size(); ++i) {
            if (supportedParts.at(i).language == wanted.language)
                return supported.at(i);
        }
    }
    return supported.first();
}

QString AppLocaleState::uiLocaleName()
{
    // The system's languages are not a second try: a choice of "fr" gives "zh-CN" even on an
    // English system.
    if (storedOverride())
        return resolveUiLocale({*storedOverride()});
    return resolveUiLocale(systemLanguages());
}

bool AppLocaleState::uiIsZh()
{
    return languageCodeOf(uiLocaleName()) == QLatin1String("zh");
}

void AppLocaleState::setSettingsStore(LocaleSettingsStore* settingsStore)
{
    store() = settingsStore;
}

LocaleSettingsStore* AppLocaleState::settingsStore()
{
    return store();
}

void AppLocaleState::loadStoredLocale()
{
    std::optional<QString> stored;
    // Without a store the value stays none, and the call below then clears a choice made earlier.
    if (store())
        stored = store()->readLocale();
    // assignOverride() folds only "", so a text of blanks has to be dropped here.
    if (stored && stored->trimmed().isEmpty())
        stored.reset();
    setOverrideLocale(std::move(stored));
}

void AppLocaleState::setLocale(const std::optional<QString>& choice)
{
    std::optional<QString> code = choice;
    // "system" is turned into none here, so neither the state nor the store receives it as a
    // language code.
    if (code && (code->isEmpty() || *code == QLatin1String("system")))
        code.reset();

    // 1. State first: code without a screen answers in the new language from here on.
    assignOverride(code);

    // 2. Then the store, 3. then listeners, also when the store failed, so the screens
    // match the state; the failure still reaches the caller.
    std::exception_ptr failure;
    if (store()) {
        try {
            store()->saveLocale(code);
        } catch (...) {
            // Held back rather than passed on at once, because leaving here would skip the
            // listeners although the state has already changed.
            failure = std::current_exception();
        }
    }
    AppLocaleNotifier::instance()->notify();
    if (failure)
        std::rethrow_exception(failure);
}
