/*
 * Reports the camera permission as granted without asking the system, and gives each caller a new
 * controller that the caller owns.
 */
#include "core/services/capture/camera_qr_scanner_component.h"

#include "core/services/capture/camera_qr_scanner_controller.h"

QCoro::Task<int> CameraQrScannerComponent::permissionState()
{
    co_return 1;
}

QCoro::Task<bool> CameraQrScannerComponent::requestPermission()
{
    co_return true;
}

std::unique_ptr<QrScannerController> CameraQrScannerComponent::createController()
{
    return std::make_unique<CameraQrScannerController>();
}
