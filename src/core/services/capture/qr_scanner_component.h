#pragma once

#include "core/services/capture/qr_scanner_controller.h"

#include <QCoro/QCoroTask>
#include <memory>

// The platform's QR scanner: its camera-permission state and request, and the controllers
// that scanner pages create. Where the platform has none (the null component), the state
// and the request fail and every controller's analysis fails.
class QrScannerComponent
{
public:
    virtual ~QrScannerComponent() = default;

    // The permission state; 1 means granted. Throws when the platform has no scanner.
    virtual QCoro::Task<int> permissionState() = 0;
    // Asks the user; whether the camera may be used afterwards. Throws when there is no scanner.
    virtual QCoro::Task<bool> requestPermission() = 0;
    virtual std::unique_ptr<QrScannerController> createController() = 0;

    // The process's component: the camera scanner on Linux, the null one elsewhere.
    static QrScannerComponent& instance();
};
