/*
 * Turns a request status into the colour, icon and label of its list entry.
 */
#include "features/ai_auth/ai_status_meta.h"

#include "core/localization/app_localizations.h"

AiStatusMeta AiStatusMeta::of(const QString& status, const AppLocalizations& texts)
{
    // Only the comparisons use the upper-cased copy, so "pending" and "PENDING" get the same
    // colour and icon; the label lookup receives the status as it came.
    const QString upper = status.toUpper();
    const QString label = texts.aiStatusLabel(status);
    if (upper == QLatin1String("CONSUMED"))
        return {AppColorRole::Success, AppIcon::CheckCircle, label};
    if (upper == QLatin1String("APPROVED"))
        return {AppColorRole::Success, AppIcon::ShieldOutline, label};
    if (upper == QLatin1String("REJECTED"))
        return {AppColorRole::Error, AppIcon::Close, label};
    if (upper == QLatin1String("EXPIRED"))
        return {AppColorRole::StatusOff, AppIcon::Clock, label};
    if (upper == QLatin1String("PENDING"))
        return {AppColorRole::Accent, AppIcon::Hourglass, label};
    return {AppColorRole::StatusOff, AppIcon::InfoOutline, label};
}
