/*
 * Ties an engine view, a device channel and a system hotkey to the life of one window. Creation
 * builds the controller, then registers the plug-ins, the channel handler and the window for the
 * hotkey. Window messages go to the engine first and to the base class last. A channel message
 * runs through decoding and dispatch to an encoded reply; a hotkey press goes the other way, as a
 * call sent on the same channel. Teardown clears the handler before it destroys the controller,
 * because the messenger comes from the controller's engine.
 */
#include "engine_host_window.h"

#include "native/channel_wire_codec.h"

#include <cstring>
#include <utility>

namespace {
void IgnoreReply(void*, const std::uint8_t*, std::size_t)
{
}

void ShowWhenDrawn(void* context)
{
    static_cast<EngineHostWindow*>(context)->ShowNormal();
}
} // namespace

// The base class is built before the members, so the DPI callback captures the engine parameter
// and not _engine. Only the pointer is kept, so the table must outlive the window.
EngineHostWindow::EngineHostWindow(const QdEngineApi* engine, EngineProject project, std::vector<PlugInLibrary> plugIns,
                                   Win32DeviceServices::Options services)
    : Win32Window([engine](HMONITOR monitor) { return engine->monitorDpi(monitor); }), _engine(engine),
      _project(std::move(project)), _plugIns(std::move(plugIns)),
      _services(std::make_unique<Win32DeviceServices>(std::move(services)))
{
}

// Teardown is called here because the base destructor can no longer reach this class's override.
// It may follow an earlier teardown: the messenger and the controller are null by then and are
// skipped.
EngineHostWindow::~EngineHostWindow()
{
    // The channel, any remaining view controller and the project go before the window itself.
    OnWindowDestroyed();
    _deviceChannel.reset();
}

bool EngineHostWindow::OnWindowCreated()
{
    if (!Win32Window::OnWindowCreated())
        return false;

    const RECT area = ClientArea();
    if (_viewController)
        _engine->destroyViewController(std::exchange(_viewController, nullptr));
    std::vector<const char*> arguments;
    const QdEngineProject record = _project.record(arguments);
    if (QdEngine* engine = _engine->createEngine(&record))
        _viewController = _engine->createViewController(area.right - area.left, area.bottom - area.top, engine);
    // A controller without an engine or a view also fails the creation. It stays in
    // _viewController until OnWindowDestroyed destroys it.
    if (!_viewController || !_engine->controllerEngine(_viewController) || !_engine->viewWindow(_viewController))
        return false;
    QdEngine* engine = _engine->controllerEngine(_viewController);

    RegisterPlugInLibraries(_engine, engine, _plugIns);
    SetUpDeviceChannel();
    if (Handle())
        _services->attachWindow(Handle(), [this] { NotifyHotkeyPressed(); });
    else
        _services->detachWindow();
    AttachContent(static_cast<HWND>(_engine->viewWindow(_viewController)));
    // Set before forceRedraw, so the frame which that call asks for finds the callback in place
    // and shows the window.
    _engine->setNextFrameCallback(engine, ShowWhenDrawn, this);
    _engine->forceRedraw(_viewController);
    return true;
}

void EngineHostWindow::OnWindowDestroyed()
{
    // Gives the hotkey back through the window it was registered for, which the system may
    // already have cleared from this object.
    _services->detachWindow();
    if (_messenger) {
        _messenger->setHandler(_messenger->context, nullptr, nullptr);
        _messenger = nullptr;
    }
    // The member is cleared before the engine call, so a window message that arrives during the
    // destruction no longer goes to the dying controller.
    if (_viewController)
        _engine->destroyViewController(std::exchange(_viewController, nullptr));
}

LRESULT EngineHostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // A true return ends the handling with the engine's result. Without a controller, before
    // creation or after teardown, messages go straight to the switch below.
    if (_viewController) {
        intptr_t result = 0;
        if (_engine->handleTopLevelWindowMessage(_viewController, window, message, wparam, lparam, &result))
            return result;
    }
    switch (message) {
    case WM_FONTCHANGE:
        if (_viewController)
            _engine->reloadSystemFonts(_engine->controllerEngine(_viewController));
        break;
    case WM_HOTKEY:
        if (wparam == static_cast<WPARAM>(Win32QuickFillHotkey::hotkeyId)) {
            _services->handleHotkeyMessage(wparam);
            return 0;
        }
        break;
    default:
        break;
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void EngineHostWindow::SetUpDeviceChannel()
{
    _deviceChannel = std::make_unique<DeviceCallDispatcher>(_services->services());
    _messenger = _engine->messenger(_engine->controllerEngine(_viewController));
    if (_messenger)
        _messenger->setHandler(_messenger->context, &EngineHostWindow::OnChannelMessage, this);
}

void EngineHostWindow::OnChannelMessage(void* context, const char* channel, const std::uint8_t* message,
                                        std::size_t size, QdReplyCallback reply, void* replyContext)
{
    auto* self = static_cast<EngineHostWindow*>(context);
    // Only the device channel has a native side; every other channel is "not implemented".
    if (!channel || std::strcmp(channel, deviceChannel) != 0) {
        if (reply)
            reply(replyContext, nullptr, 0);
        return;
    }
    self->HandleDeviceCall(message, size, reply, replyContext);
}

void EngineHostWindow::HandleDeviceCall(const std::uint8_t* message, std::size_t size, QdReplyCallback reply,
                                        void* replyContext)
{
    // A call that cannot be decoded is answered like one on an unknown channel, with null and 0
    // bytes, so the sender is not left waiting.
    const std::optional<DeviceCall> call = ChannelWireCodec::decodeCall(message, size);
    if (!call || !_deviceChannel) {
        if (reply)
            reply(replyContext, nullptr, 0);
        return;
    }
    // The lambda captures the reply pointers but not this, so an answer that comes late does not
    // touch the window object.
    _deviceChannel->dispatch(*call, [reply, replyContext](DeviceReply answer) {
        ChannelWireCodec::Bytes bytes = ChannelWireCodec::encodeReply(answer);
        if (reply)
            reply(replyContext, bytes.data(), bytes.size());
        // The reply may carry an unwrapped secret; the library has taken its own copy.
        ChannelWireCodec::wipe(bytes);
    });
}

void EngineHostWindow::NotifyHotkeyPressed()
{
    // There is no messenger before the channel is set up or after teardown; a press is dropped
    // then.
    if (!_messenger || !_messenger->send)
        return;
    ChannelWireCodec::Bytes bytes = ChannelWireCodec::encodeCall(DeviceCall{"onGlobalQuickFillHotkey", DeviceValue()});
    _messenger->send(_messenger->context, deviceChannel, bytes.data(), bytes.size(), IgnoreReply, nullptr);
}
