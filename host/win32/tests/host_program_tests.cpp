// The real qd_totp_app.exe started with the stand-in engine in its "data" folder: its exit
// codes, its console and what it says there, a run that serves device calls and is then
// closed, and a run that hands a package to the shell and ends.
#include "test_registry.h"

#include "host_entry_helpers.h"
#include "stand_in_engine_client.h"
#include "system_dpi_setting.h"

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {
enum class Engine { present, absent };
// How the program is started: by the test itself, from a command prompt, or by the console
// probe in a console whose text the run then holds.
enum class Start { direct, commandPrompt, probeConsole };

struct Run
{
    DWORD exitCode = 0xFFFFFFFF;
    std::string log;
    std::string console;
};

std::string readWholeFile(const std::wstring& path)
{
    std::string text;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    CloseHandle(file);
    return text;
}

using Settings = std::vector<std::pair<std::wstring, std::wstring>>;

// Empties and removes a run folder; Wine reuses process ids, so one may be left from an earlier run.
void removeRunFolder(const std::wstring& folder)
{
    for (const std::wstring& directory : {folder + L"\\data", folder}) {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW((directory + L"\\" + found.cFileName).c_str());
            while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(directory.c_str());
    }
}

// What a test adds to a run: files and settings made in the fresh folder before the start,
// and a look at the folder after the end, before it is removed.
struct RunExtras
{
    std::function<Settings(const std::wstring& folder)> prepare;
    std::function<void(const std::wstring& folder)> inspect;
};

// Copies the program into a fresh folder, with the stand-in as its engine when asked, runs it
// with the stand-in settings given and waits for it to end.
Run runProgram(Engine engine, Settings settings, DWORD flags = 0, Start start = Start::direct,
               const RunExtras& extras = {})
{
    static int runs = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder =
        std::wstring(temp) + L"qd-program-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++runs);
    removeRunFolder(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\data").c_str(), nullptr);
    const std::wstring build = StandInEngineClient::buildFolder();
    CopyFileW((build + L"\\qd_totp_app.exe").c_str(), (folder + L"\\qd_totp_app.exe").c_str(), FALSE);
    if (engine == Engine::present)
        CopyFileW((build + L"\\qd_stand_in_engine.dll").c_str(), (folder + L"\\data\\qd_engine.dll").c_str(), FALSE);
    const std::wstring logFile = folder + L"\\stand_in.log";
    if (extras.prepare)
        for (auto& setting : extras.prepare(folder))
            settings.push_back(std::move(setting));
    SetEnvironmentVariableW(L"QD_STAND_IN_LOG", logFile.c_str());
    for (const auto& [name, value] : settings)
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    std::wstring commandLine = L"\"" + folder + L"\\qd_totp_app.exe\" --first \"second one\"";
    if (start == Start::commandPrompt)
        commandLine = L"cmd.exe /c start \"\" /wait " + commandLine;
    const std::wstring consoleFile = folder + L"\\console.txt";
    if (start == Start::probeConsole) {
        // Without a console of its own the probe makes one, and the program attaches to it.
        commandLine = L"\"" + build + L"\\qd_console_probe.exe\" console-run \"" + consoleFile + L"\" \"" + folder
            + L"\\qd_totp_app.exe\"";
        flags |= DETACHED_PROCESS;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    Run run;
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, folder.c_str(), &startup,
                       &process)) {
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_TIMEOUT)
            TerminateProcess(process.hProcess, 99);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    SetEnvironmentVariableW(L"QD_STAND_IN_LOG", nullptr);
    for (const auto& setting : settings)
        SetEnvironmentVariableW(setting.first.c_str(), nullptr);

    run.log = readWholeFile(logFile);
    run.console = readWholeFile(consoleFile);
    if (extras.inspect)
        extras.inspect(folder);
    removeRunFolder(folder);
    return run;
}

bool has(const Run& run, const std::string& line)
{
    return run.log.find(line + "\n") != std::string::npos;
}
} // namespace

QD_TEST(programServesTheChannelAndEndsWithZeroWhenClosed)
{
    const Run run = runProgram(Engine::present, {{L"QD_STAND_IN_SCRIPT", L"calls-and-close"}});
    QD_CHECK_EQ(run.exitCode, DWORD(0));
    QD_CHECK(has(run, "argument --first"));
    QD_CHECK(has(run, "argument second one"));
    QD_CHECK(run.log.find("icu ") != std::string::npos && run.log.find("\\data\\icudtl.dat") != std::string::npos);
    QD_CHECK(run.log.find("reply getDeviceUniqueId result \"") != std::string::npos);
    QD_CHECK(run.log.find("globalHotkeyRegistered:true") != std::string::npos);
    QD_CHECK(has(run, "reply performAutoType result false"));
    QD_CHECK(has(run, "reply installPackage error INVALID_ARGUMENT \"Missing filePath parameter\""));
    QD_CHECK(has(run, "reply noSuchMethod not implemented"));
    QD_CHECK(has(run, "host handler cleared"));
    QD_CHECK(has(run, "engine destroyed"));
    if (run.exitCode != 0 || !has(run, "engine destroyed"))
        TestRegistry::fail(__FILE__, __LINE__, "stand-in log:\n" + run.log);
}

QD_TEST(programHandsAPackageToTheShellAndEndsWithZero)
{
    // The package is a small command file that leaves a mark, so the test sees that the shell
    // opened it; the program ends at once, without an answer and without closing its window.
    bool opened = false;
    RunExtras extras;
    extras.prepare = [](const std::wstring& folder) {
        const std::wstring package = folder + L"\\package.cmd";
        const std::string script = "@echo opened> \"" + WideToUtf8(folder) + "\\opened.txt\"\r\n";
        const HANDLE file = CreateFileW(package.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, script.data(), static_cast<DWORD>(script.size()), &written, nullptr);
        CloseHandle(file);
        return Settings{{L"QD_STAND_IN_PACKAGE", package}};
    };
    extras.inspect = [&opened](const std::wstring& folder) {
        // The shell runs the command file on its own; it may finish after the program.
        for (int i = 0; i < 100 && !opened; ++i) {
            opened = GetFileAttributesW((folder + L"\\opened.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
            if (!opened)
                Sleep(100);
        }
    };
    const Run run =
        runProgram(Engine::present, {{L"QD_STAND_IN_SCRIPT", L"install-package"}}, 0, Start::direct, extras);
    QD_CHECK_EQ(run.exitCode, DWORD(0));
    QD_CHECK(has(run, "reply installPackage error INVALID_ARGUMENT \"filePath names no existing file\""));
    QD_CHECK(run.log.find("reply installPackage none") == std::string::npos);
    QD_CHECK(run.log.find("reply installPackage result") == std::string::npos);
    QD_CHECK(!has(run, "host handler cleared"));
    QD_CHECK(!has(run, "engine destroyed"));
    QD_CHECK(opened);
    if (run.exitCode != 0 || !opened)
        TestRegistry::fail(__FILE__, __LINE__, "stand-in log:\n" + run.log);
}

QD_TEST(programOpensWhereThePlacementSaysAtTheSystemDpi)
{
    // Wine's display-less screen: a 1024 x 768 work area, wider and taller than the window, so
    // at 100 % the window is centred; at 150 % (the system DPI set in the registry as the
    // control panel does) it is 682 x 512 logical pixels, too small, so the origin is
    // 100, 100 logical and the minimum size is 660 x 840.
    const Run normal = runProgram(Engine::present, {{L"QD_STAND_IN_SCRIPT", L"calls-and-close"}});
    QD_CHECK(has(normal, "monitor dpi 96"));
    QD_CHECK(has(normal, "window at 32 44"));
    QD_CHECK(has(normal, "minimum 440 560"));

    Run run;
    {
        const SystemDpiSetting scaled(144);
        QD_CHECK(scaled.applied());
        run = runProgram(Engine::present, {{L"QD_STAND_IN_SCRIPT", L"calls-and-close"}});
    }

    QD_CHECK_EQ(run.exitCode, DWORD(0));
    QD_CHECK(has(run, "monitor dpi 144"));
    QD_CHECK(has(run, "window at 150 150"));
    QD_CHECK(has(run, "minimum 660 840"));
    if (!has(run, "minimum 660 840"))
        TestRegistry::fail(__FILE__, __LINE__, "stand-in log:\n" + run.log);
}

QD_TEST(programWithoutEngineOrViewEndsWithOne)
{
    QD_CHECK_EQ(runProgram(Engine::absent, {}).exitCode, DWORD(1));
    for (const wchar_t* mode : {L"no-engine", L"no-view"}) {
        const Run run = runProgram(Engine::present, {{L"QD_STAND_IN_MODE", mode}});
        QD_CHECK_EQ(run.exitCode, DWORD(1));
        QD_CHECK(!has(run, "host handler set"));
    }
}

QD_TEST(programUsesTheConsoleItWasStartedFrom)
{
    // Started from a command prompt it attaches to its console and makes none of its own;
    // started without one (and without a debugger) it has none.
    const Run attached = runProgram(Engine::present, {{L"QD_STAND_IN_SCRIPT", L"calls-and-close"}}, CREATE_NEW_CONSOLE,
                                    Start::commandPrompt);
    QD_CHECK(attached.log.find(", console yes") != std::string::npos);
    QD_CHECK(!has(attached, "output streams resynced"));
    const Run detached = runProgram(Engine::present, {{L"QD_STAND_IN_SCRIPT", L"calls-and-close"}}, DETACHED_PROCESS);
    QD_CHECK(detached.log.find(", console no") != std::string::npos);
    QD_CHECK(!has(detached, "output streams resynced"));
    QD_CHECK_EQ(detached.exitCode, DWORD(0));
}

QD_TEST(programSaysWhyItRefusesAnEngine)
{
    // The refusal goes to the console the program was started from, naming what is wrong with
    // the engine's table; the engine is never started.
    const Run lacking =
        runProgram(Engine::present, {{L"QD_STAND_IN_MODE", L"no-system-calls"}}, 0, Start::probeConsole);
    QD_CHECK_EQ(lacking.exitCode, DWORD(1));
    QD_CHECK(lacking.console.find("Quendrel cannot start: the engine library qd_engine.dll lacks the calls monitorDpi "
                                  "and resyncOutputStreams.\n")
             != std::string::npos);
    QD_CHECK(lacking.console.find("another version") == std::string::npos);
    QD_CHECK(lacking.log.empty());
    const Run other = runProgram(Engine::present, {{L"QD_STAND_IN_MODE", L"other-version"}}, 0, Start::probeConsole);
    QD_CHECK_EQ(other.exitCode, DWORD(1));
    QD_CHECK(other.console.find("Quendrel cannot start: the engine library qd_engine.dll is of another version (its "
                                "engine calls are of version 2, this program's of version 1).\n")
             != std::string::npos);
    QD_CHECK(other.log.empty());
    const Run absent = runProgram(Engine::absent, {}, 0, Start::probeConsole);
    QD_CHECK(absent.console.find("Quendrel cannot start: the engine library qd_engine.dll could not be loaded from the "
                                 "data folder.\n")
             != std::string::npos);
    if (lacking.console.find("lacks the calls") == std::string::npos)
        TestRegistry::fail(__FILE__, __LINE__, "console:\n" + lacking.console);
}

QD_TEST(programCarriesItsIconVersionAndManifest)
{
    const std::wstring program = StandInEngineClient::buildFolder() + L"\\qd_totp_app.exe";
    const HMODULE image =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    QD_CHECK(image != nullptr);
    if (!image)
        return;
    QD_CHECK(FindResourceW(image, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)) != nullptr); // RT_GROUP_ICON
    QD_CHECK(FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) != nullptr); // RT_MANIFEST
    FreeLibrary(image);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::vector<char> block(size);
    QD_CHECK(size > 0 && GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    QD_CHECK(size > 0 && VerQueryValueW(block.data(), L"\\StringFileInfo\\080404b0\\InternalName", &value, &length)
             && std::wstring(static_cast<const wchar_t*>(value)) == L"qd_totp_app");
}
