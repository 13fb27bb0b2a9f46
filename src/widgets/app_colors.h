#pragma once

#include <QColor>
#include <QPalette>

// The brand colours shared by the widgets. Each screen picks the light or dark variant from
// its palette's brightness.
class AppColors
{
public:
    static QColor accent() { return QColor(0xEE, 0x6C, 0x38); }
    static QColor success() { return QColor(0x10, 0xB9, 0x81); }
    static QColor error() { return QColor(0xEF, 0x44, 0x44); }
    static QColor warning() { return QColor(0xF5, 0x9E, 0x0B); }
    // The toast's action label.
    static QColor toastAction() { return QColor(0xFF, 0x8A, 0x50); }

    // A dark theme is one whose window colour is dark.
    static bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }
};
