#pragma once

#include "app/engine_embedding_abi.h"

class EmbeddedEngine;
class EmbeddedViewController;

// The table of embedding calls the Windows program makes on the engine, over EmbeddedEngine
// and EmbeddedViewController. What only Qt for Windows can serve is not in it: a monitor's
// DPI (`monitorDpi`) and reopening the library's output streams onto a new console
// (`resyncOutputStreams`) stay null here.
class EngineApi
{
public:
    EngineApi() = delete;

    static const QdEngineApi* table();

    // The objects behind the table's handles.
    static EmbeddedEngine* engine(QdEngine* handle);
    static EmbeddedViewController* controller(QdViewController* handle);
};
