#pragma once

// For host tests only (they link the host's library): the host's half of the app as main()
// wires it, around a window of this process: the X11 hotkey and typing, the device channel
// and the messenger the library talks through, set as the library's transport.
#include "app/host_messenger_transport.h"
#include "core/services/bridges/method_channel.h"
#include "device_channel_host.h"
#include "host_messenger.h"
#include "x11_quick_fill.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class X11HostWiring
{
public:
    X11HostWiring()
        : _quickFill(hooks())
        , _channel(services())
        , _messenger([this](const ChannelCall& call) { return answer(call); })
    {
        MethodChannel::setTransport(std::make_shared<HostMessengerTransport>(*_messenger.abi()));
    }
    ~X11HostWiring() { MethodChannel::setTransport(nullptr); }
    X11HostWiring(const X11HostWiring&) = delete;
    X11HostWiring& operator=(const X11HostWiring&) = delete;

    // The top-level window the host raises, minimises and calls its own.
    void setWindow(QWidget* window) { _window = window; }
    X11QuickFill& quickFill() { return _quickFill; }

    // Runs after the host answered a call of the library, before the answer goes back.
    std::function<void(const ChannelCall&)> afterCall;

private:
    X11QuickFill::Hooks hooks()
    {
        X11QuickFill::Hooks hooks;
        hooks.ownWindow = [this]() -> unsigned long { return _window ? _window->winId() : 0; };
        hooks.raiseOwnWindow = [this] { bringToForeground(); };
        hooks.minimiseOwnWindow = [this] {
            if (_window)
                _window->showMinimized();
        };
        hooks.pressed = [this] {
            _messenger.notifyLibrary(QStringLiteral("com.quendrel.totp/device"), QStringLiteral("onGlobalQuickFillHotkey"));
        };
        return hooks;
    }

    DeviceChannelHost::Services services()
    {
        DeviceChannelHost::Services services;
        services.bringToForeground = [this] { bringToForeground(); };
        services.minimizeToBackground = [this] {
            if (_window)
                _window->showMinimized();
        };
        services.quickFill = &_quickFill;
        return services;
    }

    // As the host window does it.
    void bringToForeground()
    {
        if (!_window)
            return;
        if (_window->isMinimized())
            _window->showNormal();
        else
            _window->show();
        _window->raise();
        _window->activateWindow();
    }

    QCoro::Task<ChannelReply> answer(ChannelCall call)
    {
        auto handle = _channel.handleDeviceCall(call);
        ChannelReply reply = co_await std::move(handle);
        if (afterCall)
            afterCall(call);
        co_return reply;
    }

    QPointer<QWidget> _window;
    X11QuickFill _quickFill;
    DeviceChannelHost _channel;
    HostMessenger _messenger;
};
