#pragma once

#include "app/engine_embedding_abi.h"

#include <string>
#include <vector>

// Helpers of the program's entry sequence and of the device channel.

// A new console for a run under a debugger: standard output and error go to it, and the
// standard streams and the engine's output streams are resynchronised. `engine` may be null.
void OpenDebugConsole(const QdEngineApi* engine);

// The program's arguments after its name, in UTF-8, split by the shell's rules; empty when the
// command line cannot be split.
std::vector<std::string> CommandLineArgumentsUtf8();

// Strict conversions: empty or invalid input gives an empty result.
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

// Writes one line to the console the program is attached to; nothing without one.
void WriteConsoleLine(const std::string& utf8);
