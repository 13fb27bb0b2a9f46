/*
 * Decides whether the session speaks Chinese, from the user's locale or, without one, the first
 * system language.
 */
#include "features/session/session_state.h"

#include "core/localization/app_locale_state.h"

bool SessionState::isZh() const
{
    QString name;
    if (locale && !locale->isEmpty())
        name = *locale;
    else
        name = AppLocaleState::systemLanguages().value(0);
    return AppLocaleState::languageCodeOf(name).toLower().startsWith(QLatin1String("zh"));
}
