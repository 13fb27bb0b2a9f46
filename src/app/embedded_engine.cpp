#include "app/embedded_engine.h"

#include "app/host_messenger_transport.h"
#include "core/services/bridges/method_channel.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <utility>

namespace {
// Qt's application object when the engine makes it. It stays for the life of the process:
// Qt takes argc by reference, and the library's services hold on to the object.
void makeApplicationOnce(const QStringList& arguments)
{
    if (QCoreApplication::instance())
        return;
    static int argc = 0;
    static std::vector<QByteArray> text;
    static std::vector<char*> argv;
    text.emplace_back("qd_totp_app");
    for (const QString& argument : arguments)
        text.push_back(argument.toUtf8());
    for (QByteArray& argument : text)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    argc = static_cast<int>(text.size());
    new QApplication(argc, argv.data());
    QApplication::setApplicationName(QStringLiteral("Quendrel"));
}
} // namespace

EmbeddedEngine::EmbeddedEngine(const QdEngineProject& project)
{
    for (int i = 0; project.arguments && i < project.argumentCount; ++i)
        _arguments << QString::fromUtf8(project.arguments[i] ? project.arguments[i] : "");
    makeApplicationOnce(_arguments);
    // The library's device channel, on either system: the host's messenger behind the one
    // transport the library has.
    _transport = std::make_shared<HostMessengerTransport>(*_messenger.libraryEnd());
    MethodChannel::setTransport(_transport);
}

EmbeddedEngine::~EmbeddedEngine()
{
    if (MethodChannel::transport() == _transport)
        MethodChannel::setTransport(nullptr);
}

void EmbeddedEngine::setView(QWidget* view)
{
    if (_view) {
        _view->removeEventFilter(this);
        if (QWindow* window = _view->windowHandle())
            window->removeEventFilter(this);
    }
    _view = view;
    if (!view)
        return;
    // A frame is drawn when the view is painted: at an update request or an expose of its
    // window, or a forced repaint of the view itself.
    view->installEventFilter(this);
    if (QWindow* window = view->windowHandle())
        window->installEventFilter(this);
}

void EmbeddedEngine::setNextFrameCallback(QdFrameCallback callback, void* context)
{
    if (callback)
        _frameCallbacks.push_back({callback, context});
}

QdPluginRegistrar* EmbeddedEngine::registrarForPlugin(const char* pluginName)
{
    if (!pluginName || !*pluginName)
        return nullptr;
    std::unique_ptr<QdPluginRegistrar>& registrar = _registrars[pluginName];
    if (!registrar)
        registrar = std::make_unique<QdPluginRegistrar>(QdPluginRegistrar{pluginName});
    return registrar.get();
}

bool EmbeddedEngine::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Paint || type == QEvent::UpdateRequest || type == QEvent::Expose) && drawsOnScreen())
        onFrameDrawn();
    return QObject::eventFilter(watched, event);
}

bool EmbeddedEngine::drawsOnScreen() const
{
    // The host may place and show the view's window itself before the view shows: the system
    // then exposes a window whose view Qt does not paint, and no frame is drawn.
    const QWindow* window = _view ? _view->windowHandle() : nullptr;
    return window && _view->isVisible() && window->isExposed();
}

void EmbeddedEngine::onFrameDrawn()
{
    if (_frameCallbacks.empty())
        return;
    // The frame is drawn while this event is handled; the callbacks run once it is on screen.
    // Callbacks registered meanwhile wait for the frame after.
    QTimer::singleShot(0, this, [callbacks = std::exchange(_frameCallbacks, {})] {
        for (const FrameCallback& frame : callbacks)
            frame.callback(frame.context);
    });
}
