/*
 * Collects the process-wide service instances into one DeviceServices value. The root view calls
 * this once in its constructor, keeps the result, and hands members of it to the lock guard, the
 * password prompt and the built-in session. Code further in therefore depends on the value it was
 * given and not on the singletons.
 */
#include "app/process_device_services.h"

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
#include "core/services/platform/app_lifecycle.h"
#include "core/services/platform/macos_window_service.h"
#include "core/utils/secure_random_index_source.h"
#include "features/growth/growth_nudge_service.h"

DeviceServices ProcessDeviceServices::make(AppLifecycle* lifecycle)
{
    // Designated initializers have to follow the order in which DeviceServices declares its
    // fields, so a new service goes at its declared place and not simply at the end. A reference
    // field left out does not compile, while a pointer field left out quietly takes its default.
    return DeviceServices{
        .clipboard = ClipboardGuardService::instance(),
        .clipboardText = SystemClipboardTextSource::instance(),
        .appLock = AppLockState::instance(),
        .security = SecurityService::instance(),
        .lifecycle = lifecycle ? lifecycle : AppLifecycle::instance(),
        .autofill = DesktopAutofillService::instance(),
        .rescueBackup = RescueBackupService::instance(),
        .passkeys = NativePasskeyBridge::instance(),
        .growth = GrowthNudgeService::instance(),
        .window = MacosWindowService::instance(),
        .captcha = CaptchaService::instance(),
        .aiPushToken = AiPushTokenCoordinator::instance(),
        .aiNotifications = AiLocalNotificationService::instance(),
        .aiPushListener = AiAuthPushListener::instance(),
        .aiGrantCrypto = AiGrantCryptoService::instance(),
        .updates = UpdateService::instance(),
        .qrScanner = QrScannerComponent::instance(),
        .passwordRandom = SecureRandomIndexSource::instance(),
    };
}
