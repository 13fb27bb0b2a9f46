#include "engine_library.h"

EngineLibrary::~EngineLibrary()
{
    if (_module)
        FreeLibrary(_module);
}

bool EngineLibrary::load(const std::wstring& path)
{
    // The engine's own libraries sit beside it in the data folder.
    _module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!_module) {
        _error = "the engine library " QD_ENGINE_LIBRARY_FILE " could not be loaded from the data folder";
        return false;
    }
    auto entry =
        reinterpret_cast<QdEngineApiFn>(reinterpret_cast<void*>(GetProcAddress(_module, QD_ENGINE_ENTRY_SYMBOL)));
    const QdEngineApi* api = entry ? entry() : nullptr;
    if (!api || api->abiVersion != QD_ENGINE_ABI_VERSION || !api->createEngine || !api->destroyEngine
        || !api->createViewController || !api->destroyViewController || !api->controllerEngine || !api->viewWindow
        || !api->handleTopLevelWindowMessage || !api->reloadSystemFonts || !api->setNextFrameCallback
        || !api->forceRedraw || !api->monitorDpi || !api->resyncOutputStreams || !api->registrarForPlugin
        || !api->messenger) {
        _error = "the engine library " QD_ENGINE_LIBRARY_FILE " is of another version";
        FreeLibrary(_module);
        _module = nullptr;
        return false;
    }
    _api = api;
    return true;
}
