// The application library's engine calls that only Windows answers (Win32EngineCalls), tried
// in the console probe, a process of its own whose console, standard streams and system DPI
// each test chooses.
#include "test_registry.h"

#include "stand_in_engine_client.h"
#include "system_dpi_setting.h"

#include <windows.h>

#include <string>

namespace {
struct ProbeRun
{
    DWORD exitCode = 0xFFFFFFFF;
    std::string result;
};

std::string readAndRemove(const std::wstring& path)
{
    std::string text;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
            text.append(buffer, read);
        CloseHandle(file);
    }
    DeleteFileW(path.c_str());
    return text;
}

std::wstring temporaryFile(const wchar_t* name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"qd-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

// Runs the probe in `mode` without a console; its standard output and error are `output`
// when given. Answers its exit code and what it wrote to its result file.
ProbeRun runProbe(const wchar_t* mode, HANDLE output = nullptr)
{
    const std::wstring resultFile = temporaryFile(L"result.txt");
    std::wstring commandLine =
        L"\"" + StandInEngineClient::buildFolder() + L"\\qd_console_probe.exe\" " + mode + L" \"" + resultFile + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION process{};
    ProbeRun run;
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, output != nullptr, DETACHED_PROCESS, nullptr,
                       nullptr, &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_TIMEOUT)
            TerminateProcess(process.hProcess, 99);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    run.result = readAndRemove(resultFile);
    return run;
}

bool contains(const std::string& text, const std::string& line)
{
    return text.find(line + "\n") != std::string::npos;
}
} // namespace

QD_TEST(engineDpiIsTheMonitorsAsTheSystemScalesIt)
{
    // The system DPI as the control panel sets it in the registry; no monitor is 96.
    const ProbeRun normal = runProbe(L"dpi");
    QD_CHECK_EQ(normal.exitCode, DWORD(0));
    QD_CHECK_EQ(normal.result, std::string("primary 96\nnone 96\n"));
    ProbeRun scaled;
    {
        const SystemDpiSetting setting(120);
        QD_CHECK(setting.applied());
        scaled = runProbe(L"dpi");
    }
    QD_CHECK_EQ(scaled.result, std::string("primary 120\nnone 96\n"));
}

QD_TEST(resyncedStreamsWriteToTheNewConsole)
{
    // The probe starts with standard output and error on a pipe nobody reads any more: its
    // first writes fail, as a program's do before it has a console. What the C and C++
    // streams write after the resync is on the console; nothing from before is.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    QD_CHECK(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    CloseHandle(readEnd);
    const ProbeRun run = runProbe(L"streams", writeEnd);
    CloseHandle(writeEnd);
    QD_CHECK_EQ(run.exitCode, DWORD(0));
    for (const char* line : {"printf after the resync", "fprintf stderr after the resync", "cout after the resync",
                             "cerr after the resync"})
        QD_CHECK(contains(run.result, line));
    QD_CHECK(run.result.find("before") == std::string::npos);
    if (!contains(run.result, "cout after the resync"))
        TestRegistry::fail(__FILE__, __LINE__, "console:\n" + run.result);
}

QD_TEST(resyncWithoutAConsoleKeepsTheStreams)
{
    // Without a console the streams stay where the process was started with them: a file.
    const std::wstring outputFile = temporaryFile(L"output.txt");
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE output = CreateFileW(outputFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inheritable, CREATE_ALWAYS, 0, nullptr);
    QD_CHECK(output != INVALID_HANDLE_VALUE);
    const ProbeRun run = runProbe(L"streams-alone", output);
    CloseHandle(output);
    const std::string written = readAndRemove(outputFile);
    QD_CHECK_EQ(run.exitCode, DWORD(0));
    for (const char* line : {"printf without a console", "fprintf stderr without a console", "cout without a console",
                             "cerr without a console"})
        QD_CHECK(written.find(line) != std::string::npos);
}
