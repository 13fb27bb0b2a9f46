#include "app/engine_api.h"

#include "app/embedded_engine.h"
#include "app/embedded_view_controller.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#ifdef Q_OS_WIN
#include "app/win32_engine_calls.h"
#endif

namespace {
QdEngine* handleOf(EmbeddedEngine* engine)
{
    return reinterpret_cast<QdEngine*>(engine);
}
QdViewController* handleOf(EmbeddedViewController* controller)
{
    return reinterpret_cast<QdViewController*>(controller);
}

QdEngine* createEngine(const QdEngineProject* project)
{
    if (!project)
        return nullptr;
    try {
        return handleOf(new EmbeddedEngine(*project));
    } catch (const std::exception& e) {
        qCritical() << "[App] The engine could not start:" << e.what();
        return nullptr;
    }
}

void destroyEngine(QdEngine* engine)
{
    delete EngineApi::engine(engine);
}

QdViewController* createViewController(int width, int height, QdEngine* engine)
{
    std::unique_ptr<EmbeddedEngine> owned(EngineApi::engine(engine));
    if (!owned || width < 0 || height < 0)
        return nullptr;
    return handleOf(new EmbeddedViewController(QSize(width, height), std::move(owned)));
}

void destroyViewController(QdViewController* controller)
{
    delete EngineApi::controller(controller);
}

QdEngine* controllerEngine(QdViewController* controller)
{
    return controller ? handleOf(EngineApi::controller(controller)->engine()) : nullptr;
}

void* viewWindow(QdViewController* controller)
{
    // A window handle travels as a pointer; on X11 it is the window's number.
    return controller ? reinterpret_cast<void*>(EngineApi::controller(controller)->viewWindow()) : nullptr;
}

int handleTopLevelWindowMessage(QdViewController* controller, void* window, uint32_t, uintptr_t, intptr_t,
                                intptr_t*)
{
    // The host's window that passes the view its messages is the one the view lives in: Qt
    // learns it here, as the host made the view its child on its own. The view takes its own
    // messages in its own window; the host's window keeps all of its.
    if (controller && window) {
        EmbeddedViewController* view = EngineApi::controller(controller);
        const auto parent = reinterpret_cast<WId>(window);
        if (view->parentWindow() != parent)
            view->embedInto(parent);
    }
    return 0;
}

void reloadSystemFonts(QdEngine*)
{
    // Qt 6.4 has no public call that reads the system's font list again.
}

void setNextFrameCallback(QdEngine* engine, QdFrameCallback callback, void* context)
{
    if (engine)
        EngineApi::engine(engine)->setNextFrameCallback(callback, context);
}

void forceRedraw(QdViewController* controller)
{
    if (controller)
        EngineApi::controller(controller)->forceRedraw();
}

unsigned monitorDpi(void* monitor)
{
#ifdef Q_OS_WIN
    return Win32EngineCalls::monitorDpi(monitor);
#else
    // A monitor handle is the Windows program's; elsewhere the answer is the primary screen's
    // DPI as Windows counts it: 96 unscaled, 144 at 150 %.
    Q_UNUSED(monitor);
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
        return 96;
    return static_cast<unsigned>(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
#endif
}

void resyncOutputStreams()
{
#ifdef Q_OS_WIN
    Win32EngineCalls::resyncOutputStreams();
#else
    // A process here keeps the standard streams it was started with: nothing to reopen.
#endif
}

QdPluginRegistrar* registrarForPlugin(QdEngine* engine, const char* pluginName)
{
    return engine ? EngineApi::engine(engine)->registrarForPlugin(pluginName) : nullptr;
}

const QdChannelMessenger* messenger(QdEngine* engine)
{
    return engine ? EngineApi::engine(engine)->messenger() : nullptr;
}
} // namespace

const QdEngineApi* EngineApi::table()
{
    static const QdEngineApi api{
        .abiVersion = QD_ENGINE_ABI_VERSION,
        .createEngine = &createEngine,
        .destroyEngine = &destroyEngine,
        .createViewController = &createViewController,
        .destroyViewController = &destroyViewController,
        .controllerEngine = &controllerEngine,
        .viewWindow = &viewWindow,
        .handleTopLevelWindowMessage = &handleTopLevelWindowMessage,
        .reloadSystemFonts = &reloadSystemFonts,
        .setNextFrameCallback = &setNextFrameCallback,
        .forceRedraw = &forceRedraw,
        .monitorDpi = &monitorDpi,
        .resyncOutputStreams = &resyncOutputStreams,
        .registrarForPlugin = &registrarForPlugin,
        .messenger = &messenger,
    };
    return &api;
}

EmbeddedEngine* EngineApi::engine(QdEngine* handle)
{
    return reinterpret_cast<EmbeddedEngine*>(handle);
}

EmbeddedViewController* EngineApi::controller(QdViewController* handle)
{
    return reinterpret_cast<EmbeddedViewController*>(handle);
}
