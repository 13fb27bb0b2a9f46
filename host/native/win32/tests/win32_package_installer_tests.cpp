// The package installer with its shell and process-end calls recorded: only an existing file
// is opened, and the process ends only when the shell started something.
#include "test_registry.h"

#include "win32_package_installer.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace {
struct Recorder
{
    INT_PTR shellAnswer = 42;
    std::vector<std::wstring> opened;
    int ends = 0;

    Win32PackageInstaller installer()
    {
        Win32PackageInstaller::Calls calls;
        calls.shellOpen = [this](const std::wstring& file) {
            opened.push_back(file);
            return shellAnswer;
        };
        calls.endProcess = [this] { ++ends; };
        return Win32PackageInstaller(std::move(calls));
    }
};

std::string utf8(const std::wstring& wide)
{
    std::string text(
        static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr) - 1),
        '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), static_cast<int>(text.size() + 1), nullptr, nullptr);
    return text;
}

// A fresh folder in the temporary folder holding one package file with a non-ASCII name.
struct PackageFolder
{
    std::wstring folder;
    std::wstring package;

    PackageFolder()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"qd-package-" + std::to_wstring(GetCurrentProcessId());
        package = folder + L"\\setup \u00e9.msi";
        CreateDirectoryW(folder.c_str(), nullptr);
        const HANDLE file = CreateFileW(package.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(file);
    }
    ~PackageFolder()
    {
        DeleteFileW(package.c_str());
        RemoveDirectoryW(folder.c_str());
    }
};
} // namespace

QD_TEST(installerOpensAnExistingFileAndEndsTheProcess)
{
    PackageFolder files;
    Recorder recorder;
    Win32PackageInstaller installer = recorder.installer();
    QD_CHECK(installer.install(utf8(files.package)) == PackageInstaller::Result::handedOver);
    QD_CHECK(recorder.opened == std::vector<std::wstring>{files.package});
    QD_CHECK_EQ(recorder.ends, 1);

    // The shell is handed the full path, as the check read it.
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(files.folder.c_str());
    QD_CHECK(installer.install(utf8(L"setup \u00e9.msi")) == PackageInstaller::Result::handedOver);
    SetCurrentDirectoryW(previous);
    QD_CHECK(recorder.opened.size() == 2 && recorder.opened.back() == files.package);
}

QD_TEST(installerOpensNothingButAnExistingFile)
{
    PackageFolder files;
    Recorder recorder;
    Win32PackageInstaller installer = recorder.installer();
    for (const std::string& path :
         {utf8(files.folder), utf8(files.folder + L"\\missing.msi"), std::string("ms-settings:"),
          std::string("https://example.com/setup.exe"), std::string("C:\\\xff.msi"), std::string("a\0b", 3)})
        QD_CHECK(installer.install(path) == PackageInstaller::Result::notAFile);
    QD_CHECK(recorder.opened.empty());
    QD_CHECK_EQ(recorder.ends, 0);
}

QD_TEST(installerKeepsTheProcessWhenTheShellFails)
{
    PackageFolder files;
    Recorder recorder;
    recorder.shellAnswer = SE_ERR_NOASSOC;
    Win32PackageInstaller installer = recorder.installer();
    QD_CHECK(installer.install(utf8(files.package)) == PackageInstaller::Result::refused);
    QD_CHECK_EQ(recorder.opened.size(), std::size_t(1));
    QD_CHECK_EQ(recorder.ends, 0);
}

// The names Windows keeps for devices are no package, in any case, with an extension, a
// trailing space or in a folder: the shell would open the console or a port. Wine gives
// "\\.\CON" the attributes of a plain file, so the name itself must tell.
QD_TEST(installerRefusesDeviceNames)
{
    PackageFolder files;
    Recorder recorder;
    Win32PackageInstaller installer = recorder.installer();
    for (const std::string& path :
         {std::string("CON"), std::string("con"), std::string("NUL"), std::string("COM1"), std::string("AUX"),
          std::string("PRN"), std::string("LPT1"), std::string("COM9"), std::string("CONIN$"), std::string("CONOUT$"),
          std::string("CON.msi"), std::string("con "), std::string("nul.tar.gz"), std::string("\\\\.\\CON"),
          utf8(files.folder + L"\\CON"), utf8(files.folder + L"\\aux.msi"), utf8(L"COM\u00b9"), utf8(L"lpt\u00b3")})
        QD_CHECK(installer.install(path) == PackageInstaller::Result::notAFile);
    QD_CHECK(recorder.opened.empty());
    // A name that only begins like one is a file like any other.
    const std::wstring console = files.folder + L"\\CONSOLE.msi";
    CloseHandle(CreateFileW(console.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    QD_CHECK(installer.install(utf8(console)) == PackageInstaller::Result::handedOver);
    DeleteFileW(console.c_str());
    QD_CHECK(recorder.opened == std::vector<std::wstring>{console});
}
