/*
 * Decides by exclusion: a system that none of the four checks recognizes counts as self-updating.
 */
#include "core/services/auto_update/update_policy.h"

#include "core/utils/platform_utils.h"

bool UpdatePolicy::isInAppUpdateEnabled()
{
    return !(PlatformUtils::isAndroid() || PlatformUtils::isIOS() || PlatformUtils::isOhos() || PlatformUtils::isMacOS());
}
