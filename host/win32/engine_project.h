#pragma once

#include "app/engine_embedding_abi.h"

#include <string>
#include <vector>

// The engine's project: the files of the "data" folder beside the program and the entry
// point's arguments, in UTF-8.
struct EngineProject
{
    std::string assetsPath;
    std::string icuDataPath;
    std::string applicationLibrary;
    std::vector<std::string> arguments;
    int engineOption = 2;

    // The data folder `dataFolder` with its fixed file names.
    static EngineProject inDataFolder(const std::string& dataFolder, std::vector<std::string> arguments);

    // The C record; it points into this object and the vector, which must outlive its use.
    QdEngineProject record(std::vector<const char*>& argumentPointers) const;
};
