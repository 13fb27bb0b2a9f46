#pragma once

#include "engine_library.h"
#include "native/device_call.h"
#include "native/device_reply.h"

#include <optional>
#include <string>

// The stand-in engine loaded into the test program, with its test hooks.
class StandInEngineClient
{
public:
    StandInEngineClient();

    const QdEngineApi* api() const { return _library.api(); }
    std::string log() const;
    void clearLog();
    // A stand-in setting (see the stand-in's source); an empty value clears it.
    void set(const char* name, const char* value);
    HWND view() const;
    // A device call sent by the library side; none when the host gave no reply.
    std::optional<DeviceReply> call(const DeviceCall& call);

    // The folder of the test program, where the program and the stand-in are built.
    static std::wstring buildFolder();

private:
    EngineLibrary _library;
    HMODULE _module = nullptr;
};
