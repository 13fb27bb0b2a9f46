#pragma once

#include <QString>

// The screen-orientation setting, stored by its value name under "app_orientation_mode".
// Desktop windows ignore it; phones and tablets apply it.
enum class AppOrientationMode { system, portrait, landscape };

// Lower-cases the text; "portrait" and "landscape" give those modes, anything else system.
AppOrientationMode appOrientationModeFromString(const QString& text);
QString appOrientationModeName(AppOrientationMode mode);
