#pragma once

#include "app/engine_embedding_abi.h"

#include <functional>
#include <string>
#include <vector>

// A platform plug-in: its name, under which the engine gives its registrar, and its library's
// registration function (none for a plug-in that is asked for a registrar and given nothing).
struct PlugInLibrary
{
    std::string name;
    std::function<void(QdPluginRegistrar*)> registerWithRegistrar;
};

// The program's plug-ins in the order they are registered: OS user verification, key-value
// store, crash reports (its registrar is requested and left unused), URL opener, share. No
// camera or QR-scanner plug-in. Each library is "<name>.dll" beside the program, exporting
// "<name>RegisterWithRegistrar"; one that is not there registers nothing.
std::vector<PlugInLibrary> ProgramPlugInLibraries();

// Asks the engine for each plug-in's registrar, in order, and hands it to the plug-in.
void RegisterPlugInLibraries(const QdEngineApi* api, QdEngine* engine,
                             const std::vector<PlugInLibrary>& plugIns = ProgramPlugInLibraries());
