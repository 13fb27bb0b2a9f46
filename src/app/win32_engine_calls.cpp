#include "app/win32_engine_calls.h"

#include <windows.h>

#include <shellscalingapi.h>

#include <cstdio>
#include <iostream>

namespace {
constexpr unsigned defaultDpi = 96;

void reopenOnConsole(FILE* stream)
{
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) == 0)
        setvbuf(stream, nullptr, _IONBF, 0);
}
} // namespace

unsigned Win32EngineCalls::monitorDpi(void* monitor)
{
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (!monitor || FAILED(GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &dpiX, &dpiY))
        || dpiX == 0)
        return defaultDpi;
    return dpiX;
}

bool Win32EngineCalls::hasConsole()
{
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(console);
    return true;
}

void Win32EngineCalls::resyncOutputStreams()
{
    // Reopened without a console, the streams would lose where they write now.
    if (!hasConsole())
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    reopenOnConsole(stdout);
    reopenOnConsole(stderr);
    // A write while there was nowhere to write left the C++ streams failed, and a failed
    // stream stays silent until its state is cleared.
    for (std::ostream* stream : {&std::cout, &std::cerr, &std::clog})
        stream->clear();
    for (std::wostream* stream : {&std::wcout, &std::wcerr, &std::wclog})
        stream->clear();
}
