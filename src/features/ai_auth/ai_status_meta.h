#pragma once

#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QString>

class AppLocalizations;

// How a request status is shown in the AI lists: its colour role, icon and label. The status
// is compared upper-cased; anything but the five known ones reads as "Pending" in grey.
struct AiStatusMeta
{
    AppColorRole color;
    AppIcon icon;
    QString label;

    static AiStatusMeta of(const QString& status, const AppLocalizations& texts);
};
