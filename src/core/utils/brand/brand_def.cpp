/*
 * Chooses icon and tile colours for light and dark themes. A light theme uses the catalogue
 * colours as they are; a dark theme prefers the explicit dark colours and otherwise decides by the
 * luminance of the brand colour. The member getters pass their own fields to the static rules.
 */
#include "core/utils/brand/brand_def.h"

#include <cmath>

const QString BrandDef::categoryPopular = QStringLiteral("常用品牌");
const QString BrandDef::categoryDeveloper = QStringLiteral("技术开发");
const QString BrandDef::categoryChina = QStringLiteral("国内平台");
const QString BrandDef::categoryGeneric = QStringLiteral("通用分类");

namespace {

double linearize(int channel)
{
    const double c = channel / 255.0;
    // Undoes the sRGB gamma curve, since luminance weights apply to linear light.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor withAlpha(QColor color, double alpha)
{
    // An alpha of 0.95 gives 242.25, stored as 242.
    color.setAlpha(static_cast<int>(std::lround(alpha * 255.0)));
    return color;
}

} // namespace

double BrandDef::relativeLuminance(const QColor& color)
{
    return 0.2126 * linearize(color.red()) + 0.7152 * linearize(color.green()) + 0.0722 * linearize(color.blue());
}

QColor BrandDef::iconColorFor(const QColor& color, const std::optional<QColor>& darkColor, bool isDark)
{
    if (!isDark)
        return color;
    if (darkColor)
        return *darkColor;
    // 0xFF0A66C2 has a luminance of about 0.13 and turns white; 0xFF4285F4, at about 0.24, keeps
    // its hue.
    if (relativeLuminance(color) < darkLuminanceThreshold)
        return QColor(0xFF, 0xFF, 0xFF);
    return withAlpha(color, 0.95);
}

QColor BrandDef::backgroundColorFor(const QColor& color, const QColor& bgColor, const std::optional<QColor>& darkColor,
                                    const std::optional<QColor>& darkBgColor, bool isDark)
{
    if (!isDark)
        return bgColor;
    if (darkBgColor)
        return *darkBgColor;
    if (darkColor)
        return withAlpha(*darkColor, 0.15);
    if (relativeLuminance(color) >= darkLuminanceThreshold)
        return withAlpha(color, 0.2);
    // A faint white tile matches the white icon chosen for such dark colours.
    return withAlpha(QColor(0xFF, 0xFF, 0xFF), 0.12);
}

QColor BrandDef::getIconColor(bool isDark) const
{
    return iconColorFor(color, darkColor, isDark);
}

QColor BrandDef::getBackgroundColor(bool isDark) const
{
    return backgroundColorFor(color, bgColor, darkColor, darkBgColor, isDark);
}
