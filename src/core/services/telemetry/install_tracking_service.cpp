/*
 * Reports an app launch to the server, held back by a throttle. An attempt checks consent and the
 * connection, asks the native side for install details on mobile platforms, settles the channel
 * and device id, then compares version, day, sign-in and elapsed time with what the last report
 * left in storage. That stored state moves on only after the post returns, so a post that throws
 * leaves the next attempt free to report. notifyAuthChanged starts an attempt when a user signs
 * in.
 */
#include "core/services/telemetry/install_tracking_service.h"

#include "config/app_config.h"
#include "core/api/api_client.h"
#include "core/services/storage/app_storage.h"
#include "core/services/bridges/method_channel.h"
#include "core/services/telemetry/privacy_service.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/error_text.h"
#include "core/utils/json_reader.h"
#include "core/utils/platform_utils.h"

#include <QDebug>
#include <QCborMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

namespace {
// Answers a reference to a function-local static, so the setter below replaces the very clock that
// now() reads; while it is empty, now() uses the system's UTC time.
std::function<QDateTime()>& testClock()
{
    static std::function<QDateTime()> value;
    return value;
}

QDateTime now()
{
    return testClock() ? testClock()() : QDateTime::currentDateTimeUtc();
}

bool hasNativeInstallInfo()
{
    return PlatformUtils::isAndroid() || PlatformUtils::isIOS() || PlatformUtils::isOhos();
}

void logTracking(const char* prefix, const QString& detail)
{
    qDebug().noquote() << QStringLiteral("[InstallTracking] ") + QString::fromUtf8(prefix) + detail;
}

QString describe(std::exception_ptr error)
{
    return ErrorText::of(error);
}

// A missing value, a non-string and an empty string all become JSON null, so the report keeps the
// key in each case.
Json nonEmptyTextOrNull(const Json* value)
{
    return value && value->is_string() && !value->get<std::string>().empty() ? *value : Json();
}
} // namespace

InstallTrackingService& InstallTrackingService::instance()
{
    static InstallTrackingService service;
    return service;
}

void InstallTrackingService::setClockForTesting(std::function<QDateTime()> value)
{
    testClock() = std::move(value);
}

void InstallTrackingService::notifyAuthChanged(std::shared_ptr<ApiClient> apiClient, bool signedIn)
{
    // Only the step from signed out to signed in starts a report; repeated calls with true do
    // nothing until a false resets the flag.
    const bool becameSignedIn = signedIn && !_signedIn;
    _signedIn = signedIn;
    // The returned task is dropped and runs on detached, so the coroutine has to hold the client
    // itself and catch its own exceptions.
    if (becameSignedIn)
        reportLaunchIfNeeded(std::move(apiClient));
}

// Shifts by a fixed 28800 seconds before taking the date, so the device's own time zone has no
// effect: 17:30 UTC becomes 01:30 and yields the next day's key, 15:59 UTC still the same day's.
QString InstallTrackingService::beijingDayKey(const QDateTime& time)
{
    return time.toUTC().addSecs(8 * 3600).date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The same host identifier and label give the same 64 hex characters, so a device whose stored id
// was lost gets it back. A changed label breaks that.
QString InstallTrackingService::deriveDeviceId(const QString& hostIdentifier)
{
    return QString::fromLatin1(
        CryptoPrimitives::hmacSha256(QByteArrayView(deviceIdLabel), hostIdentifier.toUtf8()).toHex());
}

QString InstallTrackingService::resolveChannel(const std::optional<QString>& brand,
                                               const std::optional<QString>& installerPackage,
                                               const std::optional<QString>& manufacturer)
{
    // This build has no channel override.
    if (PlatformUtils::isIOS())
        return QStringLiteral("app_store");
    if (PlatformUtils::isMacOS())
        return QStringLiteral("macos_app");
    if (PlatformUtils::isLinux())
        return QStringLiteral("linux_desktop");
    if (PlatformUtils::isWindows())
        return QStringLiteral("windows_desktop");
    if (PlatformUtils::isOhos())
        return QStringLiteral("huawei_appgallery");
    if (PlatformUtils::isAndroid()) {
        // Compared for equality with the trimmed, lower-cased installer, so entries must be lower
        // case. A missing installer becomes an empty text, matches none of them and leaves the
        // choice to the maker's name.
        static const std::pair<const char*, const char*> stores[] = {
            {"com.android.vending", "google_play"},
            {"com.xiaomi.market", "xiaomi"},
            {"com.bbk.appstore", "vivo"},
            {"com.vivo.appstore", "vivo"},
            {"com.heytap.market", "oppo"},
            {"com.oppo.market", "oppo"},
            {"com.nearme.gamecenter", "oppo"},
            {"com.huawei.appmarket", "huawei"},
            {"com.hihonor.appmarket", "honor"},
            {"com.tencent.android.qqdownloader", "myapp"},
            {"com.coolapk.market", "coolapk"},
            {"com.sec.android.app.samsungapps", "samsung"},
        };
        const QString installer = installerPackage.value_or(QString()).trimmed().toLower();
        for (const auto& [package, channel] : stores) {
            if (installer == QLatin1String(package))
                return QString::fromLatin1(channel);
        }
        // The manufacturer counts only when the brand is missing or empty. Words are then searched
        // as substrings and the first group that hits wins: brand "Redmi" becomes "redmi" and
        // gives xiaomi_sideload.
        const QString maker = (brand && !brand->isEmpty() ? *brand : manufacturer.value_or(QString())).toLower();
        const auto has = [&maker](std::initializer_list<const char*> words) {
            for (const char* word : words) {
                if (maker.contains(QLatin1String(word)))
                    return true;
            }
            return false;
        };
        if (has({"xiaomi", "redmi"}))
            return QStringLiteral("xiaomi_sideload");
        if (has({"vivo", "iqoo"}))
            return QStringLiteral("vivo_sideload");
        if (has({"oppo", "oneplus", "realme"}))
            return QStringLiteral("oppo_sideload");
        if (has({"huawei"}))
            return QStringLiteral("huawei_sideload");
        if (has({"honor"}))
            return QStringLiteral("honor_sideload");
    }
    // Also reached on Android when neither the installer nor the maker is known.
    return QStringLiteral("direct_install");
}

// A stored id wins over a new derivation, so the id stays the same even if the host's identifier
// changes later.
QCoro::Task<QString> InstallTrackingService::getOrCreateDeviceId()
{
    AppStorage& storage = AppStorage::instance();
    auto stored = storage.getString(QString::fromLatin1(deviceIdKey));
    const std::optional<QString> existing = co_await std::move(stored);
    if (existing && !existing->isEmpty())
        co_return *existing;

    std::optional<QString> host;
    if (PlatformUtils::isAndroid() || PlatformUtils::isIOS() || PlatformUtils::isOhos() || PlatformUtils::isMacOS()
        || PlatformUtils::isLinux() || PlatformUtils::isWindows()) {
        auto call = MethodChannel::device().invokeMethod(QStringLiteral("getDeviceUniqueId"));
        const ChannelReply reply = co_await std::move(call);
        if (reply.kind == ChannelReply::Kind::success && reply.result.isString()) {
            const QString text = reply.result.toString().trimmed();
            // The placeholder counts as no identifier: hashed, it would give the same id to each
            // device that answers it.
            if (!text.isEmpty() && text != QLatin1String("default_device_id"))
                host = text;
        }
    }
    QString id;
    if (host) {
        id = deriveDeviceId(*host);
    } else {
        const QDateTime time = now();
        // The suffix stays within 1000 to 1999, so it has four digits. The time makes this id
        // unrepeatable, which is why it has to be stored to last.
        id = QStringLiteral("dev_") + QString::number(time.toMSecsSinceEpoch()) + QLatin1Char('_')
            + QString::number(1000 + (time.time().msec() * 1000 + QTime::currentTime().msec()) % 1000);
    }
    // Awaited before the id is handed out; if the write throws, the report is abandoned instead of
    // going out under an id that was not kept.
    auto write = storage.setString(QString::fromLatin1(deviceIdKey), id);
    co_await std::move(write);
    co_return id;
}

QCoro::Task<void> InstallTrackingService::reportLaunchIfNeeded(std::shared_ptr<ApiClient> apiClient)
{
    try {
        // Has to stay the first step: the channel and the device id are written further down,
        // before the throttle decides.
        auto accepted = PrivacyService::hasAcceptedPrivacyAgreement();
        if (!co_await std::move(accepted))
            co_return;
        if (!apiClient || apiClient->isOffline())
            co_return;

        // Stays JSON null unless the native side answers a map; each lookup below then finds
        // nothing and the fallbacks apply.
        Json native;
        if (hasNativeInstallInfo()) {
            auto call = MethodChannel::device().invokeMethod(QStringLiteral("getAppInstallInfo"));
            const ChannelReply reply = co_await std::move(call);
            if (reply.kind == ChannelReply::Kind::success && reply.result.isMap())
                native = JsonReader::parse(QJsonDocument(reply.result.toMap().toJsonObject()).toJson().toStdString());
            else if (reply.kind == ChannelReply::Kind::error)
                logTracking("Native info error: ", reply.errorMessage);
        }
        // Answers a pointer into native, valid only while native is left unchanged. A JSON null
        // counts as a missing key.
        const auto field = [&native](const char* key) -> const Json* {
            if (!native.is_object())
                return nullptr;
            const auto found = native.find(key);
            return found == native.end() || found->is_null() ? nullptr : &*found;
        };
        const auto optText = [&field](const char* key) -> std::optional<QString> {
            const Json* value = field(key);
            return value && value->is_string() ? std::optional(JsonReader::toQString(*value)) : std::nullopt;
        };

        AppStorage& storage = AppStorage::instance();
        const QString channel = resolveChannel(optText("brand"), optText("installerPackage"), optText("manufacturer"));
        auto storeChannel = storage.setString(QString::fromLatin1(lastChannelKey), channel);
        co_await std::move(storeChannel);

        auto idTask = getOrCreateDeviceId();
        const QString deviceId = co_await std::move(idTask);

        const QString versionName = optText("versionName").value_or(QString::fromLatin1(AppConfig::versionName));
        Json versionCode = AppConfig::versionCode;
        if (const Json* code = field("versionCode"); code && code->is_number())
            versionCode = *code;
        QString osVersion;
        if (const std::optional<QString> nativeOs = optText("osVersion"))
            osVersion = *nativeOs;
        else if (PlatformUtils::isOhos())
            osVersion = QStringLiteral("OpenHarmony");
        else
            osVersion = QSysInfo::prettyProductName();

        // On a first launch the defaults are 0, empty texts and false; the empty day differs from
        // today's key, so the report goes out.
        auto readTime = storage.getInt(QString::fromLatin1(lastTimeKey));
        const qint64 lastTime = (co_await std::move(readTime)).value_or(0);
        auto readVersion = storage.getString(QString::fromLatin1(lastVersionKey));
        const QString lastVersion = (co_await std::move(readVersion)).value_or(QString());
        auto readDay = storage.getString(QString::fromLatin1(lastDayKey));
        const QString lastDay = (co_await std::move(readDay)).value_or(QString());
        auto readAuth = storage.getBool(QString::fromLatin1(lastAuthKey));
        const bool lastAuth = (co_await std::move(readAuth)).value_or(false);

        const QDateTime current = now();
        const qint64 nowMs = current.toMSecsSinceEpoch();
        const QString day = beijingDayKey(current);
        // Taken from the client's token, not from _signedIn; a blank token counts as signed out.
        const bool signedIn = apiClient->authToken() && !apiClient->authToken()->trimmed().isEmpty();
        // Compared with the state at the last completed report, so signing out and in again with
        // no report between is not a new sign-in.
        const bool newSignIn = signedIn && !lastAuth;
        // Skips only when all four conditions hold. With version, day and sign-in unchanged, 5
        // hours (18000000 ms) since the last report skips, while exactly 6 hours (21600000 ms) is
        // no longer below the limit and reports.
        if (lastVersion == versionName && lastDay == day && !newSignIn && nowMs - lastTime < reportIntervalMs)
            co_return;

        Json report = Json::object();
        report["deviceId"] = JsonReader::toStd(deviceId);
        report["channel"] = JsonReader::toStd(channel);
        report["installerPackage"] = nonEmptyTextOrNull(field("installerPackage"));
        report["versionName"] = JsonReader::toStd(versionName);
        report["versionCode"] = versionCode;
        report["os"] = JsonReader::toStd(PlatformUtils::operatingSystem());
        report["osVersion"] = JsonReader::toStd(osVersion);
        const Json* sdk = field("sdkInt");
        report["sdkInt"] = sdk && sdk->is_number() ? *sdk : Json();
        report["deviceModel"] = nonEmptyTextOrNull(field("model"));
        const Json brand = nonEmptyTextOrNull(field("brand"));
        report["deviceBrand"] = brand.is_null() ? nonEmptyTextOrNull(field("manufacturer")) : brand;

        auto post = apiClient->post(QStringLiteral("/api/stats/app-launch"), report);
        co_await std::move(post);

        // Stores the values read before the post, not fresh ones, so a sign-in that happened
        // during the post still counts as new at the next attempt.
        auto w1 = storage.setInt(QString::fromLatin1(lastTimeKey), nowMs);
        co_await std::move(w1);
        auto w2 = storage.setString(QString::fromLatin1(lastVersionKey), versionName);
        co_await std::move(w2);
        auto w3 = storage.setString(QString::fromLatin1(lastDayKey), day);
        co_await std::move(w3);
        auto w4 = storage.setBool(QString::fromLatin1(lastAuthKey), signedIn);
        co_await std::move(w4);
    } catch (...) {
        logTracking("Silent report skipped: ", describe(std::current_exception()));
    }
}
