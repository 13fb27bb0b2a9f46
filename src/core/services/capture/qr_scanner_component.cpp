/*
 * Provides one process-wide scanner, built on the first call, its type chosen at compile time.
 */
#include "core/services/capture/qr_scanner_component.h"

#include "core/services/capture/camera_qr_scanner_component.h"
#include "core/services/capture/null_qr_scanner_component.h"

QrScannerComponent& QrScannerComponent::instance()
{
#if defined(Q_OS_LINUX)
    static CameraQrScannerComponent platform;
#else
    static NullQrScannerComponent platform;
#endif
    return platform;
}
