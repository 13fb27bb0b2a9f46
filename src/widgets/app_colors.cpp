/*
 * Supplies the widgets' colours from one fixed table that holds a light and a dark value for each
 * role. No theme flag is stored here: the theme is read from the Window colour of the palette at
 * hand, so the two palettes built below also decide which column their widgets get. themePalette
 * picks one of those palettes, or the system's, and then lays the accent-coloured roles on top.
 * The table is built on its first use and only read after that.
 */
#include "widgets/app_colors.h"

#include <QWidget>
#include <array>

namespace {
// A role that looks the same in both themes repeats its value in both members. The header's
// shorthands such as accent() depend on this, as they read the light value without asking for the
// theme.
struct RoleValues
{
    QColor light;
    QColor dark;
};

// Alpha runs from 0 to 255 and is opaque when left out. An alpha of 24 covers about 9% of what
// lies beneath, and 138 about 54%.
QColor rgba(int r, int g, int b, int a = 255)
{
    return QColor(r, g, b, a);
}

// One row per role, in the order of AppColorRole.
const std::array<RoleValues, 67>& table()
{
    // Rows are tied to roles by position alone, so a new role needs its row at the same place here
    // as in the enum; a swapped pair compiles and shows wrong colours. As a function-local static,
    // the array is built on the first call and does not depend on the order in which other files'
    // statics are set up.
    static const std::array<RoleValues, 67> values = {{
        {rgba(0xEE, 0x6C, 0x38), rgba(0xEE, 0x6C, 0x38)},         // Accent
        {rgba(0xD6, 0x5A, 0x29), rgba(0xD6, 0x5A, 0x29)},         // AccentPressed
        {rgba(0xEE, 0x6C, 0x38, 24), rgba(0xEE, 0x6C, 0x38, 36)}, // AccentSoft
        {rgba(0xFF, 0xFF, 0xFF), rgba(0xFF, 0xFF, 0xFF)},         // OnAccent
        {rgba(0xEF, 0x44, 0x44), rgba(0xEF, 0x44, 0x44)},         // Error
        {rgba(0xEF, 0x44, 0x44, 28), rgba(0xEF, 0x44, 0x44, 40)}, // ErrorSoft
        {rgba(0x10, 0xB9, 0x81), rgba(0x10, 0xB9, 0x81)},         // Success
        {rgba(0x10, 0xB9, 0x81, 28), rgba(0x10, 0xB9, 0x81, 40)}, // SuccessSoft
        {rgba(0xF5, 0x9E, 0x0B), rgba(0xF5, 0x9E, 0x0B)},         // Warning
        {rgba(0xF5, 0x9E, 0x0B, 30), rgba(0xF5, 0x9E, 0x0B, 42)}, // WarningSoft
        {rgba(0x3B, 0x82, 0xF6), rgba(0x60, 0xA5, 0xFA)},         // Info
        {rgba(0x3B, 0x82, 0xF6, 26), rgba(0x60, 0xA5, 0xFA, 38)}, // InfoSoft
        {rgba(0, 0, 0, 138), rgba(0, 0, 0, 138)},                 // Scrim
        {rgba(0xFF, 0xFF, 0xFF), rgba(0x11, 0x13, 0x18)},         // Card
        {rgba(128, 128, 128, 50), rgba(128, 128, 128, 70)},       // CardBorder
        {rgba(128, 128, 128, 60), rgba(128, 128, 128, 80)},       // Divider
        {rgba(128, 128, 128, 120), rgba(128, 128, 128, 140)},     // Outline
        {rgba(128, 128, 128, 40), rgba(128, 128, 128, 56)},       // PressedOverlay
        {rgba(0x6B, 0x72, 0x80), rgba(0x9C, 0xA3, 0xAF)},         // MutedText
        {rgba(0xFF, 0x8A, 0x50), rgba(0xFF, 0x8A, 0x50)},         // ToastAction
        {rgba(0xFF, 0xFF, 0xFF), rgba(0x1E, 0x21, 0x28)},         // RecordCard
        {rgba(0xFF, 0xF7, 0xF2), rgba(0x26, 0x1D, 0x1A)},         // RecordCardSelected
        {rgba(0xF0, 0xF2, 0xF5), rgba(0xFF, 0xFF, 0xFF, 20)},     // RecordCardBorder
        {rgba(0xEE, 0x6C, 0x38), rgba(0xEE, 0x6C, 0x38, 204)},    // RecordCardHighlight
        {rgba(0, 0, 0, 8), rgba(0, 0, 0, 64)},                     // RecordCardShadow
        {rgba(0xF8, 0xFA, 0xFC), rgba(0x17, 0x1A, 0x20)},         // RecordRow
        {rgba(0xEC, 0xEF, 0xF3), rgba(0xFF, 0xFF, 0xFF, 18)},     // RecordRowBorder
        {rgba(0x37, 0x41, 0x51), rgba(0xE5, 0xE7, 0xEB)},         // RecordRowText
        {rgba(0x25, 0x63, 0xEB), rgba(0x60, 0xA5, 0xFA)},         // Link
        {rgba(0xFF, 0xFB, 0xF9), rgba(0x1B, 0x1A, 0x22)},         // CodeStrip
        {rgba(0xFD, 0xC5, 0xB0), rgba(0xEE, 0x6C, 0x38, 77)},     // CodeStripBorder
        {rgba(0xEF, 0x44, 0x44), rgba(0xEF, 0x44, 0x44)},         // CountdownUrgent
        {rgba(0xFF, 0x52, 0x52), rgba(0xFF, 0x52, 0x52)},         // PanelUrgent
        {rgba(0xF5, 0x9E, 0x0B), rgba(0xF5, 0x9E, 0x0B)},         // Favorite
        {rgba(0x4B, 0x55, 0x63), rgba(0xFF, 0xFF, 0xFF, 179)},    // MenuNeutral
        {rgba(0xD9, 0x77, 0x06), rgba(0xFB, 0xBF, 0x24)},         // MenuAmber
        {rgba(0xDC, 0x26, 0x26), rgba(0xF8, 0x71, 0x71)},         // MenuRed
        {rgba(0, 0, 0, 31), rgba(0xFF, 0xFF, 0xFF, 61)},          // DragHandle
        {rgba(0xDC, 0xE2, 0xEE), rgba(0xFF, 0xFF, 0xFF, 31)},     // DigitBoxBorder
        {rgba(0xF4, 0xF6, 0xF9), rgba(0x22, 0x26, 0x31)},         // DigitBoxFill
        {rgba(0x10, 0xB9, 0x81, 153), rgba(0x10, 0xB9, 0x81, 153)}, // DigitBoxCopiedBorder
        {rgba(0xEC, 0xFD, 0xF5), rgba(0x10, 0xB9, 0x81, 36)},     // DigitBoxCopiedFill
        {rgba(0x0F, 0x17, 0x2A), rgba(0xFF, 0xFF, 0xFF)},         // DigitText
        {rgba(0x10, 0xB9, 0x81, 204), rgba(0x10, 0xB9, 0x81, 204)}, // DigitDividerCopied
        {rgba(0, 0, 0, 66), rgba(0xFF, 0xFF, 0xFF, 77)},          // FaintGlyph
        {rgba(0xFF, 0xFF, 0xFF), rgba(0xFF, 0xFF, 0xFF)},         // QrTile
        {rgba(0xF8, 0xFA, 0xFC), rgba(0x22, 0x26, 0x31)},         // QrSideCard
        {rgba(0xF7, 0xF9, 0xFC), rgba(0x13, 0x15, 0x1A)},         // ActionCard
        {rgba(0xE2, 0xE8, 0xF0), rgba(0xFF, 0xFF, 0xFF, 26)},     // ActionCardBorder
        {rgba(0x64, 0x74, 0x8B), rgba(0xFF, 0xFF, 0xFF, 138)},    // ActionCardSubtext
        {rgba(0, 0, 0, 15), rgba(0xFF, 0xFF, 0xFF, 20)},          // GuideCardBorder
        {rgba(0x0E, 0xA5, 0xE9), rgba(0x0E, 0xA5, 0xE9)},         // ActionSky
        {rgba(0x8B, 0x5C, 0xF6), rgba(0x8B, 0x5C, 0xF6)},         // ActionViolet
        {rgba(0xFF, 0xF1, 0xEB), rgba(0xEE, 0x6C, 0x38, 41)},     // PaletteHighlight
        {rgba(0, 0, 0), rgba(0, 0, 0)},                           // ScannerPage
        {rgba(0xFF, 0xFF, 0xFF), rgba(0xFF, 0xFF, 0xFF)},         // ScannerText
        {rgba(0xFF, 0xFF, 0xFF, 179), rgba(0xFF, 0xFF, 0xFF, 179)}, // ScannerMutedText
        {rgba(0, 0, 0, 166), rgba(0, 0, 0, 166)},                 // ScannerPanel
        {rgba(0xFF, 0xFF, 0xFF, 38), rgba(0xFF, 0xFF, 0xFF, 38)}, // ScannerPanelBorder
        {rgba(0x64, 0x74, 0x8B), rgba(0x94, 0xA3, 0xB8)},         // StatusOff
        {rgba(0x64, 0x74, 0x8B), rgba(0x64, 0x74, 0x8B)},         // StatusSlate
        {rgba(0x94, 0xA3, 0xB8), rgba(0x94, 0xA3, 0xB8)},         // StatusGrey
        {rgba(0x3B, 0x82, 0xF6), rgba(0x60, 0xA5, 0xFA)},         // TileBlue
        {rgba(0x06, 0xB6, 0xD4), rgba(0x22, 0xD3, 0xEE)},         // TileCyan
        {rgba(0x63, 0x66, 0xF1), rgba(0x81, 0x8C, 0xF8)},         // TileIndigo
        {rgba(0xF9, 0x73, 0x16), rgba(0xFB, 0x92, 0x3C)},         // TileOrange
        {rgba(0x6B, 0x72, 0x80), rgba(0x9C, 0xA3, 0xAF)},         // TileNeutral
    }};
    // This ties the size to the last enumerator and does not count the rows: with too few rows the
    // remaining ones would hold invalid QColors, while too many fail to compile. A role appended
    // after TileNeutral needs this line changed as well as the 67 above.
    static_assert(std::size_t(AppColorRole::TileNeutral) + 1 == 67, "one row per role");
    return values;
}
} // namespace

QColor AppColors::color(AppColorRole role, bool dark)
{
    // The role's number is the row index. at() throws std::out_of_range for a number past the
    // table instead of reading beyond it.
    const RoleValues& values = table().at(std::size_t(role));
    return dark ? values.dark : values.light;
}

// Asks the widget's own palette rather than the application's, so a widget inside a frame with
// another theme gets that frame's colours. Without a widget, a default-constructed palette
// decides.
QColor AppColors::of(const QWidget* widget, AppColorRole role)
{
    return color(role, widget ? widget->palette() : QPalette());
}

// Leaves Highlight and Link alone, since themePalette sets them. The Window colour must stay
// light, because isDark judges by it: here its lightness is (255 + 251) / 2 = 253, well above the
// limit of 128.
QPalette AppColors::lightPalette()
{
    QPalette pal;
    const QColor text(0x1C, 0x1B, 0x1F);
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFB, 0xFF));
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::AlternateBase, QColor(0xF5, 0xEF, 0xEC));
    pal.setColor(QPalette::Button, QColor(0xF5, 0xEF, 0xEC));
    // setColor without a group writes the active, inactive and disabled groups alike, so this loop
    // has to run before the disabled text colours are set below, or it would overwrite them.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        pal.setColor(role, text);
    pal.setColor(QPalette::PlaceholderText, QColor(0x85, 0x73, 0x6C));
    pal.setColor(QPalette::ToolTipBase, QColor(0xF5, 0xEF, 0xEC));
    pal.setColor(QPalette::BrightText, Qt::white);
    pal.setColor(QPalette::Mid, QColor(0xD8, 0xC2, 0xBA));
    pal.setColor(QPalette::Dark, QColor(0xA0, 0x8D, 0x86));
    pal.setColor(QPalette::Light, Qt::white);
    // Disabled text is the normal text colour at alpha 0x61, which is 97 of 255 or about 38%, so
    // it fades towards whatever it is drawn on.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x1C, 0x1B, 0x1F, 0x61));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x1C, 0x1B, 0x1F, 0x61));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x1C, 0x1B, 0x1F, 0x61));
    // White is meant to be read on the accent fill that themePalette sets as Highlight.
    pal.setColor(QPalette::HighlightedText, Qt::white);
    return pal;
}

// Mirrors lightPalette role by role, so a role added to one belongs in the other too. Its Window
// lightness is (26 + 14) / 2 = 20, under the limit of 128, which makes isDark choose the dark
// column of the table.
QPalette AppColors::darkPalette()
{
    QPalette pal;
    const QColor text(0xEC, 0xE0, 0xDB);
    pal.setColor(QPalette::Window, QColor(0x1A, 0x11, 0x0E));
    pal.setColor(QPalette::Base, QColor(0x11, 0x13, 0x18));
    pal.setColor(QPalette::AlternateBase, QColor(0x27, 0x1D, 0x1A));
    pal.setColor(QPalette::Button, QColor(0x32, 0x28, 0x24));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        pal.setColor(role, text);
    pal.setColor(QPalette::PlaceholderText, QColor(0xA0, 0x8D, 0x86));
    pal.setColor(QPalette::ToolTipBase, QColor(0x32, 0x28, 0x24));
    pal.setColor(QPalette::BrightText, Qt::white);
    // Lighter than Window here, while the light theme's Mid is darker than its Window, so the role
    // stands out from the background in both.
    pal.setColor(QPalette::Mid, QColor(0x53, 0x43, 0x3E));
    pal.setColor(QPalette::Dark, QColor(0x0F, 0x0B, 0x0A));
    pal.setColor(QPalette::Light, QColor(0x3D, 0x32, 0x2E));
    // The same 38% alpha as in the light theme, again set after the loop that fills all groups.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xEC, 0xE0, 0xDB, 0x61));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0xEC, 0xE0, 0xDB, 0x61));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xEC, 0xE0, 0xDB, 0x61));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    return pal;
}

QPalette AppColors::themePalette(std::optional<bool> dark, const QPalette& system)
{
    // The outer test asks whether a theme was chosen at all and the inner one which it is, so an
    // optional holding false means light, not "follow the system".
    QPalette pal = dark ? (*dark ? darkPalette() : lightPalette()) : system;
    pal.setColor(QPalette::Highlight, accent());
    // The palette's Link is not AppColorRole::Link, which is a blue. darker(115) divides the
    // brightness by 1.15, so the accent's strongest channel falls from 238 to about 207.
    pal.setColor(QPalette::Link, accent().darker(115));
    return pal;
}
