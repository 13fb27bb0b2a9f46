#pragma once

#include <QCborValue>
#include <QString>

// What the desktop host can do for quick fill, as it answers "getDesktopAutofillCapabilities".
struct DesktopAutofillCapabilities
{
    bool globalHotkeySupported = false;
    bool globalHotkeyRegistered = false;
    bool autoTypeSupported = false;
    bool sensitiveClipboardSupported = false;
    QString hotkeyLabel = QStringLiteral("Ctrl+Shift+L");

    // A flag counts only when its value is the boolean true; the label defaults when it is
    // missing or null.
    static DesktopAutofillCapabilities fromMap(const QCborValue& map);
    // No host answer: nothing supported (macOS keeps its sensitive clipboard).
    static DesktopAutofillCapabilities fallbackForPlatform();
};
