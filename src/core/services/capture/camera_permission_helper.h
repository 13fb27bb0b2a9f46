#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QrScannerComponent;

// Whether the app may use the camera, and asking for it; on HarmonyOS also the system's own
// barcode scanner. Only scanBarcodeOnOhos lets a failure reach its caller. Off HarmonyOS the
// state and the request are the `scanner` component's.
class CameraPermissionHelper
{
public:
    CameraPermissionHelper() = delete;

    static QCoro::Task<bool> hasCameraPermission(QrScannerComponent& scanner);
    static QCoro::Task<bool> requestCameraPermission(QrScannerComponent& scanner);
    // The raw text of the code the system scanner read, or none.
    static QCoro::Task<std::optional<QString>> scanBarcodeOnOhos();
};
