#pragma once

#include "app/engine_embedding_abi.h"
#include "app/engine_messenger.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

class HostMessengerTransport;

// A plug-in's registrar as the Windows program receives it. The platform services behind the
// plug-ins are the library's own, so a registrar only names the plug-in it was asked for.
struct QdPluginRegistrar
{
    std::string pluginName;
};

// The UI engine of the Windows program: made from the project record, it starts the
// application (and Qt's application object when the process has none), carries the device
// channel over its messenger and tells the host when its view has drawn a frame.
class EmbeddedEngine : public QObject
{
    Q_OBJECT
public:
    // Of the project only the arguments matter here: Qt finds its own files, and the
    // application is this library.
    explicit EmbeddedEngine(const QdEngineProject& project);
    ~EmbeddedEngine() override;

    // The program's arguments after its name.
    const QStringList& arguments() const { return _arguments; }
    // The host's end of the channel messenger.
    const QdChannelMessenger* messenger() const { return _messenger.hostEnd(); }

    // The view whose frames the next-frame callbacks wait for; its view controller sets it once
    // the view has its native window.
    void setView(QWidget* view);
    // Runs `callback` once, after the next frame of the view is drawn on screen: a paint of the
    // shown view in an exposed window (the first one when no view is there yet).
    void setNextFrameCallback(QdFrameCallback callback, void* context);
    // The registrar of the plug-in of this name, the same one each time; null for no name.
    QdPluginRegistrar* registrarForPlugin(const char* pluginName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct FrameCallback
    {
        QdFrameCallback callback;
        void* context;
    };

    bool drawsOnScreen() const;
    void onFrameDrawn();

    QStringList _arguments;
    EngineMessenger _messenger;
    std::shared_ptr<HostMessengerTransport> _transport;
    QPointer<QWidget> _view;
    std::vector<FrameCallback> _frameCallbacks;
    std::map<std::string, std::unique_ptr<QdPluginRegistrar>> _registrars;
};
