/*
 * Decides when the app must lock and runs the verification that unlocks it. The on/off flag and
 * the timeout are read from the app's storage on each call, while the pause time, the last
 * prompt's end and the prompt-running flag live only in memory. `recordAppPaused` notes when the
 * app left the foreground, and `shouldLockOnResume` later weighs that time against the timeout.
 * `authenticate` goes through the device channel on OHOS and through the replaceable backend
 * elsewhere, and leaves the end time that keeps a system prompt's own trip to the background from
 * counting as a pause.
 */
#include "core/services/app_lock/security_service.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/localization/locale_settings_store.h"
#include "core/services/app_lock/pam_local_auth.h"
#include "core/services/app_lock/unsupported_local_auth.h"
#include "core/services/bridges/method_channel.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/boot_clock.h"
#include "core/utils/platform_utils.h"

#include <QCborArray>
#include <QCborMap>
#include <QDebug>

namespace {
// Reads and writes share these keys. Under a changed key the stored values would read as absent:
// lock off and timeout 0.
const QString enabledKey = QStringLiteral("is_biometric_enabled");
const QString timeoutKey = QStringLiteral("security_auto_lock_timeout_seconds");
// A system prompt moves the app out of the foreground; that trip is not a pause.
constexpr qint64 promptGraceMs = 1500;

// A stored choice wins by its prefix, ignoring case: "zh_TW" and "ZH" give true, "en" gives false.
// None, an empty string or "system" follows the app's current language.
bool chineseFromStored(const std::optional<QString>& stored)
{
    if (stored && !stored->isEmpty() && *stored != QLatin1String("system"))
        return stored->toLower().startsWith(QLatin1String("zh"));
    return AppLocaleState::isZh();
}

void logAuthError(const QString& detail)
{
    qWarning().noquote() << QStringLiteral("Biometric authentication error: ") + detail;
}

// The device channel's answer to "checkBiometricSupport" as a map, none when it gave none.
QCoro::Task<std::optional<QCborMap>> ohosBiometricSupport()
{
    auto call = MethodChannel::device().invokeMethod(QStringLiteral("checkBiometricSupport"));
    const ChannelReply reply = co_await std::move(call);
    // Callers treat none differently: `checkCapability` reports notAvailable, while
    // `getAvailableBiometrics` falls back to a fixed list.
    if (reply.kind != ChannelReply::Kind::success || !reply.result.isMap())
        co_return std::nullopt;
    co_return reply.result.toMap();
}
} // namespace

SecurityService& SecurityService::instance()
{
    static SecurityService service;
    return service;
}

SecurityService::SecurityService(std::shared_ptr<LocalAuthBackend> localAuth)
    : _localAuth(localAuth ? std::move(localAuth) : platformDefaultLocalAuth())
{
}

std::shared_ptr<LocalAuthBackend> SecurityService::platformDefaultLocalAuth()
{
#ifdef Q_OS_LINUX
    // This backend has no prompt until the window installs one. Until then its `authenticate`
    // throws, which the service logs and answers with false.
    return PamLocalAuth::create();
#else
    return std::make_shared<UnsupportedLocalAuth>();
#endif
}

void SecurityService::setLocalAuth(std::shared_ptr<LocalAuthBackend> backend)
{
    // Replacing null here and in the constructor lets the other methods use `_localAuth` without a
    // null check.
    _localAuth = backend ? std::move(backend) : platformDefaultLocalAuth();
}

// ---- Settings ----

QCoro::Task<bool> SecurityService::isBiometricEnabled()
{
    // A missing flag and a failed read both count as off.
    try {
        auto read = AppStorage::instance().getBool(enabledKey);
        const std::optional<bool> stored = co_await std::move(read);
        co_return stored.value_or(false);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[SecurityService] reading the lock setting failed: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

bool SecurityService::isBiometricEnabledSync()
{
    try {
        return AppStorage::instance().getBoolSync(enabledKey).value_or(false);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[SecurityService] reading the lock setting failed: ") + QString::fromUtf8(e.what());
    }
    return false;
}

QCoro::Task<void> SecurityService::setBiometricEnabled(bool enabled)
{
    // If the store throws, the reset below is not reached and the recorded pause stays.
    co_await AppStorage::instance().setBool(enabledKey, enabled);
    // A lock switched on now must not act on a pause from before.
    _pausedAt.reset();
}

// The fallback of 0 is the strictest setting, not "never": `shouldLockOnResume` then locks after
// any recorded pause.
QCoro::Task<int> SecurityService::getAutoLockTimeoutSeconds()
{
    try {
        auto read = AppStorage::instance().getInt(timeoutKey);
        const std::optional<std::int64_t> stored = co_await std::move(read);
        co_return int(stored.value_or(0));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[SecurityService] reading the lock timeout failed: ") + QString::fromUtf8(e.what());
    }
    co_return 0;
}

int SecurityService::getAutoLockTimeoutSecondsSync()
{
    try {
        return int(AppStorage::instance().getIntSync(timeoutKey).value_or(0));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[SecurityService] reading the lock timeout failed: ") + QString::fromUtf8(e.what());
    }
    return 0;
}

QCoro::Task<void> SecurityService::setAutoLockTimeoutSeconds(int seconds)
{
    co_await AppStorage::instance().setInt(timeoutKey, seconds);
}

// A failed read gives Chinese, whereas a readable store without a choice follows the app's
// language.
QCoro::Task<bool> SecurityService::isChineseLocale()
{
    try {
        auto read = AppStorage::instance().getString(QLatin1String(LocaleSettingsStore::key));
        const std::optional<QString> stored = co_await std::move(read);
        co_return chineseFromStored(stored);
    } catch (...) {
    }
    co_return true;
}

bool SecurityService::isChineseLocaleSync()
{
    try {
        return chineseFromStored(AppStorage::instance().getStringSync(QLatin1String(LocaleSettingsStore::key)));
    } catch (...) {
    }
    return true;
}

// ---- Prompt ----

QString SecurityService::defaultReason()
{
    return isChineseLocaleSync() ? QStringLiteral("请验证身份以解锁凭证库") : QStringLiteral("Please verify identity to unlock vault");
}

void SecurityService::setAuthenticating(bool authenticating)
{
    // Signals go out only on a real change, and the flag is already updated when a slot reads
    // `isAuthenticating`.
    if (_isAuthenticating == authenticating)
        return;
    _isAuthenticating = authenticating;
    emit authenticatingChanged(authenticating);
}

QCoro::Task<bool> SecurityService::authenticate(std::optional<QString> localizedReason)
{
    // The test and the set both happen before the first co_await, so a second call from the same
    // thread cannot slip in between and open another prompt.
    if (_isAuthenticating)
        co_return false;
    setAuthenticating(true);
    bool verified = false;
    try {
        if (PlatformUtils::isOhos()) {
            const bool zh = isChineseLocaleSync();
            const QString reason = localizedReason.value_or(
                zh ? QStringLiteral("请验证身份以解锁两步验证凭证库") : QStringLiteral("Please verify identity to unlock vault"));
            QCborMap arguments;
            arguments.insert(QStringLiteral("reason"), reason);
            arguments.insert(QStringLiteral("biometricOnly"), false);
            auto call = MethodChannel::device().invokeMethod(QStringLiteral("authenticateBiometric"), arguments);
            const ChannelReply reply = co_await std::move(call);
            // Only a successful reply holding the boolean true verifies the user; an error, an
            // empty reply or a value of another type leaves it false.
            verified = reply.kind == ChannelReply::Kind::success && reply.result.isTrue();
        } else {
            // The backend may be replaced while its prompt runs; keep this one to the end.
            std::shared_ptr<LocalAuthBackend> backend = _localAuth;
            auto supportedCall = backend->isDeviceSupported();
            const bool supported = co_await std::move(supportedCall);
            // A backend that keeps the password path open is asked even when it reports no
            // support. With PAM the prompt thus still appears after `startError` found a problem.
            // For other backends without support the request is skipped and the result stays
            // false.
            if (supported || backend->keepsPasswordPathOpen()) {
                const bool zh = isChineseLocaleSync();
                LocalAuthRequest request;
                request.reason = localizedReason ? *localizedReason : defaultReason();
                const AppLocalizations texts = AppLocalizations::inSessionLanguage(zh);
                // Picks one of two literals by the language read above, so all texts of one
                // request use the same language.
                auto text = [zh](const char* en, const char* zhText) {
                    return zh ? QString::fromUtf8(zhText) : QString::fromUtf8(en);
                };
                // Linux matches none of these branches, so the PAM backend gets a request with a
                // reason but no extra texts.
                if (PlatformUtils::isAndroid()) {
                    request.texts.insert(QStringLiteral("signInTitle"), text("Unlock Vault", "解锁凭证库"));
                    request.texts.insert(QStringLiteral("cancelButton"), texts.cancel());
                    request.texts.insert(QStringLiteral("biometricHint"), QString());
                } else if (PlatformUtils::isIOS()) {
                    request.texts.insert(QStringLiteral("okButton"), texts.cancel());
                    request.texts.insert(QStringLiteral("fallbackTitle"), text("Enter Passcode", "输入密码"));
                } else if (PlatformUtils::isMacOS()) {
                    request.texts.insert(QStringLiteral("okButton"), texts.cancel());
                    request.texts.insert(QStringLiteral("fallbackTitle"), text("Enter Password", "输入密码"));
                }
                auto prompt = backend->authenticate(std::move(request));
                verified = co_await std::move(prompt);
            }
        }
    } catch (const LocalAuthError& e) {
        // Every exception ends here as "not verified", so the steps after the try block always
        // run. Were one to escape, `_isAuthenticating` would stay true and each later call would
        // return false at once.
        logAuthError(e.code() + QStringLiteral(" - ") + e.message());
        verified = false;
    } catch (const std::exception& e) {
        logAuthError(QString::fromUtf8(e.what()));
        verified = false;
    } catch (...) {
        logAuthError(QStringLiteral("unknown error"));
        verified = false;
    }
    // The end time is set before the flag drops. A pause reported from a slot of
    // `authenticatingChanged` then already finds the grace period running, with no gap between the
    // two tests in `recordAppPaused`.
    _lastAuthEndedAt = BootClock::nowMs();
    setAuthenticating(false);
    emit authenticationEnded(verified);
    co_return verified;
}

// ---- Pauses ----

bool SecurityService::promptEndedRecently() const
{
    // With a prompt that ended at 10000 ms, a pause at 11499 still belongs to it and one at 11500
    // does not. Before the first prompt has ended this is false.
    return _lastAuthEndedAt && BootClock::nowMs() - *_lastAuthEndedAt < promptGraceMs;
}

bool SecurityService::recordAppPaused()
{
    // The kind of backend decides what a pause means. A prompt inside the window gets no grace
    // period, so its pauses are recorded even right after it closed.
    if (!_localAuth->promptLeavesForeground()) {
        // A prompt inside the window never caused this: the user really left. A prompt left
        // open would otherwise answer long after, when someone else has the machine.
        if (_isAuthenticating)
            _localAuth->cancelPrompt();
        _pausedAt = BootClock::nowMs();
        return true;
    }
    // For a prompt that leaves the foreground, the pause is its own doing while it runs and for a
    // short time after. Returning false keeps an earlier recorded pause as it was.
    if (_isAuthenticating || promptEndedRecently())
        return false;
    _pausedAt = BootClock::nowMs();
    return true;
}

// Only answers the question: `_pausedAt` is left in place, so asking again gives a lock decision
// from the same pause until `clearPausedAt`, a new pause or `setBiometricEnabled` changes it.
QCoro::Task<bool> SecurityService::shouldLockOnResume()
{
    auto enabledRead = isBiometricEnabled();
    const bool enabled = co_await std::move(enabledRead);
    if (!enabled)
        co_return false;
    // Coming back from a system prompt is not a return by the user; without this test the prompt's
    // end could ask for the next prompt.
    if (_localAuth->promptLeavesForeground() && (_isAuthenticating || promptEndedRecently()))
        co_return false;
    if (!_pausedAt)
        co_return false;
    auto timeoutRead = getAutoLockTimeoutSeconds();
    const int timeout = co_await std::move(timeoutRead);
    // Zero and negative timeouts lock however short the pause was.
    if (timeout <= 0)
        co_return true;
    // The division drops the fraction: with a timeout of 60, a pause of 59999 ms counts as 59
    // seconds and does not lock, while 60000 ms does.
    const qint64 elapsedSeconds = (BootClock::nowMs() - *_pausedAt) / 1000;
    co_return elapsedSeconds >= timeout;
}

// ---- Capability and names ----

QCoro::Task<BiometricCapability> SecurityService::checkCapability()
{
    try {
        if (PlatformUtils::isOhos()) {
            auto call = ohosBiometricSupport();
            const std::optional<QCborMap> support = co_await std::move(call);
            // An absent key gives an undefined value, which is not true. A map without
            // "isSupported" therefore means notAvailable, and one without "hasEnrolled" means
            // notEnrolled.
            if (!support || !support->value(QStringLiteral("isSupported")).isTrue())
                co_return BiometricCapability::notAvailable;
            co_return support->value(QStringLiteral("hasEnrolled")).isTrue() ? BiometricCapability::available
                                                                             : BiometricCapability::notEnrolled;
        }
        // The local copy makes all three questions go to the same backend, even if `setLocalAuth`
        // replaces it during an await.
        std::shared_ptr<LocalAuthBackend> backend = _localAuth;
        auto supportedCall = backend->isDeviceSupported();
        const bool supported = co_await std::move(supportedCall);
        if (!supported)
            co_return BiometricCapability::notAvailable;
        auto queryableCall = backend->canCheckBiometrics();
        const bool queryable = co_await std::move(queryableCall);
        auto listCall = backend->getAvailableBiometrics();
        const QList<BiometricType> enrolled = co_await std::move(listCall);
        // Tested before the list, because a backend that cannot check biometrics also has nothing
        // enrolled. PAM answers false and an empty list, and must come out as passcodeOnly, not
        // notEnrolled.
        if (!queryable)
            co_return BiometricCapability::passcodeOnly;
        co_return enrolled.isEmpty() ? BiometricCapability::notEnrolled : BiometricCapability::available;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[SecurityService] capability check failed: ") + QString::fromUtf8(e.what());
    } catch (...) {
    }
    co_return BiometricCapability::notAvailable;
}

QCoro::Task<QList<BiometricType>> SecurityService::getAvailableBiometrics()
{
    if (PlatformUtils::isOhos()) {
        // Used when the device gives no usable list, so the OHOS path never returns an empty one.
        // As `displayNameFor` looks for face first, this fallback is shown under the face name.
        const QList<BiometricType> fallback{BiometricType::fingerprint, BiometricType::face};
        try {
            auto call = ohosBiometricSupport();
            const std::optional<QCborMap> support = co_await std::move(call);
            if (!support)
                co_return fallback;
            const QCborValue types = support->value(QStringLiteral("enrolledTypes"));
            if (!types.isArray())
                co_return fallback;
            QStringList names;
            // An entry that is not a string becomes an empty name and matches neither type below.
            for (const QCborValue& type : types.toArray())
                names << type.toString();
            QList<BiometricType> found;
            if (names.contains(QStringLiteral("fingerprint")))
                found << BiometricType::fingerprint;
            if (names.contains(QStringLiteral("face")))
                found << BiometricType::face;
            // An empty array, or one with only unknown names, counts as no answer too.
            co_return found.isEmpty() ? fallback : found;
        } catch (...) {
        }
        co_return fallback;
    }
    try {
        std::shared_ptr<LocalAuthBackend> backend = _localAuth;
        auto listCall = backend->getAvailableBiometrics();
        QList<BiometricType> enrolled = co_await std::move(listCall);
        co_return enrolled;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[SecurityService] biometric list failed: ") + QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Unlike on OHOS, a failure here gives an empty list, which `displayNameFor` turns into the
    // default method's name.
    co_return QList<BiometricType>{};
}

// One name stands for the whole list, in the fixed order face, fingerprint, iris, whatever the
// order in `enrolled`. A list of fingerprint and face gives "Face ID" in English outside Windows.
QString SecurityService::displayNameFor(const QList<BiometricType>& enrolled, bool isZh)
{
    const bool windows = PlatformUtils::isWindows();
    if (enrolled.contains(BiometricType::face)) {
        if (isZh)
            return PlatformUtils::isOhos() ? QStringLiteral("面容识别")
                                           : windows ? QStringLiteral("Windows Hello 面容") : QStringLiteral("面容 ID");
        return windows ? QStringLiteral("Windows Hello Face") : QStringLiteral("Face ID");
    }
    // The strong and weak classes do not say which sensor is meant and are shown as fingerprint.
    // They also come before iris, so strong with iris gives the fingerprint name.
    if (enrolled.contains(BiometricType::fingerprint) || enrolled.contains(BiometricType::strong)
        || enrolled.contains(BiometricType::weak)) {
        if (isZh)
            return windows ? QStringLiteral("Windows Hello 指纹") : QStringLiteral("指纹识别");
        return windows ? QStringLiteral("Windows Hello Fingerprint") : QStringLiteral("Fingerprint");
    }
    if (enrolled.contains(BiometricType::iris))
        return isZh ? QStringLiteral("虹膜识别") : QStringLiteral("Iris");
    // Reached with an empty list, as from the PAM backend, or with types that have no name above.
    return AppLocalizations::inSessionLanguage(isZh).appLockDefaultMethod();
}

QCoro::Task<QString> SecurityService::getBiometricDisplayName(std::optional<bool> isZh)
{
    bool zh = true;
    // A language given by the caller is used as it is, and the stored choice is not read.
    if (isZh) {
        zh = *isZh;
    } else {
        auto localeRead = isChineseLocale();
        zh = co_await std::move(localeRead);
    }
    try {
        auto listCall = getAvailableBiometrics();
        const QList<BiometricType> enrolled = co_await std::move(listCall);
        co_return displayNameFor(enrolled, zh);
    } catch (...) {
    }
    // The language is already settled here, so a failed list still gets a name in the right
    // language.
    co_return displayNameFor({}, zh);
}
