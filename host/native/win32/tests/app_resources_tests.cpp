// The version block and manifest that windres compiles into the program.
#include "test_registry.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {
// Reads the version resource of the running test program itself. An empty vector means that there
// is no such resource or that reading it failed.
std::vector<char> ownVersionBlock()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data()))
        block.clear();
    return block;
}

std::wstring stringValue(std::vector<char>& block, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    // The middle part of the path is language and code page in hexadecimal: 0804 is Simplified
    // Chinese and 04b0 is 1200, Unicode, the same pair the translation check below expects.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || !value)
        return L"<missing>";
    return std::wstring(static_cast<const wchar_t*>(value));
}

std::string manifest()
{
    // Type 24 is RT_MANIFEST, and id 1 is where Windows looks for the manifest of an executable.
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    // Resource data has no terminating null, so the length must come from the resource itself.
    return data ? std::string(data, SizeofResource(nullptr, resource)) : std::string();
}
} // namespace

QD_TEST(versionBlockNamesTheProductInSimplifiedChinese)
{
    std::vector<char> block = ownVersionBlock();
    QD_CHECK(!block.empty());
    if (block.empty())
        return;
    struct Translation
    {
        WORD language;
        WORD codePage;
    };
    void* value = nullptr;
    UINT length = 0;
    // A length of 4 means exactly one translation: two 16-bit words, language first.
    QD_CHECK(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && length == 4);
    if (value && length == 4) {
        const auto* translation = static_cast<const Translation*>(value);
        QD_CHECK_EQ(translation->language, WORD(0x0804));
        QD_CHECK_EQ(translation->codePage, WORD(1200));
    }
    QD_CHECK(stringValue(block, L"FileVersion") == L"3.3.0+65");
    QD_CHECK(stringValue(block, L"ProductVersion") == L"3.3.0+65");
    QD_CHECK(stringValue(block, L"CompanyName") == L"Quendrel");
    QD_CHECK(stringValue(block, L"FileDescription") == L"Quendrel");
    QD_CHECK(stringValue(block, L"ProductName") == L"Quendrel");
    QD_CHECK(stringValue(block, L"InternalName") == L"qd_totp_app");

    QD_CHECK(VerQueryValueW(block.data(), L"\\", &value, &length) && length == sizeof(VS_FIXEDFILEINFO));
    if (value) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        QD_CHECK_EQ(fixed->dwFileVersionMS, DWORD(0x00030003));
        QD_CHECK_EQ(fixed->dwFileVersionLS, DWORD(0x00000041));
    }
}

QD_TEST(manifestAsksForWhatTheWindowNeeds)
{
    const std::string text = manifest();
    for (const char* needed :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\"",
          ">PerMonitorV2</dpiAwareness>", ">UTF-8</activeCodePage>", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        // Calling fail directly lets the message name the missing text, and the loop goes on to
        // report the others too.
        if (text.find(needed) == std::string::npos)
            TestRegistry::fail(__FILE__, __LINE__, std::string("manifest lacks ") + needed);
    }
}
