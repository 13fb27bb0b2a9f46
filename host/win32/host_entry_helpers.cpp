/*
 * Gives the entry sequence its console, its arguments and its text conversions. Arguments come
 * from Windows in UTF-16 and leave through WideToUtf8, while console lines arrive in UTF-8 and go
 * through Utf8ToWide. Both conversions turn a failure into an empty string, so callers get no
 * separate sign of it.
 */
#include "host_entry_helpers.h"

#include "win32_text.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <iostream>

void OpenDebugConsole(const QdEngineApi* engine)
{
    // Fails when the process already has a console; the streams then stay as they are.
    if (!AllocConsole())
        return;
    FILE* stream = nullptr;
    // Without buffering, output shows at once, even if the program stops abruptly.
    if (freopen_s(&stream, "CONOUT$", "w", stdout) == 0)
        setvbuf(stdout, nullptr, _IONBF, 0);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) == 0)
        setvbuf(stderr, nullptr, _IONBF, 0);
    std::ios::sync_with_stdio();
    if (engine)
        engine->resyncOutputStreams();
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    if (!arguments)
        return result;
    for (int i = 1; i < count; ++i)
        result.push_back(WideToUtf8(arguments[i]));
    // The pointers and strings share one block, so a single LocalFree releases them, after the
    // copies are made.
    LocalFree(arguments);
    return result;
}

std::wstring Utf8ToWide(const std::string& utf8)
{
    return Win32Text::toWide(utf8).value_or(std::wstring());
}

std::string WideToUtf8(const std::wstring& wide)
{
    return Win32Text::toUtf8(wide).value_or(std::string());
}

void WriteConsoleLine(const std::string& utf8)
{
    // Fails when the program has no console.
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return;
    const std::wstring line = Utf8ToWide(utf8 + "\n");
    DWORD written = 0;
    if (!WriteConsoleW(console, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        const std::string bytes = utf8 + "\n";
        WriteFile(console, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    CloseHandle(console);
}
