#include "widgets/app_fonts.h"

#include "core/localization/app_locale_state.h"

#include <QFontMetricsF>
#include <QtMath>

QStringList AppFonts::families()
{
    if (AppLocaleState::isZh())
        return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")};
    return {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")};
}

QFont AppFonts::ui(double pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setFamilies(families());
    // Point sizes keep fractional sizes (13.5) that pixel sizes would round; 96 dpi logical.
    font.setPointSizeF(pixelSize * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

QFont AppFonts::mono(double pixelSize, QFont::Weight weight)
{
    QFont font = ui(pixelSize, weight);
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

int AppFonts::lineHeight(const QFont& font)
{
    // A line mixing the faces rises as high as the tallest and falls as low as the deepest.
    const QFontMetricsF own(font);
    double ascent = own.ascent();
    double descent = own.descent();
    for (const QString& family : font.families()) {
        QFont single = font;
        single.setFamilies({family});
        const QFontMetricsF metrics(single);
        ascent = qMax(ascent, metrics.ascent());
        descent = qMax(descent, metrics.descent());
    }
    return qCeil(ascent + descent);
}
