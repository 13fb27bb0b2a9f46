#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <optional>
#include <vector>

// The modules of one QR code: error correction L, the smallest version that holds the text,
// the whole text in 8-bit mode as UTF-8 (kept exactly: no case folding, which would change a
// label or a secret). The text may hold a secret: never log it.
class QrCodeMatrix
{
public:
    // None for an empty text or one that no version holds.
    static std::optional<QrCodeMatrix> encode(const QString& text);

    int version() const { return _version; }
    // Modules per side.
    int width() const { return _width; }
    bool isDark(int x, int y) const { return _modules[std::size_t(y) * std::size_t(_width) + std::size_t(x)]; }

    // Where module `index` starts along a side of `extent` pixels (quiet zone excluded): edges
    // are rounded to whole pixels so neighbouring modules meet without a gap or an overlap.
    static int moduleEdge(int index, int modules, int extent);
    // The code on `light` with square modules in `dark`, `quietZone` pixels of margin on
    // every side, `size` pixels square in all.
    QImage render(int size, int quietZone, const QColor& dark, const QColor& light) const;

private:
    QrCodeMatrix(int version, int width, std::vector<bool> modules)
        : _version(version), _width(width), _modules(std::move(modules))
    {
    }

    int _version = 0;
    int _width = 0;
    std::vector<bool> _modules;
};
