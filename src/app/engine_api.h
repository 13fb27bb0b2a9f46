#pragma once

#include "app/engine_embedding_abi.h"

class EmbeddedEngine;
class EmbeddedViewController;

// The table of embedding calls the Windows program makes on the engine, over EmbeddedEngine
// and EmbeddedViewController. Every call is there: a monitor's DPI and reopening the output
// streams onto a new console come from Win32EngineCalls on Windows; elsewhere the DPI is the
// primary screen's and there is nothing to reopen.
class EngineApi
{
public:
    EngineApi() = delete;

    static const QdEngineApi* table();

    // The objects behind the table's handles.
    static EmbeddedEngine* engine(QdEngine* handle);
    static EmbeddedViewController* controller(QdViewController* handle);
};
