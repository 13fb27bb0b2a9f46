#pragma once

#include <QColor>
#include <QPalette>
#include <optional>

class QWidget;

// The meaning of a colour, not its value: screens ask for a role and get the value of the
// theme they are shown in, so one look follows the theme switch.
enum class AppColorRole {
    Accent,        // brand colour: primary buttons, links, header icons
    AccentPressed, // a primary button while pressed
    AccentSoft,    // tinted background of accent notes and link strips
    OnAccent,      // text and icons on the accent, error and success fills
    Error,
    ErrorSoft,     // background of an error message
    Success,
    SuccessSoft,
    Warning,
    WarningSoft,
    Info,
    InfoSoft,
    Scrim,         // over the page below a dialog
    Card,          // fill of dialogs and cards
    CardBorder,    // faint outline of a card
    Divider,       // hairlines between sections
    Outline,       // borders of outlined buttons and framed boxes
    PressedOverlay, // laid over a plain button while pressed
    MutedText,     // secondary lines: versions, hints
    ToastAction,   // the action label on the dark toast

    // Record views: cards, rows, code strips, digit boxes, menus and action cards.
    RecordCard,          // fill of a record card, the detail panel and the record menu
    RecordCardSelected,  // fill of the card selected in the two-pane list
    RecordCardBorder,    // outline of a card that is not selected
    RecordCardHighlight, // outline of a selected or expanded card
    RecordCardShadow,
    RecordRow,           // fill of one value row inside a record view
    RecordRowBorder,
    RecordRowText,       // a website that does not open
    Link,                // a website that opens
    CodeStrip,           // fill of the live code strip
    CodeStripBorder,
    CountdownUrgent,     // countdown of the fullscreen code at 5 s or fewer
    PanelUrgent,         // ring and number of the panel's countdown at 5 s or fewer
    Favorite,            // the star of a pinned record
    MenuNeutral,         // glyphs of edit, fullscreen and QR in the record menu
    MenuAmber,           // pin and archive
    MenuRed,             // delete
    DragHandle,          // the bar at the top of a bottom sheet
    DigitBoxBorder,
    DigitBoxFill,
    DigitBoxCopiedBorder,
    DigitBoxCopiedFill,
    DigitText,
    DigitDividerCopied,
    FaintGlyph,          // chevrons and dividers drawn faintly
    QrTile,              // the white behind a QR code
    QrSideCard,
    ActionCard,          // fill of a quick action card
    ActionCardBorder,
    ActionCardSubtext,
    GuideCardBorder,     // outline of an empty-guide card that is not highlighted
    ActionSky,           // the scan action
    ActionViolet,        // import actions
    PaletteHighlight,    // the highlighted row of the quick-fill palette
    // The QR scanner page: dark in both themes, as a camera view is.
    ScannerPage,         // background behind the preview and the permission view
    ScannerText,         // titles and icons on it
    ScannerMutedText,    // body text and idle icons on it
    ScannerPanel,        // hint boxes and button columns laid over the preview
    ScannerPanelBorder,
    // Status and tile colours of the settings and account screens (green, amber, red and the
    // accent are Success, Warning, Error and Accent).
    StatusOff,           // slate: revoked, expired, off
    StatusSlate,         // the same slate in both themes: a service that is off
    StatusGrey,          // the same light grey in both themes: a revoked agent
    TileBlue,
    TileCyan,
    TileIndigo,
    TileOrange,
    TileNeutral,         // the square of a de-emphasised entry
};

// The colours shared by the widgets, each role with a light and a dark value, and the two
// palettes of the app's themes. When to use: every colour a screen or control draws comes
// from here; a screen never writes a colour value of its own.
class AppColors
{
public:
    AppColors() = delete;

    // The value of `role` in the light or the dark theme.
    static QColor color(AppColorRole role, bool dark);
    // The value for the theme of `palette` (or of the widget's palette).
    static QColor color(AppColorRole role, const QPalette& palette) { return color(role, isDark(palette)); }
    static QColor of(const QWidget* widget, AppColorRole role);

    // Shorthands for the roles whose value is the same in both themes.
    static QColor accent() { return color(AppColorRole::Accent, false); }
    static QColor success() { return color(AppColorRole::Success, false); }
    static QColor error() { return color(AppColorRole::Error, false); }
    static QColor warning() { return color(AppColorRole::Warning, false); }
    static QColor toastAction() { return color(AppColorRole::ToastAction, false); }

    // A dark theme is one whose window colour is dark.
    static bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

    // The app's two colour schemes, seeded from the brand accent.
    static QPalette lightPalette();
    static QPalette darkPalette();
    // The palette of a frame: dark, light, or `system` (none: follow the system), with the
    // brand accent as the selection and link colour in every case.
    static QPalette themePalette(std::optional<bool> dark, const QPalette& system);
};
