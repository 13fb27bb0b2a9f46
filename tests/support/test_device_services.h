#pragma once

#include "features/device/device_services.h"

// The device services a test hands to a screen: the process's own, with the test's fakes in
// place of those it sets. The lifecycle stays none unless set.
struct TestDeviceServices
{
    ClipboardGuardService* clipboard = nullptr;
    ClipboardTextSource* clipboardText = nullptr;
    AppLockState* appLock = nullptr;
    SecurityService* security = nullptr;
    AppLifecycle* lifecycle = nullptr;
    DesktopAutofillService* autofill = nullptr;
    RescueBackupService* rescueBackup = nullptr;
    NativePasskeyBridge* passkeys = nullptr;
    GrowthNudgeService* growth = nullptr;
    MacosWindowService* window = nullptr;
    CaptchaService* captcha = nullptr;
    AiPushTokenCoordinator* aiPushToken = nullptr;
    AiLocalNotificationService* aiNotifications = nullptr;
    AiAuthPushListener* aiPushListener = nullptr;
    AiGrantCryptoService* aiGrantCrypto = nullptr;
    UpdateService* updates = nullptr;
    QrScannerComponent* qrScanner = nullptr;
    RandomIndexSource* passwordRandom = nullptr;

    DeviceServices services() const;
};
