/*
 * Answers camera permission questions and runs the system barcode scan. On HarmonyOS the calls go
 * over the device method channel, and the kind of the reply decides between a value and an
 * exception; elsewhere the two permission calls are passed to the scanner component. Both
 * permission methods turn a std::exception into a logged false, while scanBarcodeOnOhos logs a
 * failed reply and throws it on.
 */
#include "core/services/capture/camera_permission_helper.h"

#include "core/services/bridges/method_channel.h"
#include "core/services/capture/qr_scanner_component.h"
#include "core/utils/platform_utils.h"

#include <QDebug>
#include <stdexcept>

namespace {
// A device-channel answer read as a bool; a failure is thrown with its text.
bool boolAnswer(const ChannelReply& reply, const QString& method)
{
    // Both failure kinds become exceptions, so the callers handle a failed reply and a throwing
    // call in one catch block.
    if (reply.kind == ChannelReply::Kind::notImplemented)
        throw std::runtime_error(("No implementation found for method " + method).toStdString());
    if (reply.kind == ChannelReply::Kind::error)
        throw std::runtime_error((reply.errorCode + ": " + reply.errorMessage).toStdString());
    // A result of another type, such as the integer 1 or a null, reads as false.
    return reply.result.isTrue();
}
} // namespace

QCoro::Task<bool> CameraPermissionHelper::hasCameraPermission(QrScannerComponent& scanner)
{
    if (PlatformUtils::isOhos()) {
        try {
            auto call = MethodChannel::device().invokeMethod(QStringLiteral("checkCameraPermission"));
            const ChannelReply reply = co_await std::move(call);
            co_return boolAnswer(reply, QStringLiteral("checkCameraPermission"));
        } catch (const std::exception& error) {
            qDebug().noquote() << QStringLiteral("鸿蒙检查相机权限状态异常: ") + QString::fromUtf8(error.what());
            co_return false;
        }
    }
    try {
        auto state = scanner.permissionState();
        const int answer = co_await std::move(state);
        // The component reports its state as a number, of which 1 alone counts as granted.
        co_return answer == 1;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("检查相机权限状态异常: ") + QString::fromUtf8(error.what());
        // A check that fails is answered like a permission that was not given.
        co_return false;
    }
}

// Takes the same two paths as hasCameraPermission. The scanner is held by reference, so it has to
// outlive the returned task.
QCoro::Task<bool> CameraPermissionHelper::requestCameraPermission(QrScannerComponent& scanner)
{
    if (PlatformUtils::isOhos()) {
        try {
            auto call = MethodChannel::device().invokeMethod(QStringLiteral("requestCameraPermission"));
            const ChannelReply reply = co_await std::move(call);
            co_return boolAnswer(reply, QStringLiteral("requestCameraPermission"));
        } catch (const std::exception& error) {
            qDebug().noquote() << QStringLiteral("鸿蒙请求相机权限异常: ") + QString::fromUtf8(error.what());
            co_return false;
        }
    }
    try {
        auto request = scanner.requestPermission();
        const bool granted = co_await std::move(request);
        co_return granted;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("请求相机权限异常: ") + QString::fromUtf8(error.what());
        co_return false;
    }
}

// Does not check the platform itself, so that choice is left to the caller; a host without the
// method ends in an exception.
QCoro::Task<std::optional<QString>> CameraPermissionHelper::scanBarcodeOnOhos()
{
    auto call = MethodChannel::device().invokeMethod(QStringLiteral("scanBarcode"));
    const ChannelReply reply = co_await std::move(call);
    if (reply.kind == ChannelReply::Kind::error) {
        qDebug().noquote() << QStringLiteral("鸿蒙原生扫码平台异常: code=") + reply.errorCode + QStringLiteral(", message=")
                                  + reply.errorMessage;
        throw std::runtime_error((reply.errorCode + ": " + reply.errorMessage).toStdString());
    }
    if (reply.kind == ChannelReply::Kind::notImplemented) {
        const QString text = QStringLiteral("No implementation found for method scanBarcode");
        qDebug().noquote() << QStringLiteral("鸿蒙原生扫码异常: ") + text;
        throw std::runtime_error(text.toStdString());
    }
    // The scanned text is returned, never logged.
    if (!reply.result.isString())
        co_return std::nullopt;
    co_return reply.result.toString();
}
