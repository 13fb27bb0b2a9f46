/*
 * Keeps consent as a stored version text that counts only while it equals currentVersion, so
 * changing that constant voids earlier acceptances. Both reads answer false when storage fails,
 * while a failed save is thrown to the caller.
 */
#include "core/services/telemetry/privacy_service.h"

#include "core/localization/app_locale_state.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/error_text.h"
#include "core/utils/platform_utils.h"

#include <QDebug>
#include <stdexcept>

namespace {
QString key()
{
    return QString::fromLatin1(PrivacyService::storageKey);
}
} // namespace

bool PrivacyService::isCurrentVersion(const std::optional<QString>& stored)
{
    return stored && *stored == QLatin1String(currentVersion);
}

QCoro::Task<bool> PrivacyService::hasAcceptedPrivacyAgreement()
{
    // The platform without a consent screen counts as accepted and reads nothing.
    if (PlatformUtils::isOhos())
        co_return true;
    // Callers see a failed read as missing consent, not as an error, so what depends on consent
    // stays off.
    try {
        const std::optional<QString> stored = co_await AppStorage::instance().getString(key());
        co_return isCurrentVersion(stored);
    } catch (...) {
        co_return false;
    }
}

// Repeats the rules of the awaited variant for callers that cannot suspend; a change to one
// belongs in both.
bool PrivacyService::hasAcceptedPrivacyAgreementSync()
{
    if (PlatformUtils::isOhos())
        return true;
    try {
        return isCurrentVersion(AppStorage::instance().getStringSync(key()));
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> PrivacyService::acceptPrivacyAgreement()
{
    std::exception_ptr failure;
    try {
        co_await AppStorage::instance().setString(key(), QString::fromLatin1(currentVersion));
    } catch (...) {
        failure = std::current_exception();
    }
    // Rethrown as a runtime_error whose text carries the localised prefix and the original cause.
    if (failure) {
        const QString message = AppLocaleState::pick(QStringLiteral("保存隐私协议状态失败: "),
                                                     QStringLiteral("Failed to save privacy agreement state: "))
            + ErrorText::of(failure);
        throw std::runtime_error(message.toStdString());
    }
}
