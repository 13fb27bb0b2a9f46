/*
 * Pairs plug-in names with closures that load their libraries, and runs those closures with the
 * registrars the engine gives. Building the list touches no file: a library is looked for only
 * when its closure runs. A library or export that is not found ends that closure quietly, and the
 * next plug-in follows.
 */
#include "plug_in_registration.h"

#include "host_entry_helpers.h"

#include <windows.h>

namespace {
using RegisterFn = void (*)(QdPluginRegistrar*);

// The plug-in's library beside the program; it stays loaded for the life of the process, as
// the engine keeps what it registered.
std::function<void(QdPluginRegistrar*)> RegistrationOf(const std::string& name)
{
    // `name` is captured by value because the closure outlives this call.
    return [name](QdPluginRegistrar* registrar) {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        // A length of MAX_PATH means the path was cut off.
        if (length == 0 || length >= MAX_PATH)
            return;
        std::wstring file(path, length);
        // The + 1 keeps the separator: C:\qd\app.exe becomes C:\qd\SharePlugin.dll.
        file = file.substr(0, file.find_last_of(L"\\/") + 1) + Utf8ToWide(name + ".dll");
        if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
            return;
        // With the altered search path, the DLLs a plug-in depends on are looked for in its own
        // folder first.
        HMODULE library = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!library)
            return;
        const std::string symbol = name + "RegisterWithRegistrar";
        auto registerFn =
            reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(library, symbol.c_str())));
        if (registerFn && registrar)
            registerFn(registrar);
    };
}
} // namespace

std::vector<PlugInLibrary> ProgramPlugInLibraries()
{
    return {
        {"UserVerificationPlugin", RegistrationOf("UserVerificationPlugin")},
        {"KeyValueStorePlugin", RegistrationOf("KeyValueStorePlugin")},
        {"CrashReportPlugin", {}},
        {"UrlOpenerPlugin", RegistrationOf("UrlOpenerPlugin")},
        {"SharePlugin", RegistrationOf("SharePlugin")},
    };
}

void RegisterPlugInLibraries(const QdEngineApi* api, QdEngine* engine, const std::vector<PlugInLibrary>& plugIns)
{
    for (const PlugInLibrary& plugIn : plugIns) {
        // Asked for even when the plug-in has no function to receive it.
        QdPluginRegistrar* registrar = api->registrarForPlugin(engine, plugIn.name.c_str());
        if (plugIn.registerWithRegistrar)
            plugIn.registerWithRegistrar(registrar);
    }
}
