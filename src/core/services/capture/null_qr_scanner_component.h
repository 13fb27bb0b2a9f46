#pragma once

#include "core/services/capture/qr_scanner_component.h"

// A platform without a scanner (the Windows host serves none): the permission state and
// request fail, a controller's camera never starts and its image analysis fails.
class NullQrScannerComponent : public QrScannerComponent
{
public:
    QCoro::Task<int> permissionState() override;
    QCoro::Task<bool> requestPermission() override;
    std::unique_ptr<QrScannerController> createController() override;
};
