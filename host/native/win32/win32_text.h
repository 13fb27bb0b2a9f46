#pragma once

#include <optional>
#include <string>
#include <string_view>

// Strict conversions between UTF-8 and UTF-16 with the system converter. Invalid input
// gives none instead of a text with pieces missing or replaced.
class Win32Text
{
public:
    static std::optional<std::wstring> toWide(std::string_view utf8);
    static std::optional<std::string> toUtf8(std::wstring_view wide);
};
