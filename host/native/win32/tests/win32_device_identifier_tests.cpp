// The device identifier: the registry first, then the file under the roaming folder.
#include "test_registry.h"

#include "win32_device_identifier.h"

#include <windows.h>

#include <regex>
#include <string>

namespace {
// The registry tests write below this key of the current user, which needs no administrator rights
// and leaves the machine's real identifier alone.
const wchar_t* const kTestKey = L"Software\\QuendrelTotpTests";

// A fresh folder under the temporary folder, removed with its files at the end.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // The process id keeps two runs apart, and the counter keeps folders of the same run
        // apart; one test below holds two at a time.
        _path = std::wstring(base) + L"qd-win32-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter());
        CreateDirectoryW(_path.c_str(), nullptr);
    }
    ~TemporaryFolder() { removeTree(_path); }
    const std::wstring& path() const { return _path; }

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }
    // Works from the inside out, because RemoveDirectoryW removes only an empty folder.
    static void removeTree(const std::wstring& folder)
    {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                // Every listing contains the folder itself and its parent. Following them would
                // recurse without end and delete files outside the test folder.
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring child = folder + L"\\" + name;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(child);
                else
                    DeleteFileW(child.c_str());
            } while (FindNextFileW(find, &entry));
            // The search handle is closed first, since an open one can keep the folder from being
            // removed.
            FindClose(find);
        }
        RemoveDirectoryW(folder.c_str());
    }
    std::wstring _path;
};

void writeFile(const std::wstring& path, const std::string& content)
{
    // CREATE_ALWAYS empties an existing file, so a shorter text leaves nothing of the older one
    // behind.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
}

std::string readFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A marker instead of an empty text, so that a missing file and an empty one give different
    // results.
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[1024];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

// Points the registry lookup at a subkey that the tests never create, so the identifier has to
// come from the file below the given folder.
Win32DeviceIdentifier::Sources noMachineGuid(const std::wstring& roaming)
{
    Win32DeviceIdentifier::Sources sources;
    sources.root = HKEY_CURRENT_USER;
    sources.subKey = std::wstring(kTestKey) + L"\\Absent";
    sources.roamingFolder = roaming;
    return sources;
}

void setRegistryText(const std::wstring& subKey, const std::wstring& value)
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key,
                    nullptr);
    // The size is in bytes and includes the terminating null: 36 characters take 37 times 2, or 74
    // bytes.
    RegSetValueExW(key, L"MachineGuid", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}
} // namespace

QD_TEST(machineGuidComesFirstAndWritesNothing)
{
    TemporaryFolder roaming;
    const std::wstring subKey = std::wstring(kTestKey) + L"\\Present";
    setRegistryText(subKey, L"4c4c4544-0000-1000-8000-000000000001");
    Win32DeviceIdentifier::Sources sources = noMachineGuid(roaming.path());
    sources.subKey = subKey;
    QD_CHECK_EQ(Win32DeviceIdentifier(sources).deviceUniqueId().value_or("<none>"),
                std::string("4c4c4544-0000-1000-8000-000000000001"));
    // Even the subfolder must be absent: when the registry has the answer, the file side is not
    // touched.
    QD_CHECK(GetFileAttributesW((roaming.path() + L"\\quendrel-totp").c_str()) == INVALID_FILE_ATTRIBUTES);

    // An empty value falls through to the file.
    setRegistryText(subKey, L"");
    const std::string fromFile = Win32DeviceIdentifier(sources).deviceUniqueId().value_or("<none>");
    QD_CHECK(fromFile != "<none>" && !fromFile.empty());
    // The file holds the identifier alone, with no line break or other addition.
    QD_CHECK_EQ(readFile(roaming.path() + L"\\quendrel-totp\\device_id"), fromFile);
    // Removes the whole test key, so the next run starts without the values set here.
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
}

QD_TEST(theSystemsOwnMachineGuidIsRead)
{
    // Built without sources, it uses its defaults. The value differs between machines, so the test
    // asks only that it is not empty and is the same for a second object.
    const std::string id = Win32DeviceIdentifier().deviceUniqueId().value_or("");
    QD_CHECK(!id.empty());
    QD_CHECK_EQ(Win32DeviceIdentifier().deviceUniqueId().value_or(""), id);
}

QD_TEST(aStoredIdIsItsFirstWordAndTheFileIsLeftAlone)
{
    TemporaryFolder roaming;
    const std::wstring folder = roaming.path() + L"\\quendrel-totp";
    CreateDirectoryW(folder.c_str(), nullptr);
    // Leading blanks are skipped and the word ends at a space, a tab or the end of the file, so
    // all three contents give "abc".
    for (const std::string& content : {std::string("abc def"), std::string("  \r\nabc\tdef\n"), std::string("abc")}) {
        writeFile(folder + L"\\device_id", content);
        QD_CHECK_EQ(Win32DeviceIdentifier(noMachineGuid(roaming.path())).deviceUniqueId().value_or("<none>"),
                    std::string("abc"));
        // Reading must not tidy the file: the surplus blanks and words stay byte for byte.
        QD_CHECK_EQ(readFile(folder + L"\\device_id"), content);
    }
}

QD_TEST(aNewIdIsWrittenOnceAndComesBackAfterARestart)
{
    TemporaryFolder roaming;
    std::string first;
    {
        // The inner scope destroys this object before the next one asks, so the second answer
        // cannot come from its memory.
        Win32DeviceIdentifier identifier(noMachineGuid(roaming.path()));
        first = identifier.deviceUniqueId().value_or("<none>");
    }
    QD_CHECK(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    QD_CHECK_EQ(readFile(roaming.path() + L"\\quendrel-totp\\device_id"), first);
    // A new process, a new object: the same identifier.
    QD_CHECK_EQ(Win32DeviceIdentifier(noMachineGuid(roaming.path())).deviceUniqueId().value_or("<none>"), first);
    // A blank file counts as no identifier and is replaced.
    writeFile(roaming.path() + L"\\quendrel-totp\\device_id", " \n");
    const std::string replaced = Win32DeviceIdentifier(noMachineGuid(roaming.path())).deviceUniqueId().value_or("");
    // The 36 characters are 32 hexadecimal digits and 4 hyphens. Comparing with the first
    // identifier shows that a new one was made.
    QD_CHECK(replaced.size() == 36 && replaced != first);
    // Nothing named device_id.new may remain beside the finished file.
    QD_CHECK(GetFileAttributesW((roaming.path() + L"\\quendrel-totp\\device_id.new").c_str()) == INVALID_FILE_ATTRIBUTES);
}

QD_TEST(anIdThatCannotBeKeptIsNoAnswer)
{
    TemporaryFolder roaming;
    // A plain file where the folder should be: nothing can be written below it.
    writeFile(roaming.path() + L"\\quendrel-totp", "x");
    // An identifier that was not stored could not come back at the next start, so the expected
    // answer is none and not a fresh value.
    QD_CHECK(!Win32DeviceIdentifier(noMachineGuid(roaming.path())).deviceUniqueId().has_value());
    // A roaming folder that does not exist.
    QD_CHECK(!Win32DeviceIdentifier(noMachineGuid(roaming.path() + L"\\no\\such")).deviceUniqueId().has_value());
    // A device_id that is a folder: unreadable and unwritable.
    TemporaryFolder other;
    CreateDirectoryW((other.path() + L"\\quendrel-totp").c_str(), nullptr);
    // A folder takes the file's own name, so the parent exists and only the last step, opening
    // device_id itself, is blocked.
    CreateDirectoryW((other.path() + L"\\quendrel-totp\\device_id").c_str(), nullptr);
    QD_CHECK(!Win32DeviceIdentifier(noMachineGuid(other.path())).deviceUniqueId().has_value());
}

QD_TEST(guidTextHasTheFixedForm)
{
    // A failure becomes an empty text, which does not match the form below, so it fails the check
    // without a separate test.
    const std::string a = Win32DeviceIdentifier::newGuidText().value_or("");
    const std::string b = Win32DeviceIdentifier::newGuidText().value_or("");
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    QD_CHECK(std::regex_match(a, form) && std::regex_match(b, form) && a != b);
}
