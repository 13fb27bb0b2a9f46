#pragma once

#include "core/utils/brand/brand_def.h"
#include "core/utils/brand/brand_info.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// Paints brand glyphs from the installed icon font and the avatar tiles built from them.
// Needs a QGuiApplication; UI thread only.
class BrandIconPainter
{
public:
    // Loads the icon font from its installed path once; false when it cannot be loaded.
    static bool ensureFontLoaded();
    // The loaded font's family; empty when it is missing.
    static QString fontFamily();
    static QFont iconFont(double pixelSize);
    // True when the loaded font has the glyph.
    static bool hasGlyph(char32_t glyph);

    // The glyph centred in `box`, filling about 60 % of its shorter side.
    static void paintIcon(QPainter& painter, const QRectF& box, const BrandIcon& icon, const QColor& color);
    // A rounded tile in the avatar's background with its glyph, or its initials for a monogram.
    static void paintTile(QPainter& painter, const QRectF& box, const BrandInfo& info, bool isDark);
    static QImage renderTile(const BrandInfo& info, int size, bool isDark, double devicePixelRatio = 1.0);
};
