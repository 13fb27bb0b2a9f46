/*
 * Finds an identifier by trying sources in a fixed order and stopping at the first that gives a
 * text: the registry value, then the first word of a file in the roaming folder, then a new GUID.
 * A new one is returned only after it was written to that file, so a later call that gets as far
 * as the file can read the same text back. A registry value that is missing, empty or not
 * convertible leads on to the file, while a folder that cannot be found or created ends the search
 * with none.
 */
#include "win32_device_identifier.h"

#include "win32_text.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstdio>

namespace {
// Closes a handle when the scope ends.
class FileHandle
{
public:
    explicit FileHandle(HANDLE handle) : _handle(handle) {}
    // A copy would close the same handle a second time.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }
    bool valid() const { return _handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return _handle; }
    bool close()
    {
        if (!valid())
            return true;
        const bool closed = CloseHandle(_handle) != 0;
        // Marked closed even when closing failed, so the destructor does not try again.
        _handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE _handle;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The first whitespace-delimited word of the file; empty when it is missing or holds none.
std::string readFirstWord(const std::wstring& path)
{
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return {};
    char buffer[4096];
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr))
        return {};
    // Only the bytes actually read are looked at: "  ab-1\r\n" gives begin 2 and end 6, so "ab-1".
    // With nothing but blanks both stop at the end and the word is empty.
    std::size_t begin = 0;
    while (begin < read && isBlank(buffer[begin]))
        ++begin;
    std::size_t end = begin;
    while (end < read && !isBlank(buffer[end]))
        ++end;
    return std::string(buffer + begin, end - begin);
}

// Writes beside the file and moves the copy over it, so a failed write never leaves half an
// identifier behind to be read at the next start.
bool writeWholeFile(const std::wstring& path, const std::string& content)
{
    const std::wstring temporary = path + L".new";
    FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    if (!file.valid())
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                    written == content.size() && FlushFileBuffers(file.get());
    // Closing comes first in the test so that it happens after a failed write too; the file was
    // opened without sharing and could not be deleted or moved while open.
    if (!file.close() || !ok) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}
} // namespace

Win32DeviceIdentifier::Win32DeviceIdentifier() = default;

Win32DeviceIdentifier::Win32DeviceIdentifier(Sources sources) : _sources(std::move(sources)) {}

std::optional<std::string> Win32DeviceIdentifier::deviceUniqueId()
{
    if (std::optional<std::string> machine = readRegistry(); machine && !machine->empty())
        return machine;

    const std::optional<std::wstring> roaming = roamingFolder();
    if (!roaming)
        return std::nullopt;
    const std::wstring folder = *roaming + L"\\" + folderName;
    // A plain file of that name also counts as already existing here; reading and writing below it
    // then fail and the answer is none.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return std::nullopt;
    const std::wstring path = folder + L"\\" + fileName;
    if (std::string stored = readFirstWord(path); !stored.empty())
        return stored;

    std::optional<std::string> id = newGuidText();
    if (!id || !writeWholeFile(path, *id))
        return std::nullopt;
    return id;
}

std::optional<std::string> Win32DeviceIdentifier::readRegistry() const
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(_sources.root, _sources.subKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t buffer[256] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer;
    const LSTATUS status = RegQueryValueExW(key, _sources.valueName.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // A value that does not fit counts as missing.
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    // The size is in bytes and may include the terminator: 36 characters stored with one give 74
    // bytes, 37 units, and 36 after trimming.
    std::wstring_view text(buffer, size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0')
        text.remove_suffix(1);
    return Win32Text::toUtf8(text);
}

std::optional<std::wstring> Win32DeviceIdentifier::roamingFolder() const
{
    if (!_sources.roamingFolder.empty())
        return _sources.roamingFolder;
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path);
    std::optional<std::wstring> folder;
    if (SUCCEEDED(result) && path && *path)
        folder = std::wstring(path);
    // Freed whether or not the call succeeded; the text was copied above, and null is allowed.
    CoTaskMemFree(path);
    return folder;
}

std::optional<std::string> Win32DeviceIdentifier::newGuidText()
{
    GUID guid;
    if (FAILED(CoCreateGuid(&guid)))
        return std::nullopt;
    char text[40];
    // The fourth group comes from the first two bytes of Data4. 32 digits and 4 hyphens make 36
    // characters, which fit the 40 together with the terminator.
    const int length = std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                                     static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                                     guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                                     guid.Data4[6], guid.Data4[7]);
    if (length != 36)
        return std::nullopt;
    return std::string(text, 36);
}
