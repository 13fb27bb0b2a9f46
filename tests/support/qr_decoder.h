#pragma once

#include <QImage>
#include <QString>
#include <optional>

// Reads the one QR code in an image with ZXing, independently of the code that drew it.
class QrDecoder
{
public:
    static std::optional<QString> decode(const QImage& image);
};
