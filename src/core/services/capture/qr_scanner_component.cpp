#include "core/services/capture/qr_scanner_component.h"

#include "core/services/capture/camera_qr_scanner_component.h"
#include "core/services/capture/null_qr_scanner_component.h"

namespace {
QrScannerComponent*& replacement()
{
    static QrScannerComponent* component = nullptr;
    return component;
}
} // namespace

QrScannerComponent& QrScannerComponent::instance()
{
    if (replacement())
        return *replacement();
#if defined(Q_OS_LINUX)
    static CameraQrScannerComponent platform;
#else
    static NullQrScannerComponent platform;
#endif
    return platform;
}

void QrScannerComponent::setInstance(QrScannerComponent* component)
{
    replacement() = component;
}
