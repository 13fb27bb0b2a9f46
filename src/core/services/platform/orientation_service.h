#pragma once

#include "core/services/platform/app_orientation_mode.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <functional>

// Applies the screen-orientation setting on phones and tablets. Desktop windows, Linux and
// Windows included, keep whatever shape the user gives them: nothing is asked there.
class OrientationService
{
public:
    OrientationService() = delete;

    enum class Orientation { portraitUp, portraitDown, landscapeLeft, landscapeRight };

    // Asks the platform for the preferred orientations; completes at once on desktop.
    static QCoro::Task<void> applyOrientation(AppOrientationMode mode);

    // The orientations a mode asks for, in the platform's order.
    static QList<Orientation> preferredOrientations(AppOrientationMode mode);

    // What a mobile build hands the list to; none on desktop. Tests count the requests.
    using Applier = std::function<QCoro::Task<void>(QList<Orientation>)>;
    static void setPlatformApplier(Applier applier);
};
