#pragma once

#include "core/services/capture/qr_scanner_component.h"

// The desktop Linux scanner: Qt Multimedia's default camera where one exists, and still
// images read on a worker thread. Desktop Linux has no per-app camera permission, so the
// state is always granted; whether a camera exists shows when the preview starts.
class CameraQrScannerComponent : public QrScannerComponent
{
public:
    QCoro::Task<int> permissionState() override;
    QCoro::Task<bool> requestPermission() override;
    std::unique_ptr<QrScannerController> createController() override;
};
