/*
 * Allows in-app updates everywhere except on Android, iOS, OHOS and macOS.
 */
#include "core/services/update_policy.h"

#include "core/utils/platform_utils.h"

bool UpdatePolicy::isInAppUpdateEnabled()
{
    return !(PlatformUtils::isAndroid() || PlatformUtils::isIOS() || PlatformUtils::isOhos() || PlatformUtils::isMacOS());
}
