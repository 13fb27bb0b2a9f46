/*
 * Copies a catalogue row's glyph and colours into an avatar, leaving its initials unset.
 */
#include "core/utils/brand/brand_info.h"

BrandInfo BrandInfo::fromDef(const BrandDef& def)
{
    BrandInfo info;
    info.icon = def.icon;
    info.color = def.color;
    info.bgColor = def.bgColor;
    info.darkColor = def.darkColor;
    info.darkBgColor = def.darkBgColor;
    return info;
}
