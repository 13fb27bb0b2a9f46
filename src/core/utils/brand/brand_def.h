#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

// A glyph of the installed icon font: a service's logo, or a generic symbol where the font
// has no logo for it.
struct BrandIcon
{
    char32_t glyph = 0;
    bool isLogo = false;
};

// One row of the brand catalogue: a known service (or a generic kind of account) with its
// match keywords, glyph and colours. Immutable.
class BrandDef
{
public:
    static const QString categoryPopular;   // "常用品牌"
    static const QString categoryDeveloper; // "技术开发"
    static const QString categoryChina;     // "国内平台"
    static const QString categoryGeneric;   // "通用分类"

    QString key;
    QString name;
    std::optional<QString> nameEn;
    QString category;
    QStringList keywords;
    BrandIcon icon;
    QColor color;
    QColor bgColor;
    std::optional<QColor> darkColor;
    std::optional<QColor> darkBgColor;

    bool isGeneric() const { return category == categoryGeneric; }
    QColor getIconColor(bool isDark) const;
    QColor getBackgroundColor(bool isDark) const;

    // The colour rules shared with BrandInfo.
    static QColor iconColorFor(const QColor& color, const std::optional<QColor>& darkColor, bool isDark);
    static QColor backgroundColorFor(const QColor& color, const QColor& bgColor, const std::optional<QColor>& darkColor,
                                     const std::optional<QColor>& darkBgColor, bool isDark);
    // WCAG relative luminance, 0 (black) to 1 (white).
    static double relativeLuminance(const QColor& color);
    // Below this a colour is too dark to draw on a dark tile.
    static constexpr double darkLuminanceThreshold = 0.15;
};
