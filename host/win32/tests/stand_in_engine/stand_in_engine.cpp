// A stand-in for the UI engine in the Windows program's tests: plain Win32, a child window as
// its view, every call written to a log (in memory, and to the file QD_STAND_IN_LOG names), and
// a library side of the device channel that the tests drive.
//
// Its monitor DPI and output resync are the application library's own (Win32EngineCalls).
//
// Settings, from the environment or from qd_stand_in_set: QD_STAND_IN_MODE "no-engine" or
// "no-view", or, read when the table is asked for, "other-version" (a table of the next
// version) or "no-system-calls" (a table without `monitorDpi` and `resyncOutputStreams`);
// QD_STAND_IN_DPI, the DPI every monitor reports; QD_STAND_IN_SWALLOW, a message
// number the view controller takes; QD_STAND_IN_SCRIPT "calls-and-close": after the first
// frame, a few device calls, then the window is closed; "install-package": after the first
// frame, "installPackage" for a missing file and then for the file QD_STAND_IN_PACKAGE names,
// then the window is closed should the program still run.
#include "app/engine_embedding_abi.h"
#include "app/win32_engine_calls.h"
#include "native/channel_wire_codec.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#define STAND_IN_EXPORT extern "C" __declspec(dllexport)

// Must stay where createEngine made it, since messenger.context points back at the object itself.
struct QdEngine
{
    QdChannelMessenger messenger{};
    QdMessageHandler handler = nullptr;
    void* handlerContext = nullptr;
    // Null when no frame is awaited; a paint that finds it set uses it up.
    QdFrameCallback frameCallback = nullptr;
    void* frameContext = nullptr;
};

// Owns its engine: destroyViewController deletes both. The view stays null in "no-view" mode or
// when the window could not be created.
struct QdViewController
{
    QdEngine* engine = nullptr;
    HWND view = nullptr;
};

namespace {
constexpr UINT runScriptMessage = WM_APP + 7;

std::string logText;
std::map<std::string, std::string> settings;
// The controller created last. The view procedure and callHost have no other way to the engine, so
// with two controllers both work on the newer one's engine.
QdViewController* currentController = nullptr;
// Never reset, so a script runs once for as long as the library stays loaded.
bool scriptRan = false;

// A value stored through qd_stand_in_set wins over the environment even when it is empty, so
// storing "" hides a variable of the same name instead of falling back to it.
std::string setting(const std::string& name)
{
    const auto found = settings.find(name);
    if (found != settings.end())
        return found->second;
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

void log(const std::string& line)
{
    logText += line + "\n";
    const std::string file = setting("QD_STAND_IN_LOG");
    if (file.empty())
        return;
    // Opened and closed for each line, so what was logged is in the file even if the program ends
    // abruptly. When the file can't be opened, the line is kept in memory only.
    if (FILE* out = std::fopen(file.c_str(), "ab")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

std::string describe(const DeviceValue& value)
{
    switch (value.kind()) {
    case DeviceValue::Kind::null:
        return "null";
    case DeviceValue::Kind::boolean:
        return value.toBool() ? "true" : "false";
    case DeviceValue::Kind::text:
        return "\"" + std::string(value.text()) + "\"";
    case DeviceValue::Kind::map: {
        std::string text = "{";
        // The text holds just "{" before the first entry, so a comma comes only from the second
        // on: filePath "a" and mode "b" give {filePath:"a",mode:"b"}. Nested maps recurse, and
        // quotes inside texts are not escaped.
        for (const DeviceValue::Entry& entry : value.entries())
            text += (text.size() > 1 ? "," : "") + entry.key + ":" + describe(entry.value);
        return text + "}";
    }
    case DeviceValue::Kind::other:
        break;
    }
    return "other";
}

std::string describe(const DeviceReply& reply)
{
    switch (reply.kind) {
    case DeviceReply::Kind::success:
        return "result " + describe(reply.result);
    case DeviceReply::Kind::error:
        return "error " + reply.errorCode + " \"" + reply.errorMessage + "\"";
    case DeviceReply::Kind::notImplemented:
        break;
    }
    return "not implemented";
}

// The flag tells a reply of no bytes from no reply at all.
struct ReplyBox
{
    bool replied = false;
    ChannelWireCodec::Bytes bytes;
};

void collectReply(void* context, const std::uint8_t* reply, std::size_t size)
{
    auto* box = static_cast<ReplyBox*>(context);
    box->replied = true;
    // Copied here, so the host's buffer need not outlive the callback. A reply of size 0 leaves
    // the bytes empty.
    box->bytes.assign(reply, reply + size);
}

// A call from the library to the host over the messenger's handler.
ReplyBox callHost(const std::uint8_t* message, std::size_t size)
{
    // The box lives in this frame, so the handler has to reply before it returns.
    ReplyBox box;
    QdEngine* engine = currentController ? currentController->engine : nullptr;
    // With no controller, engine or handler the box stays unreplied, which runScript logs as
    // "none" and qd_stand_in_call answers with -1.
    if (engine && engine->handler)
        engine->handler(engine->handlerContext, QD_DEVICE_CHANNEL, message, size, collectReply, &box);
    return box;
}

void runScript(HWND view)
{
    std::vector<DeviceCall> calls;
    if (setting("QD_STAND_IN_SCRIPT") == "install-package") {
        const std::string package = setting("QD_STAND_IN_PACKAGE");
        calls = {{"installPackage", DeviceValue({{"filePath", package + ".missing"}})},
                 {"installPackage", DeviceValue({{"filePath", package}})}};
    } else {
        // The calls cover one without arguments, one with a map, an install whose map lacks the
        // file path, and a method name meant to be unknown.
        calls = {{"getDeviceUniqueId", DeviceValue()},
                 {"getDesktopAutofillCapabilities", DeviceValue()},
                 {"performAutoType", DeviceValue({{"username", "ann"}, {"password", "pw"}})},
                 {"installPackage", DeviceValue::emptyMap()},
                 {"noSuchMethod", DeviceValue()}};
    }
    for (const DeviceCall& call : calls) {
        const ChannelWireCodec::Bytes bytes = ChannelWireCodec::encodeCall(call);
        const ReplyBox box = callHost(bytes.data(), bytes.size());
        log("reply " + call.method + " " + (box.replied ? describe(ChannelWireCodec::decodeReply(box.bytes)) : "none"));
    }
    // The root is the host's window once the view is its child; before that it is the view itself.
    // Posting lets this function return before the window handles the close.
    PostMessageW(GetAncestor(view, GA_ROOT), WM_CLOSE, 0, 0);
}

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_SIZE:
        // The low word is the client width and the high word the height: 0x02580320 logs "view
        // size 800 600".
        log("view size " + std::to_string(LOWORD(lparam)) + " " + std::to_string(HIWORD(lparam)));
        return 0;
    case WM_SETFOCUS:
        log("view focus");
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // Marks the window as painted; without this pair Windows would keep sending WM_PAINT.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        QdEngine* engine = currentController ? currentController->engine : nullptr;
        // Only a paint with a callback waiting counts as a frame, so other repaints log nothing.
        if (engine && engine->frameCallback) {
            const HWND root = GetAncestor(window, GA_ROOT);
            RECT outer{};
            GetWindowRect(root, &outer);
            log("frame drawn, window " + std::to_string(outer.right - outer.left) + " "
                + std::to_string(outer.bottom - outer.top));
            log("window at " + std::to_string(outer.left) + " " + std::to_string(outer.top));
            // Asks the host's window procedure directly. The structure starts zeroed, so a minimum
            // the host doesn't fill in is logged as 0.
            MINMAXINFO limits{};
            SendMessageW(root, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
            log("minimum " + std::to_string(limits.ptMinTrackSize.x) + " " + std::to_string(limits.ptMinTrackSize.y));
            const QdFrameCallback callback = engine->frameCallback;
            // Cleared before the call, so the callback runs once and may itself set the next one
            // without having it wiped afterwards.
            engine->frameCallback = nullptr;
            callback(engine->frameContext);
            const std::string script = setting("QD_STAND_IN_SCRIPT");
            if ((script == "calls-and-close" || script == "install-package") && !scriptRan) {
                scriptRan = true;
                // Posted, so the script runs from the message loop after this paint has ended, not
                // inside it.
                PostMessageW(window, runScriptMessage, 0, 0);
            }
        }
        return 0;
    }
    case runScriptMessage:
        runScript(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Receives what the host sends through messenger.send. It logs the method name, or "garbage" when
// the message does not decode, and answers at once with an empty reply if one is wanted.
void libraryHeard(void*, const char* channel, const std::uint8_t* message, std::size_t size, QdReplyCallback reply,
                  void* replyContext)
{
    const std::optional<DeviceCall> call = ChannelWireCodec::decodeCall(message, size);
    log(std::string("library heard ") + (channel ? channel : "") + " " + (call ? call->method : "garbage"));
    if (reply)
        reply(replyContext, nullptr, 0);
}

void setHostHandler(void* context, QdMessageHandler handler, void* handlerContext)
{
    // The context is the engine that createEngine stored in the messenger. A null handler unhooks
    // the host, and later calls to it get no reply.
    auto* engine = static_cast<QdEngine*>(context);
    engine->handler = handler;
    engine->handlerContext = handlerContext;
    log(handler ? "host handler set" : "host handler cleared");
}

QdEngine* createEngine(const QdEngineProject* project)
{
    log("engine created, " + std::to_string(project->argumentCount) + " arguments, option "
        + std::to_string(project->engineOption) + ", console " + (Win32EngineCalls::hasConsole() ? "yes" : "no"));
    for (int i = 0; i < project->argumentCount; ++i)
        log(std::string("argument ") + project->arguments[i]);
    log(std::string("icu ") + project->icuDataPath);
    // Checked after the project is logged, so a test can still read the arguments of an engine
    // that failed to start.
    if (setting("QD_STAND_IN_MODE") == "no-engine")
        return nullptr;
    auto* engine = new QdEngine;
    engine->messenger.abiVersion = QD_APP_ABI_VERSION;
    engine->messenger.context = engine;
    engine->messenger.send = libraryHeard;
    engine->messenger.setHandler = setHostHandler;
    return engine;
}

// Also called by destroyViewController, so an engine handed to a controller must not be destroyed
// separately.
void destroyEngine(QdEngine* engine)
{
    log("engine destroyed");
    delete engine;
}

QdViewController* createViewController(int width, int height, QdEngine* engine)
{
    log("view controller " + std::to_string(width) + " " + std::to_string(height));
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = ViewProcedure;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.lpszClassName = L"QD_STAND_IN_VIEW";
    // A second controller's registration fails because the class already exists; the result is
    // ignored, as the first registration still serves.
    RegisterClassW(&viewClass);
    auto* controller = new QdViewController;
    controller->engine = engine;
    if (setting("QD_STAND_IN_MODE") != "no-view")
        controller->view = CreateWindowW(L"QD_STAND_IN_VIEW", L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                         GetModuleHandleW(nullptr), nullptr);
    // Set after the window exists, so messages sent during its creation don't see this controller
    // yet.
    currentController = controller;
    return controller;
}

void destroyViewController(QdViewController* controller)
{
    log("view controller destroyed");
    // The window goes first, while the controller and engine that its procedure may reach are
    // still alive.
    if (controller->view)
        DestroyWindow(controller->view);
    destroyEngine(controller->engine);
    // A newer controller, if there is one, stays current.
    if (currentController == controller)
        currentController = nullptr;
    delete controller;
}

QdEngine* controllerEngine(QdViewController* controller)
{
    return controller->engine;
}

void* viewWindow(QdViewController* controller)
{
    return controller->view;
}

int handleTopLevelWindowMessage(QdViewController*, void*, uint32_t message, uintptr_t, intptr_t, intptr_t* result)
{
    const std::string swallow = setting("QD_STAND_IN_SWALLOW");
    // Base 0 accepts both notations: "0x10" and "16" each match message 16. A return of 0 leaves
    // the result untouched.
    if (swallow.empty() || std::strtoul(swallow.c_str(), nullptr, 0) != message)
        return 0;
    log("view controller took message " + std::to_string(message));
    *result = 0x51;
    return 1;
}

void reloadSystemFonts(QdEngine*)
{
    log("fonts reloaded");
}

// Replaces a callback still waiting. Nothing is painted here; the callback runs at the next
// WM_PAINT, which forceRedraw can bring about.
void setNextFrameCallback(QdEngine* engine, QdFrameCallback callback, void* context)
{
    log("next frame callback set");
    engine->frameCallback = callback;
    engine->frameContext = context;
}

void forceRedraw(QdViewController* controller)
{
    log("redraw forced");
    // RDW_UPDATENOW paints a visible view before RedrawWindow returns, so a waiting frame callback
    // runs inside this call.
    if (controller->view)
        RedrawWindow(controller->view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

unsigned systemMonitorDpi(void* monitor)
{
    const std::string forced = setting("QD_STAND_IN_DPI");
    if (!forced.empty())
        return static_cast<unsigned>(std::strtoul(forced.c_str(), nullptr, 10));
    return Win32EngineCalls::monitorDpi(monitor);
}

unsigned monitorDpi(void* monitor)
{
    static unsigned lastLogged = 0;
    const unsigned dpi = systemMonitorDpi(monitor);
    // Logs changes only: 96, 96, 120 give two lines. The last value survives a cleared log, so an
    // unchanged DPI is not logged again.
    if (dpi != lastLogged)
        log("monitor dpi " + std::to_string(dpi));
    lastLogged = dpi;
    return dpi;
}

void resyncOutputStreams()
{
    Win32EngineCalls::resyncOutputStreams();
    log("output streams resynced");
}

QdPluginRegistrar* registrarForPlugin(QdEngine*, const char* pluginName)
{
    static char registrars[16];
    static int next = 0;
    log(std::string("registrar ") + pluginName);
    // Gives distinct non-null addresses that serve as handles only and must not be used as real
    // registrars. They repeat after 16 calls: the 17th returns the first address again.
    return reinterpret_cast<QdPluginRegistrar*>(&registrars[next++ % 16]);
}

const QdChannelMessenger* messenger(QdEngine* engine)
{
    // Points into the engine, so it is valid only until the engine is destroyed.
    return &engine->messenger;
}

// Filled by position, so the order must follow the fields of QdEngineApi.
const QdEngineApi standInApi = {
    QD_ENGINE_ABI_VERSION, createEngine,         destroyEngine, createViewController,
    destroyViewController, controllerEngine,     viewWindow,    handleTopLevelWindowMessage,
    reloadSystemFonts,     setNextFrameCallback, forceRedraw,   monitorDpi,
    resyncOutputStreams,   registrarForPlugin,   messenger,
};
} // namespace

STAND_IN_EXPORT const QdEngineApi* qd_engine_api()
{
    const std::string mode = setting("QD_STAND_IN_MODE");
    // Static, so the returned pointer outlives the call. Each call rewrites it from the normal
    // table, which also changes an altered table handed out earlier.
    static QdEngineApi changed;
    changed = standInApi;
    if (mode == "other-version") {
        changed.abiVersion = QD_ENGINE_ABI_VERSION + 1;
    } else if (mode == "no-system-calls") {
        changed.monitorDpi = nullptr;
        changed.resyncOutputStreams = nullptr;
    } else {
        return &standInApi;
    }
    return &changed;
}

// Test hooks, for tests that load the stand-in into their own process.
STAND_IN_EXPORT const char* qd_stand_in_log()
{
    // Valid only until the next logged line or clearing, so callers should copy it at once.
    return logText.c_str();
}

STAND_IN_EXPORT void qd_stand_in_clear_log()
{
    logText.clear();
}

STAND_IN_EXPORT void qd_stand_in_set(const char* name, const char* value)
{
    // Both strings are copied and must not be null.
    settings[name] = value;
}

STAND_IN_EXPORT void* qd_stand_in_view()
{
    return currentController ? currentController->view : nullptr;
}

// Sends one device call to the host as the library would; the reply bytes go to `reply`
// (up to `capacity`). Answers the reply's size, or -1 when no reply came.
STAND_IN_EXPORT long long qd_stand_in_call(const std::uint8_t* message, std::size_t size, std::uint8_t* reply,
                                           std::size_t capacity)
{
    const ReplyBox box = callHost(message, size);
    if (!box.replied)
        return -1;
    // Copies what fits but answers the full size: a reply of 100 bytes with capacity 64 writes 64
    // and returns 100.
    for (std::size_t i = 0; i < box.bytes.size() && i < capacity; ++i)
        reply[i] = box.bytes[i];
    return static_cast<long long>(box.bytes.size());
}
