// The engine side of the Windows program's embedding, on a real X server (the private Xvfb
// named in QD_TEST_X11_DISPLAY; without it every test skips): the test plays the host. It
// makes a plain X11 window of its own as the host's window, starts the engine and its view
// controller through the table of embedding calls, and speaks on the device channel through
// the engine's messenger as the host does. The profile lives in a temporary folder.
#include "app/embedded_engine.h"
#include "app/embedded_view_controller.h"
#include "app/engine_api.h"
#include "core/services/bridges/method_channel.h"
#include "core/utils/channel_codec.h"
#include "support/event_loop_drain.h"
#include "support/x11_app_run.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

namespace {
constexpr int waitMs = 10000;
// Set in the run of this program that starts without Qt's application object.
constexpr const char* phaseVariable = "QD_ENGINE_MAKES_APPLICATION";
const QSize firstSize(900, 700);
const QSize secondSize(1000, 760);

Display* xDisplay()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

// The host's top-level window: a plain X11 window, mapped.
class HostWindow
{
public:
    HostWindow()
    {
        Display* display = xDisplay();
        _window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40,
                                      static_cast<unsigned>(secondSize.width()),
                                      static_cast<unsigned>(secondSize.height()), 0, 0, 0);
        XMapWindow(display, _window);
        XSync(display, False);
    }
    ~HostWindow()
    {
        XDestroyWindow(xDisplay(), _window);
        XSync(xDisplay(), False);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    Window id() const { return _window; }
    void* handle() const { return reinterpret_cast<void*>(_window); }

private:
    Window _window;
};

// What the X server says is the parent of `window`.
Window parentOf(Window window)
{
    Display* display = xDisplay();
    XSync(display, False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent;
}

QSize serverSize(Window window)
{
    Display* display = xDisplay();
    XSync(display, False);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return {};
    return {attributes.width, attributes.height};
}

bool viewable(Window window)
{
    Display* display = xDisplay();
    XSync(display, False);
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// How many pixels of `window`'s centre square, as the X server shows it, are not black (the
// host window's own background).
int litPixels(Window window)
{
    Display* display = xDisplay();
    XSync(display, False);
    const QSize size = serverSize(window);
    if (size.isEmpty())
        return 0;
    XImage* image = XGetImage(display, window, size.width() / 2 - 20, size.height() / 2 - 20, 40, 40, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    int lit = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            lit += (XGetPixel(image, x, y) & 0xffffff) != 0 ? 1 : 0;
    XDestroyImage(image);
    return lit;
}

// The host's handler of the library's calls: records them and answers from `answer`.
struct HostChannel
{
    QList<ChannelCall> calls;
    QStringList channels;
    ChannelReply answer = ChannelReply::notImplemented();

    static void handle(void* context, const char* channel, const uint8_t* message, size_t size,
                       QdReplyCallback reply, void* replyContext)
    {
        auto* self = static_cast<HostChannel*>(context);
        self->channels << QString::fromUtf8(channel);
        if (const auto call = ChannelCodec::decodeCall(
                QByteArray(reinterpret_cast<const char*>(message), static_cast<qsizetype>(size))))
            self->calls << *call;
        const QByteArray bytes = ChannelCodec::encodeReply(self->answer);
        reply(replyContext, reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    }
};

// A reply the library gives the host.
struct LibraryReply
{
    std::optional<QByteArray> bytes;

    static void receive(void* context, const uint8_t* reply, size_t size)
    {
        static_cast<LibraryReply*>(context)->bytes =
            QByteArray(reinterpret_cast<const char*>(reply), static_cast<qsizetype>(size));
    }
};

// The engine as the host starts it, with two arguments.
QdEngine* startEngine()
{
    const char* arguments[] = {"--first", "zweites Argument"};
    QdEngineProject project{};
    project.assetsPath = "data/assets";
    project.icuDataPath = "data/icudtl.dat";
    project.applicationLibrary = "data/app.so";
    project.argumentCount = 2;
    project.arguments = arguments;
    project.engineOption = 2;
    return EngineApi::table()->createEngine(&project);
}

void countFrame(void* context)
{
    ++*static_cast<int*>(context);
}

// The frames the host was told of, and what its window showed at the first.
struct FrameWatch
{
    Window host = 0;
    int frames = 0;
    int litAtFirst = -1;

    static void frame(void* context)
    {
        auto* self = static_cast<FrameWatch*>(context);
        if (++self->frames == 1)
            self->litAtFirst = litPixels(self->host);
    }
};
} // namespace

class EmbeddedViewControllerX11Test : public QObject
{
    Q_OBJECT

    const QdEngineApi* api = EngineApi::table();
    QdViewController* controller = nullptr;
    QdEngine* engine = nullptr;

    // The engine and its view controller as the host makes them.
    void start(QSize pixels)
    {
        QdEngine* made = startEngine();
        QVERIFY(made);
        controller = api->createViewController(pixels.width(), pixels.height(), made);
        QVERIFY(controller);
        engine = api->controllerEngine(controller);
        QCOMPARE(engine, made);
        QVERIFY(api->viewWindow(controller));
    }
    Window viewWindow() const { return reinterpret_cast<Window>(api->viewWindow(controller)); }
    EmbeddedViewController* viewController() const { return EngineApi::controller(controller); }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("QD_TEST_X11_DISPLAY").isEmpty())
            QSKIP("QD_TEST_X11_DISPLAY names no X server");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    void cleanup()
    {
        if (controller)
            api->destroyViewController(controller);
        controller = nullptr;
        engine = nullptr;
    }

    // The view is made hidden, with a window of its own; the first message of the host's
    // window places it there, at the host's size, shown; later sizes follow the host's.
    void theViewLivesInTheHostsWindow()
    {
        HostWindow host;
        start(firstSize);
        QCOMPARE(viewController()->engine()->arguments(),
                 QStringList({QStringLiteral("--first"), QStringLiteral("zweites Argument")}));
        QVERIFY(parentOf(viewWindow()) != host.id());
        QVERIFY(!viewable(viewWindow()));

        intptr_t result = 7;
        QCOMPARE(api->handleTopLevelWindowMessage(controller, host.handle(), 0x0005, 0, 0, &result), 0);
        QCOMPARE(result, intptr_t(7));
        QCOMPARE(viewController()->parentWindow(), WId(host.id()));
        QTRY_COMPARE_WITH_TIMEOUT(parentOf(viewWindow()), host.id(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(viewable(viewWindow()), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(serverSize(viewWindow()), firstSize, waitMs);
        // What the host's window shows is the view's drawing.
        QTRY_VERIFY_WITH_TIMEOUT(litPixels(host.id()) > 800, waitMs);

        // Later messages leave it where it is.
        const Window before = viewWindow();
        QCOMPARE(api->handleTopLevelWindowMessage(controller, host.handle(), 0x0005, 0, 0, &result), 0);
        QCOMPARE(viewWindow(), before);
        QCOMPARE(parentOf(viewWindow()), host.id());

        viewController()->resizeToPixels(secondSize);
        QTRY_COMPARE_WITH_TIMEOUT(serverSize(viewWindow()), secondSize, waitMs);
    }

    // A next-frame callback runs once, after a frame; a forced redraw draws one even when
    // nothing changed. A hidden view draws nothing until it shows.
    void nextFrameCallbacksRunOnceAfterAFrame()
    {
        HostWindow host;
        start(firstSize);
        int frames = 0;
        api->setNextFrameCallback(engine, &countFrame, &frames);
        api->forceRedraw(controller);
        QTest::qWait(200);
        QCOMPARE(frames, 0);

        intptr_t result = 0;
        api->handleTopLevelWindowMessage(controller, host.handle(), 0, 0, 0, &result);
        QTRY_COMPARE_WITH_TIMEOUT(frames, 1, waitMs);
        QTest::qWait(300);
        api->forceRedraw(controller);
        QTest::qWait(100);
        QCOMPARE(frames, 1);

        api->setNextFrameCallback(engine, &countFrame, &frames);
        api->forceRedraw(controller);
        QTRY_COMPARE_WITH_TIMEOUT(frames, 2, waitMs);
    }

    // The Windows program places the view itself before its window passes any message: it
    // makes the view's window its child, moves, shows and sizes it, then asks for the next
    // frame and a redraw. The system exposes that window while the view is still hidden and
    // nothing is drawn: the callback waits for the view to show and paint.
    void theNextFrameWaitsForAPaintWhenTheHostPlacesTheViewFirst()
    {
        HostWindow host;
        start(firstSize);
        const QWindow* window = viewController()->view()->windowHandle();
        QVERIFY(!window->isExposed());
        Display* display = xDisplay();
        const Window view = viewWindow();
        XReparentWindow(display, view, host.id(), 0, 0);
        XMoveWindow(display, view, 0, 0);
        XMapWindow(display, view);
        XResizeWindow(display, view, static_cast<unsigned>(firstSize.width()),
                      static_cast<unsigned>(firstSize.height()));
        XFlush(display);
        FrameWatch watch{host.id()};
        api->setNextFrameCallback(engine, &FrameWatch::frame, &watch);
        api->forceRedraw(controller);

        // Qt hears of the exposed window, and a frame would follow at once.
        QTRY_VERIFY_WITH_TIMEOUT(window->isExposed(), waitMs);
        EventLoopDrain::run();
        QVERIFY(viewable(view));
        QCOMPARE(watch.frames, 0);
        QCOMPARE(litPixels(host.id()), 0);

        intptr_t result = 0;
        api->handleTopLevelWindowMessage(controller, host.handle(), 0x0005, 0, 0, &result);
        QTRY_COMPARE_WITH_TIMEOUT(watch.frames, 1, waitMs);
        QVERIFY2(watch.litAtFirst > 800, qPrintable(QString::number(watch.litAtFirst)));
    }

    // The device channel rides on the engine's messenger both ways: the library's calls reach
    // the host's handler and its answer comes back; the host's calls reach the library's
    // handler, with or without a reply callback. Without a handler on the other side a call
    // is not implemented, and once the engine is gone the library has no channel.
    void theDeviceChannelRoundTripsOverTheEnginesMessenger()
    {
        start(firstSize);
        const QdChannelMessenger* messenger = api->messenger(engine);
        QVERIFY(messenger);
        QCOMPARE(messenger->abiVersion, QD_APP_ABI_VERSION);

        ChannelReply reply = QCoro::waitFor(MethodChannel::device().invokeMethod(QStringLiteral("getDeviceUniqueId")));
        QCOMPARE(reply.kind, ChannelReply::Kind::notImplemented);

        HostChannel host;
        host.answer = ChannelReply::success(QStringLiteral("machine-42"));
        messenger->setHandler(messenger->context, &HostChannel::handle, &host);
        QCborMap arguments;
        arguments.insert(QStringLiteral("plaintext"), QStringLiteral("c2VjcmV0"));
        reply = QCoro::waitFor(MethodChannel::device().invokeMethod(QStringLiteral("wrapDeviceSecret"), arguments));
        QCOMPARE(reply.kind, ChannelReply::Kind::success);
        QCOMPARE(reply.result.toString(), QStringLiteral("machine-42"));
        QCOMPARE(host.channels, QStringList{QStringLiteral("com.quendrel.totp/device")});
        QCOMPARE(host.calls.size(), 1);
        QCOMPARE(host.calls[0].method, QStringLiteral("wrapDeviceSecret"));
        QCOMPARE(ChannelCodec::stringArgument(host.calls[0].arguments, QStringLiteral("plaintext")),
                 QStringLiteral("c2VjcmV0"));

        host.answer = ChannelReply::error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Missing filePath parameter"));
        reply = QCoro::waitFor(MethodChannel::device().invokeMethod(QStringLiteral("installPackage")));
        QCOMPARE(reply.kind, ChannelReply::Kind::error);
        QCOMPARE(reply.errorCode, QStringLiteral("INVALID_ARGUMENT"));
        QCOMPARE(reply.errorMessage, QStringLiteral("Missing filePath parameter"));

        // Host to library.
        const QByteArray hotkey = ChannelCodec::encodeCall({QStringLiteral("onGlobalQuickFillHotkey"), {}});
        const auto sendToLibrary = [&](QdReplyCallback callback, LibraryReply* answer) {
            messenger->send(messenger->context, QD_DEVICE_CHANNEL, reinterpret_cast<const uint8_t*>(hotkey.constData()),
                            static_cast<size_t>(hotkey.size()), callback, answer);
        };
        LibraryReply unserved;
        sendToLibrary(&LibraryReply::receive, &unserved);
        QTRY_VERIFY_WITH_TIMEOUT(unserved.bytes.has_value(), waitMs);
        QCOMPARE(ChannelCodec::decodeReply(*unserved.bytes).kind, ChannelReply::Kind::notImplemented);

        QStringList heard;
        MethodChannel::device().setMethodCallHandler([&heard](const ChannelCall& call) -> QCoro::Task<ChannelReply> {
            heard << call.method;
            co_return ChannelReply::success(true);
        });
        LibraryReply served;
        sendToLibrary(&LibraryReply::receive, &served);
        QTRY_VERIFY_WITH_TIMEOUT(served.bytes.has_value(), waitMs);
        const ChannelReply answer = ChannelCodec::decodeReply(*served.bytes);
        QCOMPARE(answer.kind, ChannelReply::Kind::success);
        QCOMPARE(answer.result, QCborValue(true));
        // The hotkey is sent without waiting for a reply.
        sendToLibrary(nullptr, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, waitMs);
        QCOMPARE(heard, QStringList(2, QStringLiteral("onGlobalQuickFillHotkey")));
        MethodChannel::device().setMethodCallHandler({});

        api->destroyViewController(controller);
        controller = nullptr;
        QVERIFY(!MethodChannel::transport());
        reply = QCoro::waitFor(MethodChannel::device().invokeMethod(QStringLiteral("getDeviceUniqueId")));
        QCOMPARE(reply.kind, ChannelReply::Kind::notImplemented);
        QCOMPARE(host.calls.size(), 2);
    }

    // In a process without Qt's application object (the Windows program's) the engine makes
    // one, with the program's arguments, and the view runs on it.
    void theEngineMakesQtsApplicationWhenTheProcessHasNone()
    {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(phaseVariable), QStringLiteral("1"));
        // The screen's DPI as the desktop would force it: 150 %.
        environment.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("144"));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(run.waitForFinished(60000));
        const QString output = QString::fromUtf8(run.readAll());
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(output));
    }

    // Plug-in registrars by name, the same one each time; none without a name.
    void registrarsAreKeptByPlugInName()
    {
        start(firstSize);
        QdPluginRegistrar* share = api->registrarForPlugin(engine, "share");
        QVERIFY(share);
        QCOMPARE(api->registrarForPlugin(engine, "share"), share);
        QVERIFY(api->registrarForPlugin(engine, "url_opener") != share);
        QVERIFY(!api->registrarForPlugin(engine, ""));
        QVERIFY(!api->registrarForPlugin(engine, nullptr));
    }

    // The application library hands the table out under the entry the Windows program looks
    // for, with no call left empty (the program refuses a table that lacks one). Here the
    // monitor's DPI is the screen's, unscaled on this server, and there is nothing to reopen:
    // what the library writes still goes where it went.
    void theLibraryExportsTheTable()
    {
        QLibrary library(qEnvironmentVariable("QD_TEST_BINARY_DIR") + QStringLiteral("/data/libapp.so"));
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        const auto entry = reinterpret_cast<QdEngineApiFn>(library.resolve(QD_ENGINE_ENTRY_SYMBOL));
        QVERIFY(entry);
        const QdEngineApi* exported = entry();
        QVERIFY(exported);
        QCOMPARE(exported->abiVersion, QD_ENGINE_ABI_VERSION);
        const std::pair<const char*, bool> calls[] = {
            {"createEngine", exported->createEngine != nullptr},
            {"destroyEngine", exported->destroyEngine != nullptr},
            {"createViewController", exported->createViewController != nullptr},
            {"destroyViewController", exported->destroyViewController != nullptr},
            {"controllerEngine", exported->controllerEngine != nullptr},
            {"viewWindow", exported->viewWindow != nullptr},
            {"handleTopLevelWindowMessage", exported->handleTopLevelWindowMessage != nullptr},
            {"reloadSystemFonts", exported->reloadSystemFonts != nullptr},
            {"setNextFrameCallback", exported->setNextFrameCallback != nullptr},
            {"forceRedraw", exported->forceRedraw != nullptr},
            {"monitorDpi", exported->monitorDpi != nullptr},
            {"resyncOutputStreams", exported->resyncOutputStreams != nullptr},
            {"registrarForPlugin", exported->registrarForPlugin != nullptr},
            {"messenger", exported->messenger != nullptr},
        };
        // The version, padded to a pointer's size, and one pointer per call.
        static_assert(sizeof(QdEngineApi) == sizeof(void*) * (1 + std::extent_v<decltype(calls)>),
                      "every call of the table is listed");
        for (const auto& [name, present] : calls)
            QVERIFY2(present, name);

        QCOMPARE(exported->monitorDpi(nullptr), 96u);
        exported->resyncOutputStreams();
        QVERIFY(std::fprintf(stdout, "written after the resync\n") > 0);
        QVERIFY(std::fflush(stdout) == 0);
    }
};

// The run without an application object of its own: the engine made it before this starts.
class EngineMadeApplication : public QObject
{
    Q_OBJECT

    QdEngine* _engine;

public:
    explicit EngineMadeApplication(QdEngine* engine) : _engine(engine) {}

private slots:
    void theViewRunsOnTheEnginesApplication()
    {
        QVERIFY(qobject_cast<QApplication*>(QCoreApplication::instance()));
        QCOMPARE(QCoreApplication::arguments(),
                 QStringList({QStringLiteral("qd_totp_app"), QStringLiteral("--first"), QStringLiteral("zweites Argument")}));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Quendrel"));

        const QdEngineApi* api = EngineApi::table();
        // This run's screen is scaled to 150 %, and the monitor's DPI says so as Windows would.
        QCOMPARE(api->monitorDpi(nullptr), 144u);
        HostWindow host;
        QdViewController* controller = api->createViewController(firstSize.width(), firstSize.height(), _engine);
        QVERIFY(controller);
        const auto view = reinterpret_cast<Window>(api->viewWindow(controller));
        intptr_t result = 0;
        api->handleTopLevelWindowMessage(controller, host.handle(), 0, 0, 0, &result);
        QTRY_COMPARE_WITH_TIMEOUT(parentOf(view), host.id(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(litPixels(host.id()) > 800, waitMs);
        api->destroyViewController(controller);
    }
};

int main(int argc, char** argv)
{
    // A profile of its own: the view opens the app's store.
    QTemporaryDir profile;
    qputenv("HOME", profile.path().toUtf8());
    qputenv("XDG_DATA_HOME", (profile.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (profile.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (profile.path() + QStringLiteral("/cache")).toUtf8());
    X11AppRun::useTestDisplay();
    if (qEnvironmentVariableIsSet(phaseVariable)) {
        QdEngine* engine = startEngine();
        if (!engine || !QCoreApplication::instance())
            return 2;
        EngineMadeApplication run(engine);
        return QTest::qExec(&run, argc, argv);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quendrel"));
    EmbeddedViewControllerX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "embedded_view_controller_x11_test.moc"
