/*
 * Builds the DeviceServices bundle for a screen, choosing for each service but the lifecycle
 * between the test's pointer and the process-wide instance. Nothing here takes ownership of a
 * fake, so the test keeps its fakes alive as long as the screen uses them.
 */
#include "support/test_device_services.h"

#include "app/system_clipboard_text_source.h"
#include "core/services/account/ai_push_token_coordinator.h"
#include "core/services/account/captcha_service.h"
#include "core/services/ai_auth/ai_auth_push_listener.h"
#include "core/services/ai_auth/ai_grant_crypto_service.h"
#include "core/services/ai_auth/ai_local_notification_service.h"
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/auto_update/update_service.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/bridges/desktop_autofill_service.h"
#include "core/services/bridges/native_passkey_bridge.h"
#include "core/services/capture/qr_scanner_component.h"
#include "core/services/platform/macos_window_service.h"
#include "core/utils/secure_random_index_source.h"
#include "features/growth/growth_nudge_service.h"

namespace {
// The real instance is an argument, so its instance() call runs even when a fake is chosen. Where
// the instance is of a class derived from the interface, the caller must spell out T, as deduction
// would otherwise find two different types and fail to compile.
template <typename T>
T& orReal(T* fake, T& real)
{
    return fake ? *fake : real;
}
} // namespace

DeviceServices TestDeviceServices::services() const
{
    // Designated initialisers have to follow the member order of DeviceServices, so a new service
    // goes in at its declared position. The lifecycle skips orReal() and may therefore be null.
    // The pointers are read on each call, so a fake set later shows up in the next bundle.
    return DeviceServices{
        .clipboard = orReal(clipboard, ClipboardGuardService::instance()),
        .clipboardText = orReal<ClipboardTextSource>(clipboardText, SystemClipboardTextSource::instance()),
        .appLock = orReal(appLock, AppLockState::instance()),
        .security = orReal(security, SecurityService::instance()),
        .lifecycle = lifecycle,
        .autofill = orReal(autofill, DesktopAutofillService::instance()),
        .rescueBackup = orReal(rescueBackup, RescueBackupService::instance()),
        .passkeys = orReal(passkeys, NativePasskeyBridge::instance()),
        .growth = orReal(growth, GrowthNudgeService::instance()),
        .window = orReal(window, MacosWindowService::instance()),
        .captcha = orReal(captcha, CaptchaService::instance()),
        .aiPushToken = orReal(aiPushToken, AiPushTokenCoordinator::instance()),
        .aiNotifications = orReal(aiNotifications, AiLocalNotificationService::instance()),
        .aiPushListener = orReal(aiPushListener, AiAuthPushListener::instance()),
        .aiGrantCrypto = orReal(aiGrantCrypto, AiGrantCryptoService::instance()),
        .updates = orReal(updates, UpdateService::instance()),
        .qrScanner = orReal(qrScanner, QrScannerComponent::instance()),
        .passwordRandom = orReal<RandomIndexSource>(passwordRandom, SecureRandomIndexSource::instance()),
    };
}
