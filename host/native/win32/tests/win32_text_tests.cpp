// The strict UTF-8 / UTF-16 conversions the services use for every text they hand to Windows.
#include "test_registry.h"

#include "win32_text.h"

QD_TEST(conversionsAreStrictBothWays)
{
    const std::string utf8 = "p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::wstring wide = L"p\u00E4ssw\u00F6rd\u20AC\U0001F600";
    QD_CHECK(Win32Text::toWide(utf8) == std::optional<std::wstring>(wide));
    QD_CHECK(Win32Text::toUtf8(wide) == std::optional<std::string>(utf8));
    QD_CHECK(Win32Text::toWide("") == std::optional<std::wstring>(L""));
    QD_CHECK(Win32Text::toUtf8(L"") == std::optional<std::string>(""));
    // In order: a lead byte with nothing after it, a byte UTF-8 never uses, an encoded surrogate
    // (U+D800), and a slash stretched to two bytes.
    for (const char* bad : {"\xC3", "abc\xFF", "\xED\xA0\x80", "\xC0\xAF"})
        QD_CHECK(!Win32Text::toWide(bad));
    // A high surrogate followed by a plain letter instead of its low half has no UTF-8 form.
    const wchar_t loneHigh[] = {L'a', static_cast<wchar_t>(0xD83D), L'b', 0};
    QD_CHECK(!Win32Text::toUtf8(loneHigh));
}
