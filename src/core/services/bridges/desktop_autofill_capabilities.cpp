/*
 * Builds the capability record from the host's answer or, without a usable one, from the platform;
 * both start from the struct's defaults, so whatever is not set keeps them.
 */
#include "core/services/bridges/desktop_autofill_capabilities.h"

#include "core/utils/platform_utils.h"

#include <QCborMap>

DesktopAutofillCapabilities DesktopAutofillCapabilities::fromMap(const QCborValue& map)
{
    // A value that is not a map becomes an empty one, which leaves each flag false and the default
    // label.
    const QCborMap m = map.toMap();
    // The integer 1 and the string "true" both count as false.
    const auto flag = [&m](const char* key) { return m.value(QLatin1String(key)).isTrue(); };
    DesktopAutofillCapabilities caps;
    caps.globalHotkeySupported = flag("globalHotkeySupported");
    caps.globalHotkeyRegistered = flag("globalHotkeyRegistered");
    caps.autoTypeSupported = flag("autoTypeSupported");
    caps.sensitiveClipboardSupported = flag("sensitiveClipboardSupported");
    const QCborValue label = m.value(QLatin1String("hotkeyLabel"));
    // A label of another type is converted, so the integer 5 becomes "5"; an empty string is kept
    // as it is.
    if (!label.isUndefined() && !label.isNull())
        caps.hotkeyLabel = label.isString() ? label.toString() : label.toVariant().toString();
    return caps;
}

DesktopAutofillCapabilities DesktopAutofillCapabilities::fallbackForPlatform()
{
    DesktopAutofillCapabilities caps;
    if (PlatformUtils::isMacOS()) {
        caps.sensitiveClipboardSupported = true;
        caps.hotkeyLabel = QStringLiteral("Cmd+Shift+L");
    }
    return caps;
}
