#include "core/services/capture/qr_frame_decoder.h"

#include "core/services/capture/qr_image_decoder.h"

#include <QByteArray>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>

namespace {
// The part of a frame the decoder reads, copied out of the mapped frame.
struct FramePixels
{
    QByteArray bytes;
    int width = 0;
    int height = 0;
    int rowStride = 0;
    int pixStride = 0;
    int offset = 0;
    QrImageDecoder::PixelLayout layout = QrImageDecoder::PixelLayout::lum;
};

struct Layout
{
    QrImageDecoder::PixelLayout layout;
    int pixStride;
    int offset; // of the byte read in the first pixel
};

std::optional<Layout> layoutOf(QVideoFrameFormat::PixelFormat format)
{
    using F = QVideoFrameFormat;
    using P = QrImageDecoder::PixelLayout;
    switch (format) {
    // Planar and semi-planar YUV: plane 0 is the luminance, one byte per pixel.
    case F::Format_NV12:
    case F::Format_NV21:
    case F::Format_YUV420P:
    case F::Format_YUV422P:
    case F::Format_YV12:
    case F::Format_IMC1:
    case F::Format_IMC2:
    case F::Format_IMC3:
    case F::Format_IMC4:
    case F::Format_Y8:
        return Layout{P::lum, 1, 0};
    // 16-bit luminance, little endian: the high byte carries the picture.
    case F::Format_P010:
    case F::Format_P016:
    case F::Format_Y16:
        return Layout{P::lum, 2, 1};
    // Packed 4:2:2: every other byte is a luminance sample.
    case F::Format_YUYV:
        return Layout{P::lum, 2, 0};
    case F::Format_UYVY:
        return Layout{P::lum, 2, 1};
    // The 32-bit formats are named in memory byte order.
    case F::Format_ARGB8888:
    case F::Format_ARGB8888_Premultiplied:
    case F::Format_XRGB8888:
        return Layout{P::xrgb, 4, 0};
    case F::Format_BGRA8888:
    case F::Format_BGRA8888_Premultiplied:
    case F::Format_BGRX8888:
        return Layout{P::bgrx, 4, 0};
    case F::Format_RGBA8888:
    case F::Format_RGBX8888:
        return Layout{P::rgbx, 4, 0};
    case F::Format_ABGR8888:
    case F::Format_XBGR8888:
        return Layout{P::xbgr, 4, 0};
    default:
        return std::nullopt;
    }
}

std::optional<FramePixels> copyPixels(const QVideoFrame& source)
{
    const std::optional<Layout> layout = layoutOf(source.pixelFormat());
    if (!layout || !source.isValid())
        return std::nullopt;
    QVideoFrame frame(source);
    if (!frame.map(QVideoFrame::ReadOnly))
        return std::nullopt;
    FramePixels pixels;
    pixels.width = frame.width();
    pixels.height = frame.height();
    pixels.rowStride = frame.bytesPerLine(0);
    pixels.pixStride = layout->pixStride;
    pixels.offset = layout->offset;
    pixels.layout = layout->layout;
    const qsizetype needed = qsizetype(pixels.rowStride) * pixels.height;
    if (pixels.width > 0 && pixels.height > 0 && frame.bits(0) && frame.mappedBytes(0) >= needed)
        pixels.bytes = QByteArray(reinterpret_cast<const char*>(frame.bits(0)), needed);
    frame.unmap();
    if (pixels.bytes.isEmpty())
        return std::nullopt;
    return pixels;
}
} // namespace

QrFrameDecoder::QrFrameDecoder(QObject* parent) : QObject(parent)
{
    connect(&_watcher, &QFutureWatcher<QrScanCodes>::finished, this, [this] {
        const QrScanCodes codes = _watcher.result();
        _busy = false;
        emit frameDecoded();
        if (!codes.isEmpty())
            emit detected(codes);
    });
}

QrFrameDecoder::~QrFrameDecoder()
{
    // The worker owns its copy of the pixels; let it finish so no thread outlives the app.
    _watcher.waitForFinished();
}

bool QrFrameDecoder::submit(const QVideoFrame& frame)
{
    if (_busy)
        return false;
    std::optional<FramePixels> pixels = copyPixels(frame);
    if (!pixels)
        return false;
    _busy = true;
    _watcher.setFuture(QtConcurrent::run([pixels = std::move(*pixels)] {
        const auto* data = reinterpret_cast<const uchar*>(pixels.bytes.constData()) + pixels.offset;
        return QrImageDecoder::decodePixels(data, pixels.width, pixels.height, pixels.layout, pixels.rowStride,
                                            pixels.pixStride);
    }));
    return true;
}
