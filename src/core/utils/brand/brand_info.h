#pragma once

#include "core/utils/brand/brand_def.h"

#include <QColor>
#include <QString>
#include <optional>

// The avatar of one record: a catalogue row's glyph and colours, or a monogram (initials on
// a palette colour, with the shield glyph as its icon). Immutable.
class BrandInfo
{
public:
    BrandIcon icon;
    QColor color;
    QColor bgColor;
    std::optional<QColor> darkColor;
    std::optional<QColor> darkBgColor;
    // Set for the monogram only; the tile draws these instead of the icon.
    std::optional<QString> initials;

    static BrandInfo fromDef(const BrandDef& def);

    QColor getIconColor(bool isDark) const { return BrandDef::iconColorFor(color, darkColor, isDark); }
    QColor getBackgroundColor(bool isDark) const
    {
        return BrandDef::backgroundColorFor(color, bgColor, darkColor, darkBgColor, isDark);
    }
};
