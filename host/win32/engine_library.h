#pragma once

#include "app/engine_embedding_abi.h"

#include <windows.h>

#include <string>
#include <vector>

// The UI engine's library, loaded from a file and kept loaded as long as this object lives.
class EngineLibrary
{
public:
    EngineLibrary() = default;
    ~EngineLibrary();
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    // False when the file is missing, exports no table, or its table is of another version
    // or lacks a call; the reason is then in error(), naming the calls a table lacks.
    bool load(const std::wstring& path);
    // The names of the calls `api` leaves empty, in the table's order.
    static std::vector<std::string> missingCalls(const QdEngineApi& api);
    const QdEngineApi* api() const { return _api; }
    const std::string& error() const { return _error; }

private:
    HMODULE _module = nullptr;
    const QdEngineApi* _api = nullptr;
    std::string _error;
};
