#include "core/localization/app_locale_state.h"

namespace {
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

// The language part of a locale name ("zh-Hant-TW" -> "zh"), lower-cased.
QString languageOf(const QString& name)
{
    QString language = name.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    // Deprecated codes a system may still report.
    if (language == QLatin1String("iw"))
        return QStringLiteral("he");
    if (language == QLatin1String("in"))
        return QStringLiteral("id");
    if (language == QLatin1String("ji"))
        return QStringLiteral("yi");
    return language;
}
} // namespace

const std::optional<QString>& AppLocaleState::overrideLocale()
{
    return storedOverride();
}

void AppLocaleState::setOverrideLocale(std::optional<QString> languageCode)
{
    if (languageCode && languageCode->isEmpty())
        languageCode.reset();
    storedOverride() = std::move(languageCode);
}

QStringList AppLocaleState::systemLanguages()
{
    if (testLanguages())
        return *testLanguages();
    return QLocale::system().uiLanguages();
}

void AppLocaleState::setSystemLanguagesForTesting(std::optional<QStringList> languages)
{
    testLanguages() = std::move(languages);
}

QString AppLocaleState::effectiveLanguageCode()
{
    if (storedOverride())
        return languageOf(*storedOverride());
    const QStringList languages = systemLanguages();
    return languages.isEmpty() ? QString() : languageOf(languages.first());
}

bool AppLocaleState::isZh()
{
    return effectiveLanguageCode().startsWith(QLatin1String("zh"));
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
