// The application library's exports: the Linux host's entry point and the Windows program's
// table of engine calls.
#include "app/channel_messenger_abi.h"
#include "app/host_messenger_transport.h"
#include "app/app_startup.h"
#include "app/engine_api.h"
#include "core/services/bridges/method_channel.h"

#include <QDebug>
#include <QtGlobal>

extern "C" Q_DECL_EXPORT void* qd_app_create_view(int argc, const char* const* argv, const QdChannelMessenger* messenger)
{
    try {
        if (messenger && messenger->abiVersion == QD_APP_ABI_VERSION)
            MethodChannel::setTransport(std::make_shared<HostMessengerTransport>(*messenger));
        else if (messenger)
            qWarning() << "[App] Host messenger has another ABI version; running without the device channel";

        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromUtf8(argv[i]);
        return AppStartup::createRootView(std::move(arguments));
    } catch (const std::exception& e) {
        qCritical() << "[App] Start-up failed:" << e.what();
        return nullptr;
    }
}

// The Windows program's engine: the table of embedding calls it makes.
extern "C" Q_DECL_EXPORT const QdEngineApi* qd_engine_api()
{
    return EngineApi::table();
}
