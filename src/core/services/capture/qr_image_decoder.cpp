/*
 * Finds QR codes with ZXing. A file goes from analyzeFile, on a worker thread, through decodeFile
 * and decodeImage to decodePixels, while raw pixels enter at decodePixels directly. decodeFile
 * reports failure as a value, and only analyzeFile turns it into an exception. A picture without a
 * code is no failure: it gives an empty list.
 */
#include "core/services/capture/qr_image_decoder.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <ZXing/ReadBarcode.h>

namespace {
ZXing::ImageFormat zxingFormat(QrImageDecoder::PixelLayout layout)
{
    switch (layout) {
    case QrImageDecoder::PixelLayout::lum:
        return ZXing::ImageFormat::Lum;
    case QrImageDecoder::PixelLayout::rgbx:
        return ZXing::ImageFormat::RGBX;
    case QrImageDecoder::PixelLayout::xrgb:
        return ZXing::ImageFormat::XRGB;
    case QrImageDecoder::PixelLayout::bgrx:
        return ZXing::ImageFormat::BGRX;
    case QrImageDecoder::PixelLayout::xbgr:
        return ZXing::ImageFormat::XBGR;
    }
    return ZXing::ImageFormat::Lum;
}
} // namespace

QrScanCodes QrImageDecoder::decodePixels(const uchar* data, int width, int height, PixelLayout layout,
                                         int rowStride, int pixStride)
{
    if (!data || width <= 0 || height <= 0)
        return {};
    // The view refers to the caller's buffer without copying it, so `data` must stay alive until
    // the read below ends.
    const ZXing::ImageView view(data, width, height, zxingFormat(layout), rowStride, pixStride);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    QrScanCodes codes;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid())
            codes.append(QrScanCode{QString::fromStdString(result.text())});
    }
    return codes;
}

QrScanCodes QrImageDecoder::decodeImage(const QImage& image)
{
    if (image.isNull())
        return {};
    // Held in a local because decodePixels reads its buffer. Qt pads rows to four bytes, so the
    // real stride is passed: a 101-pixel row takes 104 bytes.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    return decodePixels(gray.constBits(), gray.width(), gray.height(), PixelLayout::lum, int(gray.bytesPerLine()));
}

QrImageDecoder::FileOutcome QrImageDecoder::decodeFile(const QString& path)
{
    using Code = QrScannerException::Code;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {Code::imageUnreadable, {}};

    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {Code::imageNotSupported, {}};
    const QSize size = reader.size();
    if (!size.isValid())
        return {Code::imageDamaged, {}};
    // Both limits apply: 10000 x 6000 passes the side limit but its 60 million pixels are refused.
    if (size.width() > maxSide || size.height() > maxSide || qint64(size.width()) * size.height() > maxPixels)
        return {Code::imageTooLarge, {}};
    // Must be set before read. An 8000 x 6000 photo is read as 4096 x 3072; one whose longer side
    // is exactly 4096 keeps its size.
    if (std::max(size.width(), size.height()) > decodeSide)
        reader.setScaledSize(size.scaled(decodeSide, decodeSide, Qt::KeepAspectRatio));

    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {Code::imageDamaged, {}};
    FileOutcome outcome;
    outcome.codes = decodeImage(image);
    return outcome;
}

QCoro::Task<QrScanCodes> QrImageDecoder::analyzeFile(QString path)
{
    // A large photo takes a while to decode; the window keeps running meanwhile.
    QFuture<FileOutcome> future = QtConcurrent::run([path] { return decodeFile(path); });
    const FileOutcome outcome = co_await future;
    // Thrown after the await, so the waiting caller receives it and the worker never throws it.
    if (outcome.failure)
        throw QrScannerException::make(*outcome.failure);
    co_return outcome.codes;
}
