/*
 * Encodes a text with libqrencode into a square grid of modules and paints that grid into an
 * image. encode copies the modules row by row out of the library's buffer, so the matrix outlives
 * the QRcode, and rendering reads only that copy. The UTF-8 copy of the text and the library's
 * modules are wiped along the way.
 */
#include "core/utils/qr_code_matrix.h"

#include "core/utils/secret_bytes.h"

#include <QPainter>
#include <qrencode.h>

#include <cmath>
#include <memory>

std::optional<QrCodeMatrix> QrCodeMatrix::encode(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QByteArray utf8 = text.toUtf8();
    // Version 0 asks for the smallest version that holds the data.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L),
                                                         &QRcode_free);
    // Runs before the result is checked, so a failed encode clears the copy too.
    SecretBytes::wipe(utf8);
    if (!code || code->width <= 0)
        return std::nullopt;
    const int width = code->width;
    std::vector<bool> modules(std::size_t(width) * std::size_t(width));
    // Only the lowest bit of each byte gives the colour; the others are the library's own flags.
    for (std::size_t i = 0; i < modules.size(); ++i)
        modules[i] = (code->data[i] & 1) != 0;
    // libqrencode keeps the data in its own buffer: wipe it before freeing.
    SecretBytes::wipe(code->data, modules.size());
    return QrCodeMatrix(code->version, width, std::move(modules));
}

int QrCodeMatrix::moduleEdge(int index, int modules, int extent)
{
    // With 21 modules over 100 pixels the edges fall at 0, 5, 10 and 14, so widths vary between 4
    // and 5, and edge 21 lands exactly on 100. modules must not be 0.
    return int(std::lround(double(index) * double(extent) / double(modules)));
}

QImage QrCodeMatrix::render(int size, int quietZone, const QColor& dark, const QColor& light) const
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(light);
    const int extent = size - 2 * quietZone;
    // A margin of 50 in a 100-pixel image leaves no room, and the plain light square is returned.
    if (extent <= 0 || _width <= 0)
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < _width; ++y) {
        const int top = quietZone + moduleEdge(y, _width, extent);
        const int bottom = quietZone + moduleEdge(y + 1, _width, extent);
        for (int x = 0; x < _width; ++x) {
            if (!isDark(x, y))
                continue;
            const int left = quietZone + moduleEdge(x, _width, extent);
            const int right = quietZone + moduleEdge(x + 1, _width, extent);
            painter.fillRect(QRect(left, top, right - left, bottom - top), dark);
        }
    }
    return image;
}
