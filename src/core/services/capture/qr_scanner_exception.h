#pragma once

#include "core/utils/app_exception.h"

// A failure of the QR scanner component. The message is plain and in the user's language;
// the code says what went wrong so callers can tell the harmless start races apart.
class QrScannerException : public AppException
{
public:
    enum class Code {
        controllerInitializing,       // a start is still running
        controllerAlreadyInitialized, // the camera is already running
        cameraNotFound,
        cameraError,                  // the device's own reason is the message
        torchUnavailable,
        unsupported,                  // no scanner on this platform
        imageUnreadable,              // missing file or no read access
        imageNotSupported,            // not an image format we read (a text file named .png)
        imageDamaged,                 // truncated or corrupt image data
        imageTooLarge,                // refused before decoding
    };

    QrScannerException(Code code, QString message) : AppException(std::move(message)), _code(code) {}

    Code code() const { return _code; }
    // The localized message of a code; `detail` replaces it for cameraError when not empty.
    static QrScannerException make(Code code, const QString& detail = {});

private:
    Code _code;
};
