/*
 * Converts the orientation setting to and from its stored text, with system as the fallback in
 * both directions.
 */
#include "core/services/platform/app_orientation_mode.h"

AppOrientationMode appOrientationModeFromString(const QString& text)
{
    // Case is folded but spaces are kept: "Portrait" gives portrait, while " portrait" gives
    // system.
    const QString lower = text.toLower();
    if (lower == QLatin1String("portrait"))
        return AppOrientationMode::portrait;
    if (lower == QLatin1String("landscape"))
        return AppOrientationMode::landscape;
    return AppOrientationMode::system;
}

QString appOrientationModeName(AppOrientationMode mode)
{
    switch (mode) {
    case AppOrientationMode::portrait:
        return QStringLiteral("portrait");
    case AppOrientationMode::landscape:
        return QStringLiteral("landscape");
    case AppOrientationMode::system:
        break;
    }
    return QStringLiteral("system");
}
