#pragma once

class AiAuthPushListener;
class AiGrantCryptoService;
class AiLocalNotificationService;
class AiPushTokenCoordinator;
class AppLifecycle;
class AppLockState;
class CaptchaService;
class ClipboardGuardService;
class ClipboardTextSource;
class DesktopAutofillService;
class GrowthNudgeService;
class MacosWindowService;
class NativePasskeyBridge;
class QrScannerComponent;
class RandomIndexSource;
class RescueBackupService;
class SecurityService;
class UpdateService;

// The device services the screens use, built once at the root over the process's own and
// handed down with the session's operations; a screen takes the one or two it uses. Tests
// hand in fakes the same way.
struct DeviceServices
{
    ClipboardGuardService& clipboard;
    // The clipboard's text for the clipboard import.
    ClipboardTextSource& clipboardText;
    AppLockState& appLock;
    SecurityService& security;
    // Null where no platform lifecycle runs (a test without one).
    AppLifecycle* lifecycle;
    DesktopAutofillService& autofill;
    RescueBackupService& rescueBackup;
    NativePasskeyBridge& passkeys;
    GrowthNudgeService& growth;
    MacosWindowService& window;
    CaptchaService& captcha;
    AiPushTokenCoordinator& aiPushToken;
    AiLocalNotificationService& aiNotifications;
    AiAuthPushListener& aiPushListener;
    AiGrantCryptoService& aiGrantCrypto;
    UpdateService& updates;
    QrScannerComponent& qrScanner;
    RandomIndexSource& passwordRandom;
};
