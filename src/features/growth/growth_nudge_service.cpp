#include "features/growth/growth_nudge_service.h"

#include "config/app_config.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/storage/app_storage.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "widgets/app_toast.h"

#include <QPointer>
#include <QWidget>

namespace {
std::optional<QString>& websiteOverride()
{
    static std::optional<QString> value;
    return value;
}

QString websiteAddress()
{
    return websiteOverride().value_or(AppConfig::websiteUrl()).trimmed();
}
} // namespace

void GrowthNudgeService::setWebsiteForTesting(std::optional<QString> website)
{
    websiteOverride() = std::move(website);
}

GrowthNudgeService& GrowthNudgeService::instance()
{
    static GrowthNudgeService service;
    return service;
}

void GrowthNudgeService::resetForTesting()
{
    _loaded = false;
    _reviewHandled = false;
}

QCoro::Task<void> GrowthNudgeService::ensureLoaded()
{
    if (_loaded)
        co_return;
    auto read = AppStorage::instance().getBool(QString::fromLatin1(reviewHandledKey));
    const std::optional<bool> stored = co_await std::move(read);
    // A prompt answered while the read ran stays answered.
    if (_loaded)
        co_return;
    _reviewHandled = stored.value_or(false);
    _loaded = true;
}

QCoro::Task<bool> GrowthNudgeService::shouldShowHighlightReview(int activeRecordCount)
{
    if (!_loaded) {
        auto load = ensureLoaded();
        co_await std::move(load);
    }
    if (_reviewHandled)
        co_return false;
    co_return activeRecordCount >= 3;
}

QCoro::Task<void> GrowthNudgeService::markReviewPromptHandled()
{
    _loaded = true;
    _reviewHandled = true;
    auto write = AppStorage::instance().setBool(QString::fromLatin1(reviewHandledKey), true);
    co_await std::move(write);
}

QString GrowthNudgeService::downloadPageUrl(const QString& query)
{
    QString base = websiteAddress();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + (AppLocaleState::isZh() ? QStringLiteral("/download") : QStringLiteral("/en/download"))
        + QLatin1Char('?') + query;
}

QCoro::Task<QString> GrowthNudgeService::resolveStoreReviewUrl()
{
    // The desktop builds have no store page: the maker's download page takes the rating.
    co_return downloadPageUrl(QStringLiteral("utm_source=app_review&utm_medium=in_app"));
}

QString GrowthNudgeService::shareLinkCopiedText()
{
    // Static, for the toast and its test: no widget scope at hand.
    return AppLocalizations::inSessionLanguage().shareLinkCopied();
}

bool GrowthNudgeService::canShare()
{
    return !websiteAddress().isEmpty();
}

QCoro::Task<void> GrowthNudgeService::shareAppWithFriends(QWidget* context)
{
    // A link without a host would be no link at all.
    if (!canShare())
        co_return;
    // No share sheet on the desktop: the link alone goes to the ordinary clipboard.
    const QString link = downloadPageUrl(QStringLiteral("utm_source=app_share&utm_medium=referral"));
    ClipboardGuardService::instance().copyPlain(link);
    if (context && context->isVisible())
        AppToast::showSuccess(context, shareLinkCopiedText());
    co_return;
}
