#include "stand_in_engine_client.h"

#include "native/channel_wire_codec.h"

#include <vector>

namespace {
template <typename Fn>
Fn hook(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
} // namespace

StandInEngineClient::StandInEngineClient()
{
    const std::wstring path = buildFolder() + L"\\qd_stand_in_engine.dll";
    _library.load(path);
    // Takes no reference of its own, so the handle is good only while _library keeps the library
    // loaded.
    _module = GetModuleHandleW(path.c_str());
    clearLog();
    for (const char* name : {"QD_STAND_IN_MODE", "QD_STAND_IN_DPI", "QD_STAND_IN_SWALLOW", "QD_STAND_IN_SCRIPT"})
        set(name, "");
}

std::wstring StandInEngineClient::buildFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring file(path, length);
    // Cuts at the last separator of either kind: C:\build\tests.exe gives C:\build.
    return file.substr(0, file.find_last_of(L"\\/"));
}

std::string StandInEngineClient::log() const
{
    auto fn = hook<const char* (*)()>(_module, "qd_stand_in_log");
    return fn ? fn() : "";
}

void StandInEngineClient::clearLog()
{
    if (auto fn = hook<void (*)()>(_module, "qd_stand_in_clear_log"))
        fn();
}

void StandInEngineClient::set(const char* name, const char* value)
{
    if (auto fn = hook<void (*)(const char*, const char*)>(_module, "qd_stand_in_set"))
        fn(name, value);
}

HWND StandInEngineClient::view() const
{
    auto fn = hook<void* (*)()>(_module, "qd_stand_in_view");
    return fn ? static_cast<HWND>(fn()) : nullptr;
}

std::optional<DeviceReply> StandInEngineClient::call(const DeviceCall& call)
{
    auto fn =
        hook<long long (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t)>(_module, "qd_stand_in_call");
    if (!fn)
        return std::nullopt;
    const ChannelWireCodec::Bytes message = ChannelWireCodec::encodeCall(call);
    std::vector<std::uint8_t> reply(64 * 1024);
    const long long size = fn(message.data(), message.size(), reply.data(), reply.size());
    if (size < 0)
        return std::nullopt;
    return ChannelWireCodec::decodeReply(reply.data(), static_cast<std::size_t>(size));
}
