// The hotkey, the keystrokes and the auto-typer with its foreground checks.
#include "test_registry.h"

#include "native/device_call_dispatcher.h"
#include "win32_auto_typer.h"
#include "win32_device_services.h"
#include "win32_keystroke_builder.h"
#include "win32_quick_fill_hotkey.h"
#include "win32_window_control.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {
// A real top-level window of the system's STATIC class, so no class has to be registered. The
// tests use it as host, target or foreground wherever the code asks Windows about a handle. It is
// visible by default; a style without WS_VISIBLE gives a hidden one.
struct Window
{
    HWND handle;
    explicit Window(DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE)
        : handle(CreateWindowExW(0, L"STATIC", L"qd test", style, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr))
    {
    }
    ~Window()
    {
        // The handle is null when creation failed, and then there is nothing to destroy.
        if (handle)
            DestroyWindow(handle);
    }
};

// The parts of a keyboard event that the tests compare. A virtual key has its code in vk and zero
// in scan; a Unicode event has zero in vk and the UTF-16 unit in scan.
struct Key
{
    WORD vk;
    WORD scan;
    DWORD flags;
    bool operator==(const Key& other) const = default;
};

// Reduces the system's events to comparable keys and keeps their order, so a whole sequence can be
// checked with one ==.
std::vector<Key> keys(const std::vector<INPUT>& events)
{
    std::vector<Key> out;
    for (const INPUT& e : events) {
        // INPUT holds a union, so ki means something only for keyboard events. Time and extra info
        // are checked here because Key drops them.
        QD_CHECK(e.type == INPUT_KEYBOARD && e.ki.time == 0 && e.ki.dwExtraInfo == 0);
        out.push_back({e.ki.wVk, e.ki.wScan, e.ki.dwFlags});
    }
    return out;
}

// The expected events for plain text: a press and a release for each UTF-16 unit, so a character
// outside the basic plane takes four events.
std::vector<Key> unicode(std::wstring_view text)
{
    std::vector<Key> out;
    for (wchar_t unit : text) {
        out.push_back({0, static_cast<WORD>(unit), KEYEVENTF_UNICODE});
        out.push_back({0, static_cast<WORD>(unit), KEYEVENTF_UNICODE | KEYEVENTF_KEYUP});
    }
    return out;
}

// Tab and Enter are expected as virtual keys, not as Unicode characters; a press has no flags.
std::vector<Key> virtualKey(WORD vk)
{
    return {{vk, 0, 0}, {vk, 0, KEYEVENTF_KEYUP}};
}

std::vector<Key> join(std::initializer_list<std::vector<Key>> parts)
{
    std::vector<Key> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// What the typer's worker sent, and where the foreground is as it looks.
struct Recorder
{
    // The hooks run on the typer's worker while the test thread polls sentCount, so both take this
    // lock.
    std::mutex lock;
    // One entry for each sendInput call, so its size counts batches and not keystrokes.
    std::vector<std::vector<Key>> sent;
    // The tests change this only while no typing is under way, since they write it without the
    // lock.
    HWND foreground = nullptr;

    // The hooks keep a plain pointer to this recorder, which must therefore live until the worker
    // has made its last call. The short default delay keeps the tests quick; a longer one holds
    // the worker back so that a test can act in between.
    Win32AutoTyper::Hooks hooks(std::chrono::milliseconds delay = std::chrono::milliseconds(1))
    {
        Win32AutoTyper::Hooks h;
        h.foregroundWindow = [this] {
            std::lock_guard guard(lock);
            return foreground;
        };
        h.sendInput = [this](std::vector<INPUT>& events) {
            std::lock_guard guard(lock);
            sent.push_back(keys(events));
            // SendInput returns how many events it inserted, so the full count tells the typer
            // that everything went out.
            return static_cast<UINT>(events.size());
        };
        h.settleDelay = delay;
        return h;
    }
    std::size_t sentCount()
    {
        std::lock_guard guard(lock);
        return sent.size();
    }
};

// Polls up to 400 times with 5 ms between, about two seconds, then gives false if the typer is
// still busy, so a stuck worker fails the test instead of hanging it.
bool waitIdle(const Win32AutoTyper& typer)
{
    for (int i = 0; i < 400 && typer.isTyping(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !typer.isTyping();
}
} // namespace

QD_TEST(keystrokesForUnicodeTextWithTabAndEnter)
{
    const std::wstring username = L"ann\u00E9";
    const std::wstring password = L"p\u00E4ssw\u00F6rd\u20AC\U0001F600";
    QD_CHECK_EQ(password.size(), std::size_t(11)); // the emoji is a surrogate pair
    const std::vector<Key> events = keys(Win32KeystrokeBuilder::build(username, password, true));
    QD_CHECK(events == join({unicode(username), virtualKey(VK_TAB), unicode(password), virtualKey(VK_RETURN)}));
    // 34 events: the username fills 0 to 7, Tab 8 and 9, the password 10 to 31, Enter 32 and 33.
    // The emoji's presses are thus at 28 and 30, which the next check counts from the end as 6 and
    // 4.
    QD_CHECK_EQ(events.size(), std::size_t(2 * (4 + 1 + 11 + 1)));
    // The pair goes out as its two units, high surrogate first.
    QD_CHECK(events[events.size() - 6].scan == 0xD83D && events[events.size() - 4].scan == 0xDE00);

    // Tab only separates two filled fields: with either one empty it is left out. Enter depends on
    // the flag alone.
    QD_CHECK(keys(Win32KeystrokeBuilder::build(L"", password, false)) == unicode(password));
    QD_CHECK(keys(Win32KeystrokeBuilder::build(username, L"", false)) == unicode(username));
    QD_CHECK(keys(Win32KeystrokeBuilder::build(L"", L"", true)) == virtualKey(VK_RETURN));
}

QD_TEST(autoTypeTypesIntoTheRememberedTarget)
{
    Window host;
    Window target;
    Recorder recorder;
    Win32AutoTyper typer(recorder.hooks());
    typer.setHostWindow(host.handle);
    QD_CHECK(host.handle && target.handle);

    // Before any hotkey press there is no target.
    QD_CHECK(!typer.startAutoType("ann", "pw", false));
    // The host's own window and things that are not windows never become the target.
    typer.rememberTarget(host.handle);
    typer.rememberTarget(nullptr);
    typer.rememberTarget(reinterpret_cast<HWND>(0x7777));
    QD_CHECK(typer.target() == nullptr);
    typer.rememberTarget(target.handle);
    QD_CHECK(typer.target() == target.handle);
    // A refused window leaves the earlier target in place instead of clearing it.
    typer.rememberTarget(host.handle);
    QD_CHECK(typer.target() == target.handle);

    // The worker sends only while the target is in front, so the hook has to report it before
    // typing starts.
    recorder.foreground = target.handle;
    // Two empty texts are refused even with Enter asked for, although the builder alone would
    // produce a lone Enter.
    QD_CHECK(!typer.startAutoType("", "", true));
    // The typer takes UTF-8: the two bytes C3 A4 must arrive as the single unit U+00E4.
    QD_CHECK(typer.startAutoType("ann", "p\xC3\xA4ss", true));
    QD_CHECK(waitIdle(typer));
    QD_CHECK(typer.startAutoType("", "pw", false));
    QD_CHECK(waitIdle(typer));
    QD_CHECK_EQ(recorder.sentCount(), std::size_t(2));
    QD_CHECK(recorder.sent[0] == join({unicode(L"ann"), virtualKey(VK_TAB), unicode(L"p\u00E4ss"), virtualKey(VK_RETURN)}));
    QD_CHECK(recorder.sent[1] == unicode(L"pw"));
}

QD_TEST(autoTypeAfterTheUserSwitchedAwayTypesNothing)
{
    Window target;
    Window elsewhere;
    Recorder recorder;
    Win32AutoTyper typer(recorder.hooks());
    typer.rememberTarget(target.handle);
    recorder.foreground = elsewhere.handle;
    // Starting still succeeds with another window in front; the mismatch shows only in that
    // nothing is sent.
    QD_CHECK(typer.startAutoType("ann", "pw", true));
    QD_CHECK(waitIdle(typer));
    QD_CHECK_EQ(recorder.sentCount(), std::size_t(0));

    // A hidden target gets nothing either.
    Window hidden(WS_OVERLAPPEDWINDOW);
    typer.rememberTarget(hidden.handle);
    // The hidden window is reported as the foreground, so its being hidden is the only reason left
    // to send nothing.
    recorder.foreground = hidden.handle;
    QD_CHECK(typer.startAutoType("ann", "pw", true));
    QD_CHECK(waitIdle(typer));
    QD_CHECK_EQ(recorder.sentCount(), std::size_t(0));

    // A target that was closed is refused at once.
    HWND closed = CreateWindowExW(0, L"STATIC", L"gone", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Remembered while it still exists and destroyed afterwards, so the start itself has to notice
    // that the handle is dead.
    typer.rememberTarget(closed);
    DestroyWindow(closed);
    QD_CHECK(!typer.startAutoType("ann", "pw", false));
}

QD_TEST(oneAutoTypeAtATime)
{
    Window target;
    Recorder recorder;
    // The long delay keeps the first run pending while the second is asked for.
    Win32AutoTyper typer(recorder.hooks(std::chrono::milliseconds(300)));
    typer.rememberTarget(target.handle);
    recorder.foreground = target.handle;
    QD_CHECK(typer.startAutoType("first", "one", false));
    QD_CHECK(typer.isTyping());
    // Refused while the first waits: the keystrokes of the two would interleave.
    QD_CHECK(!typer.startAutoType("second", "two", false));
    QD_CHECK(waitIdle(typer));
    QD_CHECK(typer.startAutoType("third", "three", false));
    QD_CHECK(waitIdle(typer));
    // Two batches from three starts: the refused one was dropped, not queued for later.
    QD_CHECK_EQ(recorder.sentCount(), std::size_t(2));
    QD_CHECK(recorder.sent[0] == join({unicode(L"first"), virtualKey(VK_TAB), unicode(L"one")}));
    QD_CHECK(recorder.sent[1] == join({unicode(L"third"), virtualKey(VK_TAB), unicode(L"three")}));
}

QD_TEST(theWorkerOutlivesItsTyperSafely)
{
    Window target;
    auto recorder = std::make_shared<Recorder>();
    recorder->foreground = target.handle;
    {
        // The typer leaves this scope while its worker is still expected to be in the 50 ms delay.
        // The recorder is declared outside, because the hooks are called after the typer is gone.
        Win32AutoTyper typer(recorder->hooks(std::chrono::milliseconds(50)));
        typer.rememberTarget(target.handle);
        QD_CHECK(typer.startAutoType("u", "p", false));
    }
    // No typer is left to ask whether it is busy, so the recorder is polled instead, for about a
    // second.
    for (int i = 0; i < 200 && recorder->sentCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QD_CHECK_EQ(recorder->sentCount(), std::size_t(1));
}

QD_TEST(hotkeyIsRegisteredWithItsIdAndModifiers)
{
    struct Registration
    {
        HWND window;
        int id;
        UINT modifiers;
        UINT key;
    };
    std::vector<Registration> registered;
    std::vector<int> unregistered;
    // Captured by reference, so changing it later changes what the next registration attempt
    // returns.
    bool answer = true;
    Win32QuickFillHotkey::Calls calls;
    calls.registerHotKey = [&](HWND window, int id, UINT modifiers, UINT key) -> BOOL {
        registered.push_back({window, id, modifiers, key});
        return answer;
    };
    calls.unregisterHotKey = [&](HWND, int id) -> BOOL {
        unregistered.push_back(id);
        return TRUE;
    };
    Win32QuickFillHotkey hotkey(calls);
    // No window yet: nothing to register for.
    QD_CHECK(!hotkey.setEnabled(true));
    QD_CHECK(registered.empty());

    // Any non-null value will do as a window here, since the replaced calls never pass it to
    // Windows.
    const HWND window = reinterpret_cast<HWND>(0x1234);
    hotkey.setHostWindow(window);
    QD_CHECK(hotkey.setEnabled(true));
    QD_CHECK_EQ(registered.size(), std::size_t(1));
    QD_CHECK(registered[0].window == window);
    QD_CHECK_EQ(registered[0].id, 0x5144);
    // MOD_ALT (1), MOD_CONTROL (2) and MOD_NOREPEAT (0x4000) together: holding the keys down must
    // not send repeated presses.
    QD_CHECK_EQ(registered[0].modifiers, UINT(0x4003));
    // The virtual key of the letter L; it has to agree with the label "Ctrl+Alt+L" in the
    // capabilities.
    QD_CHECK_EQ(registered[0].key, UINT(0x4C));
    // Already registered: not asked again.
    QD_CHECK(hotkey.setEnabled(true) && registered.size() == 1 && hotkey.registered());

    QD_CHECK(hotkey.setEnabled(false) && !hotkey.registered());
    QD_CHECK(unregistered == std::vector<int>({0x5144}));
    // Disabling twice succeeds, but Windows is asked to unregister only once.
    QD_CHECK(hotkey.setEnabled(false) && unregistered.size() == 1);

    answer = false; // another program holds the combination
    QD_CHECK(!hotkey.setEnabled(true) && !hotkey.registered());

    answer = true;
    QD_CHECK(hotkey.setEnabled(true));
    hotkey.release();
    // The second unregistration comes from release; the failed attempt before it added none, as
    // nothing was held then.
    QD_CHECK(!hotkey.registered() && unregistered.size() == 2);
}

QD_TEST(hotkeyMessagesAndTheRealRegistration)
{
    Window host;
    Win32QuickFillHotkey hotkey;
    hotkey.setHostWindow(host.handle);
    // This goes to Windows itself, so it needs the combination to be free on the machine running
    // the test.
    QD_CHECK(hotkey.setEnabled(true));
    QD_CHECK(hotkey.registered());

    int presses = 0;
    hotkey.setPressedHandler([&] { ++presses; });
    QD_CHECK(hotkey.handleHotkeyMessage(0x5144));
    // A foreign id is answered with false and does not reach the handler.
    QD_CHECK(!hotkey.handleHotkeyMessage(0x5145));
    QD_CHECK_EQ(presses, 1);

    // Through the table, with the flag reported by the capabilities.
    DeviceCallDispatcher::Services services;
    services.hotkey = &hotkey;
    DeviceCallDispatcher dispatcher(services);
    std::optional<DeviceReply> answer;
    dispatcher.dispatch({"setGlobalQuickFillHotkeyEnabled", DeviceValue({{"enabled", false}})},
                        [&](DeviceReply reply) { answer = std::move(reply); });
    // The true here says that the call worked, not that the hotkey is on: it has just been
    // switched off.
    QD_CHECK(answer && answer->result == DeviceValue(true) && !hotkey.registered());
    // Without the "enabled" argument the call switches the hotkey on.
    dispatcher.dispatch({"setGlobalQuickFillHotkeyEnabled", {}}, [&](DeviceReply reply) { answer = std::move(reply); });
    QD_CHECK(answer && answer->result == DeviceValue(true) && hotkey.registered());
    dispatcher.dispatch({"getDesktopAutofillCapabilities", {}}, [&](DeviceReply reply) { answer = std::move(reply); });
    QD_CHECK(answer && answer->result.value("globalHotkeyRegistered") == DeviceValue(true));
}

QD_TEST(windowCallsAnswerTrueEvenWhenTheWindowIsGone)
{
    Win32WindowControl window;
    HWND gone = CreateWindowExW(0, L"STATIC", L"gone", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    window.setWindow(gone);
    // Destroyed after it was handed over, so the control is left holding a dead handle.
    DestroyWindow(gone);
    DeviceCallDispatcher::Services services;
    services.window = &window;
    DeviceCallDispatcher dispatcher(services);
    for (const char* method : {"bringToForeground", "minimizeToBackground"}) {
        std::optional<DeviceReply> answer;
        dispatcher.dispatch({method, {}}, [&](DeviceReply reply) { answer = std::move(reply); });
        QD_CHECK(answer && answer->result == DeviceValue(true));
    }

    Window live;
    window.setWindow(live.handle);
    window.minimizeToBackground();
    QD_CHECK(IsIconic(live.handle));
    window.bringToForeground();
    QD_CHECK(!IsIconic(live.handle) && IsWindowVisible(live.handle));
}

QD_TEST(hotkeyPressChoosesTheTargetRaisesTheHostAndTypesThere)
{
    Window host;
    Window browser;
    Recorder recorder;
    Win32DeviceServices::Options options;
    // Only the typing is replaced; the hotkey and the window calls are the real ones.
    options.typing = recorder.hooks();
    Win32DeviceServices services(options);
    DeviceCallDispatcher dispatcher(services.services());
    int notified = 0;
    services.attachWindow(host.handle, [&] { ++notified; });
    // Attaching the window registers the hotkey by itself, with no call through the table.
    QD_CHECK(services.hotkey().registered());

    // Runs one call through the table and returns its result, or DeviceValue::other() when no
    // reply came before dispatch returned.
    const auto call = [&dispatcher](const std::string& method, DeviceValue arguments) {
        std::optional<DeviceReply> answer;
        dispatcher.dispatch({method, std::move(arguments)}, [&](DeviceReply reply) { answer = std::move(reply); });
        return answer ? answer->result : DeviceValue::other();
    };
    // Before any press there is nowhere to type.
    QD_CHECK(call("performAutoType", DeviceValue({{"username", "ann"}, {"password", "pw"}})) == DeviceValue(false));

    // Minimized first, so that the later check proves the press brought the host back.
    ShowWindow(host.handle, SW_MINIMIZE);
    recorder.foreground = browser.handle;
    QD_CHECK(!services.handleHotkeyMessage(0x1111));
    QD_CHECK_EQ(notified, 0);
    QD_CHECK(services.handleHotkeyMessage(0x5144));
    QD_CHECK_EQ(notified, 1);
    QD_CHECK(services.autoTyper().target() == browser.handle);
    QD_CHECK(!IsIconic(host.handle));

    // A press while the host itself is in front keeps the earlier target.
    recorder.foreground = host.handle;
    QD_CHECK(services.handleHotkeyMessage(0x5144));
    QD_CHECK(services.autoTyper().target() == browser.handle);

    recorder.foreground = browser.handle;
    QD_CHECK(call("performAutoType", DeviceValue({{"username", "ann"}, {"password", "pw"}, {"pressEnter", true}})) ==
             DeviceValue(true));
    QD_CHECK(IsIconic(host.handle)); // the host steps aside while typing
    QD_CHECK(waitIdle(services.autoTyper()));
    QD_CHECK_EQ(recorder.sentCount(), std::size_t(1));
    QD_CHECK(recorder.sent[0] == join({unicode(L"ann"), virtualKey(VK_TAB), unicode(L"pw"), virtualKey(VK_RETURN)}));

    const DeviceValue caps = call("getDesktopAutofillCapabilities", {});
    QD_CHECK(caps == DeviceValue({{"globalHotkeySupported", true},
                                  {"globalHotkeyRegistered", true},
                                  {"autoTypeSupported", true},
                                  {"sensitiveClipboardSupported", true},
                                  {"hotkeyLabel", "Ctrl+Alt+L"}}));
    services.detachWindow();
    QD_CHECK(!services.hotkey().registered());
    // With the window detached there is nothing to register for, so switching on answers false.
    QD_CHECK(call("setGlobalQuickFillHotkeyEnabled", {}) == DeviceValue(false));
}
