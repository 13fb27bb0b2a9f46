/*
 * Turns the orientation setting into a list of orientations and hands it to the applier that a
 * mobile build installs. Off mobile platforms, or with no applier installed, a request completes
 * without doing anything.
 */
#include "core/services/platform/orientation_service.h"

#include "core/utils/platform_utils.h"

namespace {
OrientationService::Applier& platformApplier()
{
    static OrientationService::Applier applier;
    return applier;
}
} // namespace

QList<OrientationService::Orientation> OrientationService::preferredOrientations(AppOrientationMode mode)
{
    switch (mode) {
    case AppOrientationMode::portrait:
        return {Orientation::portraitUp, Orientation::portraitDown};
    case AppOrientationMode::landscape:
        return {Orientation::landscapeLeft, Orientation::landscapeRight};
    case AppOrientationMode::system:
        // System names all four orientations, so the applier gets an explicit list here too, not
        // an empty one.
        break;
    }
    return {Orientation::portraitUp, Orientation::portraitDown, Orientation::landscapeLeft,
            Orientation::landscapeRight};
}

void OrientationService::setPlatformApplier(Applier applier)
{
    platformApplier() = std::move(applier);
}

QCoro::Task<void> OrientationService::applyOrientation(AppOrientationMode mode)
{
    if (!PlatformUtils::isMobile())
        co_return;
    // Copied: the applier may be replaced while the platform takes the request.
    const Applier applier = platformApplier();
    // An empty std::function would throw when called.
    if (applier)
        co_await applier(preferredOrientations(mode));
}
