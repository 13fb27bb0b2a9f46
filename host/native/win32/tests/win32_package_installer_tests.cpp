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

// Real files under device names, made through "\\?\" (which skips the name rules): Wine maps
// none of these to a device and gives them plain attributes, so the name check alone refuses
// them here.
QD_TEST(installerRefusesFilesNamedAfterDevices)
{
    PackageFolder files;
    Recorder recorder;
    Win32PackageInstaller installer = recorder.installer();
    for (const wchar_t* name : {L"COM\u00b9.msi", L"lpt\u00b3", L"CLOCK$", L"clock$.msi", L"LPT0.msi", L"Com0 .msi"}) {
        const std::wstring file = files.folder + L"\\" + name;
        const std::wstring raw = L"\\\\?\\" + file;
        CloseHandle(CreateFileW(raw.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        QD_CHECK(GetFileAttributesW(raw.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (installer.install(utf8(file)) != PackageInstaller::Result::notAFile)
            TestRegistry::fail(__FILE__, __LINE__, "the file \"" + utf8(name) + "\" was opened");
        DeleteFileW(raw.c_str());
    }
    QD_CHECK(recorder.opened.empty());
    QD_CHECK_EQ(recorder.ends, 0);
}

// The name check alone, without the file system: under Wine the device namespace and the
// file attributes refuse the names above too, so only this table shows the check deciding.
QD_TEST(deviceNameCheckReadsTheLastPartOfThePath)
{
    struct Case
    {
        const wchar_t* path;
        bool device;
    };
    const Case cases[] = {
        // Every reserved name, in any case.
        {L"CON", true},
        {L"con", true},
        {L"nUl", true},
        {L"PRN", true},
        {L"Aux", true},
        {L"CONIN$", true},
        {L"conout$", true},
        {L"Clock$", true},
        {L"COM1", true},
        {L"com9", true},
        {L"LPT0", true},
        {L"lpt5", true},
        {L"COM\u00b9", true},
        {L"lpt\u00b2", true},
        {L"LPT\u00b3", true},
        // With an extension or a stream, and with trailing spaces before either.
        {L"CON.msi", true},
        {L"nul.tar.gz", true},
        {L"CON:", true},
        {L"com1:stream", true},
        {L"con ", true},
        {L"COM1   ", true},
        {L"aux  .msi", true},
        // Inside a folder, either separator, the device namespace included.
        {L"C:\\Users\\me\\Downloads\\CON", true},
        {L"C:\\temp\\aux.msi", true},
        {L"D:/setup/Prn.exe", true},
        {L"..\\lpt1 .txt", true},
        {L"\\\\.\\CON", true},
        {L"\\\\?\\C:\\temp\\NUL", true},
        // Names that only begin or end like one, and devices as folders, are files.
        {L"CONSOLE.msi", false},
        {L"C:\\temp\\CONSOLE.msi", false},
        {L"NULL", false},
        {L"AUXILIARY.exe", false},
        {L"xcon.msi", false},
        {L"con_setup.msi", false},
        {L"COM10", false},
        {L"LPT", false},
        {L"COM", false},
        {L"COMA", false},
        {L"COM\u2074", false},
        {L"C:\\CON\\setup.msi", false},
        {L"C:\\temp\\", false},
        {L"setup.msi", false},
        {L"", false},
    };
    for (const Case& row : cases) {
        if (Win32PackageInstaller::isDeviceName(row.path) != row.device)
            TestRegistry::fail(__FILE__, __LINE__,
                               "isDeviceName(\"" + utf8(row.path) + "\") should be " + (row.device ? "true" : "false"));
    }
}
