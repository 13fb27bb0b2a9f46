#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Whether the app may use the camera, and asking for it; on HarmonyOS also the system's own
// barcode scanner. Only scanBarcodeOnOhos lets a failure reach its caller.
class CameraPermissionHelper
{
public:
    CameraPermissionHelper() = delete;

    static QCoro::Task<bool> hasCameraPermission();
    static QCoro::Task<bool> requestCameraPermission();
    // The raw text of the code the system scanner read, or none.
    static QCoro::Task<std::optional<QString>> scanBarcodeOnOhos();
};
