/*
 * Takes the program from its start to its exit code: load the engine, find a console, open the
 * window, pump messages. The engine is loaded before the console is chosen because
 * OpenDebugConsole uses its table, yet a failed load is reported only afterwards, when there may
 * be a console to write to. `engine` is declared before the window, so the library outlives it on
 * each return.
 */
#include "host_program.h"

#include "engine_host_window.h"
#include "engine_library.h"
#include "host_entry_helpers.h"
#include "win32_window_placement.h"

#include <windows.h>

#include <objbase.h>

#include <memory>

namespace {
// The folder of the program's own file, without the trailing separator.
std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return L".";
        // A result equal to the buffer's size means the path was cut off, so the buffer doubles,
        // from 260 to 520 characters and on, until the path fits.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? L"." : path.substr(0, separator);
}
} // namespace

int RunHostProgram()
{
    const std::wstring dataFolder = ProgramFolder() + L"\\data";
    EngineLibrary engine;
    const bool engineLoaded = engine.load(dataFolder + L"\\" + Utf8ToWide(QD_ENGINE_LIBRARY_FILE));

    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        OpenDebugConsole(engine.api());

    if (!engineLoaded) {
        WriteConsoleLine("Quendrel cannot start: " + engine.error() + ".");
        return 1;
    }

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const EngineProject project = EngineProject::inDataFolder(WideToUtf8(dataFolder), CommandLineArgumentsUtf8());
    auto window = std::make_unique<EngineHostWindow>(engine.api(), project);

    const POINT origin = Win32WindowPlacement::initialOrigin(Win32WindowPlacement::primaryWorkArea(),
                                                             Win32WindowPlacement::primaryMonitorDpi());
    if (!window->CreateWindowAt(L"Quendrel", {origin.x, origin.y},
                                {Win32WindowPlacement::width, Win32WindowPlacement::height})) {
        window.reset();
        WriteConsoleLine("Quendrel cannot start: the engine gave no engine or no view.");
        CoUninitialize();
        return 1;
    }
    window->ShowNormal();
    // Closing the window has to post WM_QUIT, or the loop below would wait on without a window.
    window->SetQuitOnDestroy(true);

    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.reset();
    return 0;
}
