// A helper of the Windows program's tests, started by them as a process of its own: it tries
// the application library's Windows-only engine calls (Win32EngineCalls) where a test cannot,
// in a process whose console and standard streams the test chose, and writes what it saw to
// the file named by its second argument.
//
//   dpi FILE               "primary N" and "none N": the calls' DPI of the primary monitor and
//                          of no monitor, in a process aware of each monitor's DPI as the
//                          program is.
//   streams FILE           started without a console and with broken standard output and
//                          error: writes, makes a console, writes, resyncs, writes again, then
//                          copies the console's text.
//   streams-alone FILE     started without a console: resyncs, then writes to its standard
//                          streams, which must still be the ones it was started with.
//   console-run FILE PROG  makes a console, runs the program PROG in it, waits for it to end,
//                          copies the console's text and ends with the program's exit code.
#include "app/win32_engine_calls.h"

#include <windows.h>

#include <shellscalingapi.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {
bool writeFile(const char* path, const std::string& text)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// The console's text up to the last row that holds anything: a row filled to its last column
// goes on in the next one (a long line wraps), others end with their trailing blanks taken off.
std::string consoleText()
{
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return "(no console)\n";
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::string text;
    std::string blankRows;
    if (GetConsoleScreenBufferInfo(console, &info)) {
        std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
        for (SHORT y = 0; y < info.dwSize.Y; ++y) {
            DWORD read = 0;
            if (!ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read))
                break;
            std::string line;
            for (DWORD x = 0; x < read; ++x)
                line += row[x] < 0x80 ? static_cast<char>(row[x]) : '?';
            const bool wraps = !line.empty() && line.back() != ' ';
            line.erase(line.find_last_not_of(' ') + 1);
            if (line.empty()) {
                blankRows += "\n";
                continue;
            }
            text += blankRows + line + (wraps ? "" : "\n");
            blankRows.clear();
        }
    }
    CloseHandle(console);
    return text;
}

void writeToEveryStream(const char* when)
{
    std::printf("printf %s\n", when);
    std::fprintf(stderr, "fprintf stderr %s\n", when);
    std::cout << "cout " << when << std::endl;
    std::cerr << "cerr " << when << std::endl;
    std::fflush(stdout);
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const char* result = argv[2];
    if (mode == "dpi") {
        SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
        const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        const std::string text = "primary " + std::to_string(Win32EngineCalls::monitorDpi(primary)) + "\nnone "
            + std::to_string(Win32EngineCalls::monitorDpi(nullptr)) + "\n";
        return writeFile(result, text) ? 0 : 1;
    }
    if (mode == "streams") {
        writeToEveryStream("before the console");
        if (!AllocConsole())
            return 3;
        writeToEveryStream("before the resync");
        Win32EngineCalls::resyncOutputStreams();
        writeToEveryStream("after the resync");
        return writeFile(result, consoleText()) ? 0 : 1;
    }
    if (mode == "streams-alone") {
        Win32EngineCalls::resyncOutputStreams();
        writeToEveryStream("without a console");
        return 0;
    }
    if (mode == "console-run" && argc > 3) {
        if (!AllocConsole())
            return 3;
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        std::string commandLine = std::string("\"") + argv[3] + "\"";
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return 4;
        DWORD code = 4;
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &code);
        else
            TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return writeFile(result, consoleText()) ? static_cast<int>(code) : 5;
    }
    return 2;
}
