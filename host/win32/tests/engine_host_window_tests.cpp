// The program's window over the stand-in engine: its create hook, the messages the engine sees
// first, the hotkey message, the device channel and a normal close.
#include "test_registry.h"

#include "engine_host_window.h"
#include "native/channel_wire_codec.h"
#include "stand_in_engine_client.h"

#include <memory>

namespace {
// Two arguments, the second a single character of three UTF-8 bytes, so the log can show that the
// text reaches the engine unchanged.
EngineProject testProject()
{
    return EngineProject::inDataFolder("C:\\qd\\data", {"--flag", "\xE5\xAF\x86"});
}

struct Fixture
{
    StandInEngineClient engine;
    std::vector<std::string> registered;
    std::unique_ptr<EngineHostWindow> window;

    Fixture()
    {
        std::vector<PlugInLibrary> plugIns;
        for (const PlugInLibrary& plugIn : ProgramPlugInLibraries()) {
            // Keeps the program's names and order but replaces each library load with a recorder.
            // An entry without a function stays without one, so CrashReportPlugin is still seen
            // that way.
            PlugInLibrary recorded{plugIn.name, {}};
            if (plugIn.registerWithRegistrar)
                recorded.registerWithRegistrar = [this, name = plugIn.name](QdPluginRegistrar* registrar) {
                    // Only a real registrar counts, so `registered` also proves that the engine
                    // gave one.
                    if (registrar)
                        registered.push_back(name);
                };
            plugIns.push_back(std::move(recorded));
        }
        window = std::make_unique<EngineHostWindow>(engine.api(), testProject(), std::move(plugIns));
    }

    bool open() { return window->CreateWindowAt(L"Quendrel", {40, 40}, {960, 680}); }

    // Where each line first appears in the log; npos when it does not.
    std::size_t at(const std::string& line) const { return engine.log().find(line + "\n"); }
    // `at` adds the newline, so `line` must reach the end of a log line but may begin in the
    // middle of one.
    bool logged(const std::string& line) const { return at(line) != std::string::npos; }
};

// A visible top-level window of the system's own STATIC class, which needs no registration. The
// caller destroys it.
HWND otherWindow()
{
    return CreateWindowW(L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 200, 200, nullptr, nullptr,
                         nullptr, nullptr);
}

// Checks the kind alone, for answers whose text a test cannot know beforehand, such as the device
// id. A missing reply counts as a failure.
bool isTextResult(const std::optional<DeviceReply>& reply)
{
    return reply && reply->kind == DeviceReply::Kind::success && reply->result.kind() == DeviceValue::Kind::text;
}

bool isResult(const std::optional<DeviceReply>& reply, const DeviceValue& value)
{
    return reply && reply->kind == DeviceReply::Kind::success && reply->result == value;
}
} // namespace

QD_TEST(createHookStartsTheEngineInOrder)
{
    Fixture f;
    QD_CHECK(f.open());
    const std::vector<std::string> order = {
        "engine created, 2 arguments, option 2",
        "argument \xE5\xAF\x86",
        "view controller ",
        "registrar UserVerificationPlugin",
        "registrar KeyValueStorePlugin",
        "registrar CrashReportPlugin",
        "registrar UrlOpenerPlugin",
        "registrar SharePlugin",
        "host handler set",
        "next frame callback set",
        "redraw forced",
        "frame drawn",
    };
    // Each search starts at the previous match, which turns a plain search into a check of order.
    // A missing step leaves `last` where it was, so the steps after it are still looked for.
    std::size_t last = 0;
    for (const std::string& step : order) {
        const std::size_t found = f.engine.log().find(step, last);
        if (found == std::string::npos)
            TestRegistry::fail(__FILE__, __LINE__, "missing or out of order: " + step + "\n" + f.engine.log());
        else
            last = found;
    }
    // The crash-report plug-in is asked for its registrar and given nothing; no camera plug-in.
    QD_CHECK((f.registered
              == std::vector<std::string>{"UserVerificationPlugin", "KeyValueStorePlugin", "UrlOpenerPlugin",
                                          "SharePlugin"}));
    QD_CHECK(f.engine.log().find("Camera") == std::string::npos);

    // The view controller was made at the client size, and its view fills the client area.
    RECT client{};
    GetClientRect(f.window->Handle(), &client);
    QD_CHECK(f.logged("view controller " + std::to_string(client.right) + " " + std::to_string(client.bottom)));
    QD_CHECK(GetParent(f.engine.view()) == f.window->Handle());
    QD_CHECK(IsWindowVisible(f.window->Handle()));
    QD_CHECK(f.window->HotkeyRegistered());
}

QD_TEST(noEngineOrNoViewRefusesTheWindow)
{
    for (const char* mode : {"no-engine", "no-view"}) {
        Fixture f;
        // Set before open(), because the engine and its view are asked for while the window is
        // being created, not when the EngineHostWindow object is built.
        f.engine.set("QD_STAND_IN_MODE", mode);
        QD_CHECK(!f.open());
        // A refused start must leave neither a channel handler nor a system-wide hotkey behind.
        QD_CHECK(!f.logged("host handler set"));
        QD_CHECK(!f.window->HotkeyRegistered());
    }
}

QD_TEST(viewControllerSeesMessagesFirst)
{
    Fixture f;
    QD_CHECK(f.open());
    const SIZE before = [&] {
        RECT r{};
        GetWindowRect(f.engine.view(), &r);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }();
    // A message the view controller takes goes no further: the content is not resized.
    f.engine.set("QD_STAND_IN_SWALLOW", std::to_string(WM_SIZE).c_str());
    // A window that handles WM_SIZE itself normally answers 0, so a nonzero result shows that the
    // view controller's answer is what the sender gets.
    QD_CHECK_EQ(SendMessageW(f.window->Handle(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(500, 600)), LRESULT(0x51));
    // A real resize brings a WM_SIZE of its own. With that swallowed as well, the window changes
    // but the view must keep the width held in `before`.
    SetWindowPos(f.window->Handle(), nullptr, 0, 0, 700, 640, SWP_NOMOVE | SWP_NOZORDER);
    RECT after{};
    GetWindowRect(f.engine.view(), &after);
    QD_CHECK_EQ(after.right - after.left, before.cx);
    f.engine.set("QD_STAND_IN_SWALLOW", "");

    // Font changes reach the engine.
    SendMessageW(f.window->Handle(), WM_FONTCHANGE, 0, 0);
    QD_CHECK(f.logged("fonts reloaded"));
}

QD_TEST(hotkeyWithAnotherWindowInFront)
{
    Fixture f;
    QD_CHECK(f.open());
    // Before any press there is no target to type into.
    QD_CHECK(isResult(f.engine.call({"performAutoType", DeviceValue({{"username", "ann"}, {"password", "pw"}})}),
                      DeviceValue(false)));

    const HWND other = otherWindow();
    SetForegroundWindow(other);
    // The target check further down means nothing unless the other window really is in front here.
    QD_CHECK(GetForegroundWindow() == other);
    // Another hotkey's message is not this one's.
    SendMessageW(f.window->Handle(), WM_HOTKEY, 0x1234, 0);
    QD_CHECK(f.window->AutoTypeTarget() == nullptr);

    // Built as Windows builds it for WM_HOTKEY: modifiers in the low word, the key in the high
    // word.
    QD_CHECK_EQ(SendMessageW(f.window->Handle(), WM_HOTKEY, 0x5144, MAKELPARAM(MOD_ALT | MOD_CONTROL, 'L')),
                LRESULT(0));
    // The host has to note the foreground window before it brings itself forward; noted
    // afterwards, the target would be the host.
    QD_CHECK(f.window->AutoTypeTarget() == other);
    QD_CHECK(GetForegroundWindow() == f.window->Handle());
    QD_CHECK(f.logged("library heard com.quendrel.totp/device onGlobalQuickFillHotkey"));

    // A press with the host itself in front keeps the earlier target.
    SendMessageW(f.window->Handle(), WM_HOTKEY, 0x5144, 0);
    QD_CHECK(f.window->AutoTypeTarget() == other);
    DestroyWindow(other);
}

QD_TEST(deviceCallsOverTheChannel)
{
    Fixture f;
    QD_CHECK(f.open());
    QD_CHECK(isTextResult(f.engine.call({"getDeviceUniqueId", DeviceValue()})));

    // The wrapped text is not compared with a fixed value; its prefix is checked, and unwrapping
    // it must give the plaintext back.
    const std::optional<DeviceReply> wrapped =
        f.engine.call({"wrapDeviceSecret", DeviceValue({{"plaintext", "c2VjcmV0"}})});
    QD_CHECK(isTextResult(wrapped) && wrapped->result.text().starts_with("dp1:"));
    if (isTextResult(wrapped)) {
        const std::string ciphertext(wrapped->result.text());
        QD_CHECK(isResult(f.engine.call({"unwrapDeviceSecret", DeviceValue({{"ciphertext", ciphertext}})}),
                          DeviceValue("c2VjcmV0")));
    }
    // A prefix with nothing after it is answered as a success holding an empty value, not as an
    // error.
    QD_CHECK(isResult(f.engine.call({"unwrapDeviceSecret", DeviceValue({{"ciphertext", "dp1:"}})}), DeviceValue()));

    // `globalHotkeyRegistered` is true here because open() has already registered the hotkey.
    DeviceValue capabilities = DeviceValue::emptyMap();
    capabilities.insert("globalHotkeySupported", true);
    capabilities.insert("globalHotkeyRegistered", true);
    capabilities.insert("autoTypeSupported", true);
    capabilities.insert("sensitiveClipboardSupported", true);
    capabilities.insert("hotkeyLabel", "Ctrl+Alt+L");
    QD_CHECK(isResult(f.engine.call({"getDesktopAutofillCapabilities", DeviceValue()}), capabilities));

    // The two UTF-8 bytes C3 A9 must arrive on the clipboard as the one UTF-16 unit 00E9.
    QD_CHECK(isResult(f.engine.call({"copySensitiveClipboard", DeviceValue({{"text", "s3cr\xC3\xA9t"}})}),
                      DeviceValue(true)));
    QD_CHECK(OpenClipboard(nullptr));
    const HANDLE text = GetClipboardData(CF_UNICODETEXT);
    QD_CHECK(text && std::wstring(static_cast<const wchar_t*>(GlobalLock(text))) == L"s3cr\u00e9t");
    if (text)
        GlobalUnlock(text);
    // Registering a name again gives the same format id, so the test finds what the host stored. A
    // DWORD of 0 in the first two keeps the text out of the clipboard history and off other
    // devices.
    for (const wchar_t* name : {L"CanIncludeInClipboardHistory", L"CanUploadToCloudClipboard",
                                L"ExcludeClipboardContentFromMonitorProcessing"}) {
        const HANDLE value = GetClipboardData(RegisterClipboardFormatW(name));
        QD_CHECK(value && GlobalSize(value) >= sizeof(DWORD) && *static_cast<const DWORD*>(GlobalLock(value)) == 0);
        if (value)
            GlobalUnlock(value);
    }
    // The clipboard can be open for only one window at a time, so it is closed before the next
    // call has to open it.
    CloseClipboard();
    QD_CHECK(isResult(f.engine.call({"copySensitiveClipboard", DeviceValue({{"text", ""}})}), DeviceValue(true)));

    const std::optional<DeviceReply> install = f.engine.call({"installPackage", DeviceValue({{"filePath", ""}})});
    QD_CHECK(install && install->kind == DeviceReply::Kind::error);
    if (install) {
        QD_CHECK_EQ(install->errorCode, std::string("INVALID_ARGUMENT"));
        QD_CHECK_EQ(install->errorMessage, std::string("Missing filePath parameter"));
    }
    // An unknown method has a reply kind of its own, distinct from the error above.
    const std::optional<DeviceReply> unknown = f.engine.call({"authenticateBiometric", DeviceValue()});
    QD_CHECK(unknown && unknown->kind == DeviceReply::Kind::notImplemented);

    // Switching off answers true just as switching on does, so the hotkey's state is read from the
    // window instead.
    QD_CHECK(isResult(f.engine.call({"setGlobalQuickFillHotkeyEnabled", DeviceValue({{"enabled", false}})}),
                      DeviceValue(true)));
    QD_CHECK(!f.window->HotkeyRegistered());
    // A call without `enabled` counts as switching on.
    QD_CHECK(isResult(f.engine.call({"setGlobalQuickFillHotkeyEnabled", DeviceValue()}), DeviceValue(true)));
    QD_CHECK(f.window->HotkeyRegistered());
}

QD_TEST(normalCloseGivesEverythingBack)
{
    MSG message;
    // Empties the queue first; a WM_QUIT left from earlier would satisfy the check for one below.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    // Held by pointer so that the whole fixture can be destroyed before the last check.
    auto f = std::make_unique<Fixture>();
    QD_CHECK(f->open());
    f->window->SetQuitOnDestroy(true);
    const HWND other = otherWindow();
    // While the window holds the hotkey, nobody else gets it.
    QD_CHECK(!RegisterHotKey(other, 0x5144, MOD_ALT | MOD_CONTROL | MOD_NOREPEAT, 'L'));

    // SendMessageW returns only when the close has been handled, so the checks can follow at once.
    SendMessageW(f->window->Handle(), WM_CLOSE, 0, 0);
    QD_CHECK(f->window->Handle() == nullptr);
    QD_CHECK(!f->window->HotkeyRegistered());
    // The same combination that was refused above is free now. It is given back at once, so that
    // later windows can register it.
    QD_CHECK(RegisterHotKey(other, 0x5144, MOD_ALT | MOD_CONTROL | MOD_NOREPEAT, 'L'));
    UnregisterHotKey(other, 0x5144);
    QD_CHECK(f->logged("host handler cleared"));
    QD_CHECK(f->logged("view controller destroyed"));
    QD_CHECK(f->logged("engine destroyed"));
    // Taken out of the queue as well as checked, so it cannot end a later message loop.
    QD_CHECK(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));

    // With the window gone, these two still answer true.
    for (const char* method : {"bringToForeground", "minimizeToBackground"}) {
        // The engine is destroyed by now, so the call is encoded here and given straight to the
        // window.
        const ChannelWireCodec::Bytes call = ChannelWireCodec::encodeCall({method, DeviceValue()});
        ChannelWireCodec::Bytes reply;
        // The lambda captures nothing, which lets it serve as a plain function pointer; `context`
        // carries the address of `reply`. The answer has to come before HandleDeviceCall returns,
        // as it is decoded right after.
        f->window->HandleDeviceCall(
            call.data(), call.size(),
            [](void* context, const std::uint8_t* bytes, std::size_t size) {
                static_cast<ChannelWireCodec::Bytes*>(context)->assign(bytes, bytes + size);
            },
            &reply);
        const DeviceReply answer = ChannelWireCodec::decodeReply(reply);
        QD_CHECK(answer.kind == DeviceReply::Kind::success && answer.result == DeviceValue(true));
    }

    DestroyWindow(other);
    // The window class is checked once the window object itself is gone, not merely its handle.
    f.reset();
    QD_CHECK(!Win32Window::ClassRegistered());
}
