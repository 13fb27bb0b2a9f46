// The host program: opens the window, loads the application library from "data" beside
// the executable and serves the device channel.
#include "device_channel_host.h"
#include "device_identifier.h"
#include "engine_host_window.h"
#include "host_messenger.h"
#include "wrapping_key_store.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quendrel"));
    QApplication::setApplicationVersion(QStringLiteral("3.3.0+65"));

    EngineHostWindow window(AppLibraryLoader::defaultLibraryPath());
    QPointer<EngineHostWindow> windowRef(&window);

    // These live as long as the process: the library holds pointers into the messenger
    // until its own static objects are gone.
    const DeviceIdentifier::Sources sources = DeviceIdentifier::defaultSources();
    auto* keys = new WrappingKeyStore(WrappingKeyStore::defaultOptions(sources.dataFolder));
    DeviceChannelHost::Services services;
    services.deviceId = [sources] { return DeviceIdentifier::read(sources); };
    services.keys = keys;
    services.openAppSettings = &DeviceChannelHost::openDesktopSettings;
    services.bringToForeground = [windowRef] {
        if (windowRef)
            windowRef->bringToForeground();
    };
    services.minimizeToBackground = [windowRef] {
        if (windowRef)
            windowRef->minimizeToBackground();
    };
    auto* channel = new DeviceChannelHost(std::move(services));
    auto* messenger = new HostMessenger([channel](const ChannelCall& call) { return channel->handleDeviceCall(call); });

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (!window.createContent(arguments, messenger->abi())) {
        std::fprintf(stderr, "qd_totp_app: %s\n", qPrintable(window.errorString()));
        return 1;
    }
    window.placeOnPrimaryScreen();
    window.show();
    return QApplication::exec();
}
