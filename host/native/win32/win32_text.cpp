/*
 * Converts between UTF-8 and UTF-16 in two passes of the system converter: the first measures, the
 * second fills a string of exactly that size. The error flag makes invalid input fail while
 * measuring, which gives nullopt.
 */
#include "win32_text.h"

#include <windows.h>

#include <climits>

std::optional<std::wstring> Win32Text::toWide(std::string_view utf8)
{
    // The converter fails for a length of 0, so empty text is answered here and is not mistaken
    // for invalid input.
    if (utf8.empty())
        return std::wstring();
    if (utf8.size() > INT_MAX)
        return std::nullopt;
    const int length = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (needed <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), needed) != needed)
        return std::nullopt;
    return wide;
}

std::optional<std::string> Win32Text::toUtf8(std::wstring_view wide)
{
    if (wide.empty())
        return std::string();
    if (wide.size() > INT_MAX)
        return std::nullopt;
    const int length = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::nullopt;
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, utf8.data(), needed, nullptr, nullptr) !=
        needed)
        return std::nullopt;
    return utf8;
}
