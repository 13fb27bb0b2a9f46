#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

enum class FidoQrLaunchStatus { launched, noSystemHandler, iosSystemRestricted, unsupportedPlatform, invalidUri, failed };

struct FidoQrLaunchResult
{
    FidoQrLaunchStatus status = FidoQrLaunchStatus::failed;
    // What the native side or a failure said.
    std::optional<QString> reason;
};

// The QR code a website shows for signing in with a passkey from another device
// ("FIDO:/..." in any letter case), handed to the system, which runs the ceremony.
class FidoQrHandler
{
public:
    FidoQrHandler() = delete;

    static bool isFidoPasskeyUri(const QString& text);
    // Never fails: every failure is a status with its reason.
    static QCoro::Task<FidoQrLaunchResult> launchPasskeyQr(QString text);
};
