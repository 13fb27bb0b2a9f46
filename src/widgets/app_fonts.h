#pragma once

#include <QFont>

// Fonts for the painted widgets. Sizes are logical pixels; Chinese text needs a CJK family,
// which comes first when the app speaks Chinese so Han characters take the Simplified forms.
class AppFonts
{
public:
    static QFont ui(double pixelSize, QFont::Weight weight = QFont::Normal);
    // A monospaced face with tabular figures, for codes shown digit by digit.
    static QFont mono(double pixelSize, QFont::Weight weight = QFont::Normal);
    static QStringList families();
    // The height of one line of `font` in whichever of its families is tallest (a CJK face's
    // line is taller than a Latin one's): a box this high holds a line of any script, and is
    // the same in every language.
    static int lineHeight(const QFont& font);
};
