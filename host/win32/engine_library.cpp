/*
 * Loads the engine library, fetches its table of calls and accepts the table only when its version
 * and entries fit this program. load goes from module to entry symbol to table and lets refusal
 * judge the result: an empty text means acceptance, any other becomes _error and the module is
 * freed. An accepted module stays loaded until the destructor, so _api must not be used after this
 * object is gone.
 */
#include "engine_library.h"

#include <utility>

namespace {
// The calls of the table by name, in its order.
std::vector<std::pair<const char*, bool>> callsOf(const QdEngineApi& api)
{
    // A call added to the table needs a row here too, or missingCalls cannot report its absence.
    return {{"createEngine", api.createEngine != nullptr},
            {"destroyEngine", api.destroyEngine != nullptr},
            {"createViewController", api.createViewController != nullptr},
            {"destroyViewController", api.destroyViewController != nullptr},
            {"controllerEngine", api.controllerEngine != nullptr},
            {"viewWindow", api.viewWindow != nullptr},
            {"handleTopLevelWindowMessage", api.handleTopLevelWindowMessage != nullptr},
            {"reloadSystemFonts", api.reloadSystemFonts != nullptr},
            {"setNextFrameCallback", api.setNextFrameCallback != nullptr},
            {"forceRedraw", api.forceRedraw != nullptr},
            {"monitorDpi", api.monitorDpi != nullptr},
            {"resyncOutputStreams", api.resyncOutputStreams != nullptr},
            {"registrarForPlugin", api.registrarForPlugin != nullptr},
            {"messenger", api.messenger != nullptr}};
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With three names, i = 1 puts ", " in front and i = 2 puts " and ", since 2 + 1 equals
        // the size.
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// Why the program cannot run on `api`; empty when it can.
std::string refusal(const QdEngineApi* api)
{
    const std::string library = "the engine library " QD_ENGINE_LIBRARY_FILE;
    if (!api)
        return library + " gives no table of engine calls";
    // A table of another version may be laid out otherwise: none of its calls is read.
    if (api->abiVersion != QD_ENGINE_ABI_VERSION)
        return library + " is of another version (its engine calls are of version " + std::to_string(api->abiVersion)
            + ", this program's of version " + std::to_string(QD_ENGINE_ABI_VERSION) + ")";
    const std::vector<std::string> missing = EngineLibrary::missingCalls(*api);
    if (missing.empty())
        return {};
    return library + (missing.size() > 1 ? " lacks the calls " : " lacks the call ") + listed(missing);
}
} // namespace

EngineLibrary::~EngineLibrary()
{
    if (_module)
        FreeLibrary(_module);
}

// Keeps the order of callsOf, so the error text names the calls in table order; empty when each
// listed call is present.
std::vector<std::string> EngineLibrary::missingCalls(const QdEngineApi& api)
{
    std::vector<std::string> missing;
    for (const auto& [name, present] : callsOf(api))
        if (!present)
            missing.emplace_back(name);
    return missing;
}

// The path has to be absolute, because the altered search path is defined only for a full path.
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
    // A missing entry symbol and an entry that returns null both end as a null table, which
    // refusal reports with the same text.
    const QdEngineApi* api = entry ? entry() : nullptr;
    _error = refusal(api);
    if (_error.empty()) {
        _api = api;
        return true;
    }
    // The error text is a string of our own and this call has not stored api in _api, so neither
    // points into the module being freed.
    FreeLibrary(_module);
    _module = nullptr;
    return false;
}
