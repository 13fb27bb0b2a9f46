#include "core/localization/app_locale_notifier.h"

AppLocaleNotifier* AppLocaleNotifier::instance()
{
    // Lives for the process; never destroyed, so late readers at shut-down stay safe.
    static AppLocaleNotifier* const notifier = new AppLocaleNotifier;
    return notifier;
}
