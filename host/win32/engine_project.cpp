/*
 * Turns a data folder and a list of arguments into the engine's project, then lends it out as a C
 * record that owns nothing: each pointer in it leads into the project's strings or the caller's
 * vector.
 */
#include "engine_project.h"

EngineProject EngineProject::inDataFolder(const std::string& dataFolder, std::vector<std::string> arguments)
{
    EngineProject project;
    project.assetsPath = dataFolder + "\\app_assets";
    project.icuDataPath = dataFolder + "\\icudtl.dat";
    project.applicationLibrary = dataFolder + "\\app.so";
    project.arguments = std::move(arguments);
    return project;
}

QdEngineProject EngineProject::record(std::vector<const char*>& argumentPointers) const
{
    argumentPointers.clear();
    // Changing `arguments` or the paths after this can leave the record with dangling pointers.
    for (const std::string& argument : arguments)
        argumentPointers.push_back(argument.c_str());
    QdEngineProject record{};
    record.assetsPath = assetsPath.c_str();
    record.icuDataPath = icuDataPath.c_str();
    record.applicationLibrary = applicationLibrary.c_str();
    record.argumentCount = static_cast<int>(argumentPointers.size());
    record.arguments = argumentPointers.data();
    record.engineOption = engineOption;
    return record;
}
