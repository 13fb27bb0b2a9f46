#include "win32_package_installer.h"

#include "win32_text.h"

#include <shellapi.h>

#include <optional>

bool Win32PackageInstaller::isDeviceName(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring name = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
    name = name.substr(0, name.find_first_of(L".:"));
    while (!name.empty() && name.back() == L' ')
        name.pop_back();
    for (wchar_t& c : name) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    for (const wchar_t* reserved : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"}) {
        if (name == reserved)
            return true;
    }
    if (name.size() != 4 || (name.compare(0, 3, L"COM") != 0 && name.compare(0, 3, L"LPT") != 0))
        return false;
    const wchar_t digit = name[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' || digit == L'\u00b3';
}

namespace {
// The full form of `path` when it names an existing file that is neither a folder nor a device:
// the shell would otherwise open a folder window, a web address or a device name with the same
// verb, and nothing would be installed.
std::optional<std::wstring> existingFile(std::string_view path)
{
    const std::optional<std::wstring> wide = Win32Text::toWide(path);
    if (!wide || wide->empty() || wide->find(L'\0') != std::wstring::npos)
        return std::nullopt;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(wide->c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return std::nullopt;
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    // "\\.\" is the device namespace, whatever follows it.
    if (Win32PackageInstaller::isDeviceName(*wide) || Win32PackageInstaller::isDeviceName(full)
        || full.compare(0, 4, L"\\\\.\\") == 0)
        return std::nullopt;
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return std::nullopt;
    return full;
}
} // namespace

Win32PackageInstaller::Win32PackageInstaller() : Win32PackageInstaller(Calls{})
{
}

Win32PackageInstaller::Win32PackageInstaller(Calls calls) : _calls(std::move(calls))
{
}

PackageInstaller::Result Win32PackageInstaller::install(std::string_view path)
{
    const std::optional<std::wstring> file = existingFile(path);
    if (!file)
        return Result::notAFile;
    // The program ends only when the shell started something; otherwise it would vanish
    // with nothing left on screen.
    if (_calls.shellOpen(*file) <= 32)
        return Result::refused;
    _calls.endProcess();
    return Result::handedOver;
}

INT_PTR Win32PackageInstaller::defaultShellOpen(const std::wstring& file)
{
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result);
}

void Win32PackageInstaller::defaultEndProcess()
{
    // Ends at once from inside the engine's channel call: control never goes back into the
    // engine, so nothing is torn down beneath it. The system gives back the hotkey, the window
    // and the memory (secrets included) with the process; the window and engine are not
    // destroyed first, as destroying the engine from within its own call is unsafe.
    ExitProcess(0);
}
