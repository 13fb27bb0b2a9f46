/*
 * Each function picks one of two fixed colours by the dark flag alone, so a theme change shows
 * once a caller asks again with the new flag.
 */
#pragma once

#include "widgets/app_colors.h"

#include <QColor>

// Colours of the record list's group heading and letter index, light and dark.
class RecordListColors
{
public:
    static QColor indexLabel(bool dark) { return dark ? QColor(0xB4, 0xBA, 0xC6) : QColor(0x4B, 0x55, 0x63); }
    // The fourth number is the alpha: 56 of 255 is about 22 percent, so the surface beneath shows
    // through.
    static QColor indexLabelAbsent(bool dark) { return dark ? QColor(255, 255, 255, 56) : QColor(0, 0, 0, 56); }
    static QColor indexDragTint(bool dark) { return dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 15); }
    static QColor bubbleAbsentFill(bool dark) { return dark ? QColor(0x23, 0x27, 0x32) : QColor(Qt::white); }
    static QColor bubbleAbsentText(bool dark) { return dark ? QColor(0x8A, 0x91, 0xA0) : QColor(0x9C, 0xA3, 0xAF); }
    static QColor bubbleAbsentBorder(bool dark) { return dark ? QColor(255, 255, 255, 31) : QColor(0xE2, 0xE8, 0xF0); }
    static QColor bubblePresentBorder(bool dark) { return dark ? QColor(255, 255, 255, 46) : QColor(255, 255, 255, 71); }
};
