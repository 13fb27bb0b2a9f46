// The host program: opens the window, loads the application library from "data" beside
// the executable and serves the device channel.
#include "device_channel_host.h"
#include "engine_host_window.h"
#include "host_messenger.h"
#include "native/linux/device_identifier.h"
#include "native/linux/wrapping_key_store.h"
#include "native/linux/x11_quick_fill.h"
#include "single_instance_guard.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QThreadPool>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    // Without TZ the C library looks at /etc/localtime on disk at every local-time conversion,
    // and opening a vault of 10,000 records converts 20,000 dates. Named here, before any
    // thread starts, the zone file is read once; a change of the system zone is taken at the
    // next start.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QApplication app(argc, argv);
    // However main ends (a second start, a missing library), the start-up workers below finish
    // before the application object goes: a thread still filling the font database or
    // connecting to the bus would touch it while it is destroyed.
    const auto joinWorkers = qScopeGuard([] { QThreadPool::globalInstance()->waitForDone(); });
    QApplication::setApplicationName(QStringLiteral("Quendrel"));
    QApplication::setApplicationVersion(QStringLiteral("3.3.0+65"));
    // The session bus is wanted before the first frame: Qt's accessibility bridge connects at
    // the first text a widget sets, and the device key's keyring lookup follows. Connecting
    // takes milliseconds on a desktop, far longer where no bus runs and one is launched. A
    // worker connects now, beside the library's loading and the store's opening, instead of
    // the UI thread in the middle of building the window, and before any vault is in memory.
    QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });

    // One instance per profile; a second start brings the first forward and leaves.
    const DeviceIdentifier::Sources sources = DeviceIdentifier::defaultSources();
    SingleInstanceGuard instance(sources.dataFolder);
    switch (instance.acquire()) {
    case SingleInstanceGuard::Outcome::first:
        break;
    case SingleInstanceGuard::Outcome::raisedOther:
        return 0;
    case SingleInstanceGuard::Outcome::otherUnreachable:
        std::fprintf(stderr, "qd_totp_app: %s\n", qPrintable(SingleInstanceGuard::alreadyRunningMessage()));
        QMessageBox::information(nullptr, QStringLiteral("Quendrel"), SingleInstanceGuard::alreadyRunningMessage());
        return 1;
    }
    // The font database is filled at the first text the window lays out: fontconfig reads its
    // configuration and lists every installed font, tens of milliseconds. The database is
    // shared by all threads, so a worker fills it now, while the library loads and the store
    // is checked, and the first layout finds it ready. Only the instance that stays needs it.
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });

    EngineHostWindow window(AppLibraryLoader::defaultLibraryPath());
    QPointer<EngineHostWindow> windowRef(&window);
    QObject::connect(&instance, &SingleInstanceGuard::raiseRequested, &window, [windowRef] {
        if (windowRef)
            windowRef->bringToForeground();
    });

    // These live as long as the process: the library holds pointers into the messenger
    // until its own static objects are gone.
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
    // The hotkey: a press brings the window forward and tells the library.
    auto messengerSlot = std::make_shared<HostMessenger*>(nullptr);
    X11QuickFill::Hooks hooks;
    hooks.ownWindow = [windowRef]() -> unsigned long { return windowRef ? windowRef->winId() : 0; };
    hooks.raiseOwnWindow = services.bringToForeground;
    hooks.minimiseOwnWindow = services.minimizeToBackground;
    hooks.pressed = [messengerSlot] {
        if (HostMessenger* messenger = *messengerSlot)
            messenger->notifyLibrary(QStringLiteral("com.quendrel.totp/device"), QStringLiteral("onGlobalQuickFillHotkey"));
    };
    auto* quickFill = new X11QuickFill(std::move(hooks));
    services.quickFill = quickFill;
    auto* channel = new DeviceChannelHost(std::move(services));
    auto* messenger = new HostMessenger([channel](const ChannelCall& call) { return channel->handleDeviceCall(call); });
    *messengerSlot = messenger;
    // Held from the start whatever the stored preference; the home's start-up sync releases it
    // for a user who turned it off.
    quickFill->setHotkeyEnabled(true);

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
