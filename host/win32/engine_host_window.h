#pragma once

#include "engine_project.h"
#include "plug_in_registration.h"
#include "win32_device_services.h"
#include "win32_window.h"

#include "app/engine_embedding_abi.h"
#include "native/device_call_dispatcher.h"

#include <memory>

// The program's one window: it hosts the engine's view, registers the platform plug-ins, serves
// the device channel on the engine's messenger and holds the quick-fill hotkey.
class EngineHostWindow : public Win32Window
{
public:
    static constexpr const char* deviceChannel = QD_DEVICE_CHANNEL;

    EngineHostWindow(const QdEngineApi* engine, EngineProject project,
                     std::vector<PlugInLibrary> plugIns = ProgramPlugInLibraries(),
                     Win32DeviceServices::Options services = {});
    ~EngineHostWindow() override;

    // A device-channel call from the library, answered through `reply` exactly once (or, for
    // nothing but a process end, never).
    void HandleDeviceCall(const std::uint8_t* message, std::size_t size, QdReplyCallback reply, void* replyContext);

    bool HotkeyRegistered() const { return _services->hotkey().registered(); }
    HWND AutoTypeTarget() const { return _services->autoTyper().target(); }

protected:
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void SetUpDeviceChannel();
    void NotifyHotkeyPressed();
    static void OnChannelMessage(void* context, const char* channel, const std::uint8_t* message, std::size_t size,
                                 QdReplyCallback reply, void* replyContext);

    const QdEngineApi* _engine;
    EngineProject _project;
    std::vector<PlugInLibrary> _plugIns;
    QdViewController* _viewController = nullptr;
    const QdChannelMessenger* _messenger = nullptr;
    std::unique_ptr<Win32DeviceServices> _services;
    std::unique_ptr<DeviceCallDispatcher> _deviceChannel;
};
