#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

// The language for code without a screen: the user's choice, else the system's first
// language. Any system language that is not Chinese gives English here.
class AppLocaleState
{
public:
    // The user's choice as a language code ("zh", "en", or an older stored value); none
    // follows the system.
    static const std::optional<QString>& overrideLocale();
    static void setOverrideLocale(std::optional<QString> languageCode);

    // The system's preferred languages, first first (BCP 47 names such as "fr-FR").
    static QStringList systemLanguages();
    // Tests replace the system's languages; an empty optional restores them.
    static void setSystemLanguagesForTesting(std::optional<QStringList> languages);

    // The user's choice when set, else the first system language.
    static QString effectiveLanguageCode();
    static bool isZh();
    static QString langCode();
    static QString pick(const QString& zh, const QString& en);
    static QString acceptLanguageHeader();
};
