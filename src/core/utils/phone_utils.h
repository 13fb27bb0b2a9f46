#pragma once

#include <QString>

// Mainland-China mobile numbers as users type them.
class PhoneUtils
{
public:
    // Without separators, and without a "+86", "0086" or "86" prefix when what remains is
    // a mobile number; otherwise the cleaned text.
    static QString normalize(const QString& text);
    static bool isValidMainlandPhone(const QString& text);
    // "138****5678" for a valid number; other texts come back as passed.
    static QString mask(const QString& text);
};
