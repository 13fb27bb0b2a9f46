#pragma once

#include "core/services/capture/qr_scan_code.h"
#include "core/services/capture/qr_scanner_exception.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <optional>

// Reads QR codes from still images and from raw camera pixels. Every decode is pure and may
// run on any thread; nothing it reads is kept, and the texts it finds are never logged.
class QrImageDecoder
{
public:
    // Byte order of one pixel in memory; X is a byte that is not a colour (alpha or padding).
    enum class PixelLayout { lum, rgbx, xrgb, bgrx, xbgr };

    // Larger images are refused from their header, before any pixel is decoded: a small
    // file can declare dimensions whose pixels would not fit in memory.
    static constexpr qint64 maxPixels = 50'000'000;
    static constexpr int maxSide = 20'000;
    // Longer photos are decoded scaled down to this side, which still reads any code a
    // person could aim at and keeps the worker's memory and time bounded.
    static constexpr int decodeSide = 4096;

    struct FileOutcome
    {
        std::optional<QrScannerException::Code> failure;
        QrScanCodes codes;
    };

    // The codes of an image file, in the order the reader finds them. The format comes
    // from the content, never from the file name.
    static FileOutcome decodeFile(const QString& path);
    // decodeFile on a worker thread; a failure is thrown as a QrScannerException with a
    // plain message in the user's language.
    static QCoro::Task<QrScanCodes> analyzeFile(QString path);

    static QrScanCodes decodeImage(const QImage& image);
    // `pixStride` 0 means the natural stride of the layout (1 for lum, 4 otherwise).
    static QrScanCodes decodePixels(const uchar* data, int width, int height, PixelLayout layout, int rowStride,
                                    int pixStride = 0);
};
