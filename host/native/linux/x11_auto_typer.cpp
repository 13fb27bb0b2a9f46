/*
 * Turns a user name and a password into X key events. start() moves the request to a detached
 * thread; run() waits, checks the target window and translates the texts to keysyms, which
 * typeKeysyms() resolves to keycodes and press() sends. Characters the keymap cannot produce
 * directly are typed by changing the server's keyboard mapping for a short time, so the order of
 * remap, wait, type, wait and undo matters. The display connection is opened and closed within
 * run(), and no state is kept between requests.
 */
#include "x11_auto_typer.h"

#include "x11_quick_fill.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <openssl/crypto.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not read
// again. It must run before clear(), which sets the size to 0.
void wipe(std::u32string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size() * sizeof(char32_t));
    text.clear();
}

// Overwrites the elements as raw bytes, so T must be a plain type such as KeySym or Stroke.
template <typename T>
void wipe(std::vector<T>& items)
{
    if (!items.empty())
        OPENSSL_cleanse(items.data(), items.size() * sizeof(T));
    items.clear();
}

// One key to press: a keycode and whether Shift goes with it.
struct Stroke
{
    KeyCode code = 0;
    bool shift = false;
};

// Keycodes the keymap leaves empty, to lend to characters it has no key for.
std::vector<KeyCode> spareKeycodes(Display* display)
{
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    std::vector<KeyCode> spare;
    // Without a mapping there is nothing to lend, and only characters with their own key can be
    // typed.
    if (!map)
        return spare;
    // The table holds perCode keysyms for each keycode, starting at minCode: with minCode 8 and
    // perCode 7, the entries of keycode 10 start at (10 - 8) * 7 = 14. One keysym in any column
    // rules the keycode out.
    for (int code = maxCode; code >= minCode; --code) {
        bool empty = true;
        for (int i = 0; i < perCode && empty; ++i)
            empty = map[(code - minCode) * perCode + i] == NoSymbol;
        if (empty)
            spare.push_back(KeyCode(code));
    }
    XFree(map);
    return spare;
}

void setKeysym(Display* display, KeyCode code, KeySym keysym)
{
    // Both the plain and the shifted column get the keysym, so a lent key needs no Shift. Passing
    // NoSymbol empties the keycode again.
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(display, code, 2, syms, 1);
}

bool modifiersHeld(Display* display)
{
    static const KeySym modifiers[] = {XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R, XK_Shift_L,
                                       XK_Shift_R,   XK_Super_L,   XK_Super_R, XK_Meta_L, XK_Meta_R};
    // One bit for each of 256 keycodes: keycode 37 is bit 5 of byte 4. XKeysymToKeycode gives 0
    // for a modifier the keymap lacks, and that one is skipped.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (KeySym keysym : modifiers) {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        if (code && (keys[code / 8] & (1 << (code % 8))))
            return true;
    }
    return false;
}

void press(Display* display, const Stroke& stroke, KeyCode shiftCode)
{
    if (stroke.shift && shiftCode)
        XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    // The last argument of XTestFakeKeyEvent is a delay in milliseconds; CurrentTime is 0, so the
    // events go out without one.
    XTestFakeKeyEvent(display, stroke.code, True, CurrentTime);
    XTestFakeKeyEvent(display, stroke.code, False, CurrentTime);
    if (stroke.shift && shiftCode)
        XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    XSync(display, False);
}

// Types `keysyms` in order. Keys of the keymap go as they are; the others borrow spare
// keycodes, remapped in batches: the remap is synced and given time to reach the receiver
// before any key that needs it, and undone only after the batch.
void typeKeysyms(Display* display, std::vector<KeySym>& keysyms)
{
    const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    const std::vector<KeyCode> spare = spareKeycodes(display);
    std::size_t next = 0;
    while (next < keysyms.size()) {
        // Maps each borrowed keysym to its keycode within this batch, so a repeated character uses
        // one spare keycode only.
        std::map<KeySym, KeyCode> lent;
        std::vector<Stroke> strokes;
        std::size_t end = next;
        for (; end < keysyms.size(); ++end) {
            const KeySym keysym = keysyms[end];
            const KeyCode code = XKeysymToKeycode(display, keysym);
            // XKeysymToKeycode finds a keysym in any column, so the level is checked: first plain,
            // then with Shift. A character found only elsewhere, such as on a third level, borrows
            // a spare keycode like one without a key.
            if (code && XkbKeycodeToKeysym(display, code, 0, 0) == keysym) {
                strokes.push_back({code, false});
                continue;
            }
            if (code && XkbKeycodeToKeysym(display, code, 0, 1) == keysym) {
                strokes.push_back({code, true});
                continue;
            }
            auto it = lent.find(keysym);
            if (it == lent.end()) {
                // The batch is full, and this character opens the next one. With two spare
                // keycodes and three different unmapped characters, the third is typed in a second
                // batch.
                if (lent.size() == spare.size())
                    break;
                // The count of keysyms lent so far is the index of the next free spare. It
                // restarts at 0 in each batch, since the previous loans were undone.
                it = lent.emplace(keysym, spare[lent.size()]).first;
            }
            strokes.push_back({it->second, false});
        }
        if (end == next)
            break; // no spare keycode at all: the rest cannot be typed
        for (const auto& [keysym, code] : lent)
            setKeysym(display, code, keysym);
        if (!lent.empty()) {
            XSync(display, False);
            std::this_thread::sleep_for(60ms);
        }
        for (const Stroke& stroke : strokes)
            press(display, stroke, shiftCode);
        if (!lent.empty()) {
            // The receiver looks up the keysym when it handles the event, which may be after XSync
            // returns. Undoing the remap too early would leave it with an empty key.
            std::this_thread::sleep_for(150ms);
            for (const auto& entry : lent)
                setKeysym(display, entry.second, NoSymbol);
            XSync(display, False);
        }
        // The strokes spell out the typed text, so they are wiped like the text itself.
        wipe(strokes);
        next = end;
    }
}

void append(std::vector<KeySym>& keysyms, const std::u32string& text)
{
    // Characters without a keysym are left out and the rest is still typed: a carriage return and
    // line feed pair gives a single Return.
    for (char32_t c : text) {
        if (const KeySym keysym = X11AutoTyper::keysymFor(c))
            keysyms.push_back(keysym);
    }
}
} // namespace

unsigned long X11AutoTyper::keysymFor(char32_t c)
{
    if (c == U'\t')
        return XK_Tab;
    if (c == U'\n')
        return XK_Return;
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff)
        return 0;
    // Latin-1 keysyms are the code points; everything else has its Unicode keysym.
    if (c < 0x100)
        return c;
    // The euro sign, U+20AC, becomes 0x010020AC, while U+00E9 was returned above as 0xE9.
    return 0x01000000ul | c;
}

// True means only that the worker was started; whether anything was typed is not reported back.
bool X11AutoTyper::start(Request request)
{
    try {
        std::thread(&X11AutoTyper::run, std::move(request)).detach();
        return true;
    } catch (const std::system_error&) {
        wipe(request.username);
        wipe(request.password);
        return false;
    }
}

void X11AutoTyper::run(Request request)
{
    std::this_thread::sleep_for(140ms);
    Display* display = XOpenDisplay(request.displayName.constData());
    // Without a connection nothing is typed, but the texts are still wiped below. The wait for
    // held modifiers is bounded at 100 polls of 10 ms, about one second, and then the worker goes
    // on.
    if (display) {
        // Keys still held from the palette's shortcut would turn letters into commands.
        for (int i = 0; i < 100 && modifiersHeld(display); ++i)
            std::this_thread::sleep_for(10ms);
        XWindowAttributes attributes;
        const bool viewable =
            XGetWindowAttributes(display, request.target, &attributes) && attributes.map_state == IsViewable;
        // Only into the window that was brought forward, still in front.
        if (viewable && X11QuickFill::related(display, X11QuickFill::foregroundWindow(display), request.target)) {
            // Tab goes in only between two texts that are both present. User name "ab", password
            // "c" and pressEnter give five keysyms: a, b, Tab, c, Return.
            std::vector<KeySym> keysyms;
            append(keysyms, request.username);
            if (!request.username.empty() && !request.password.empty())
                keysyms.push_back(XK_Tab);
            append(keysyms, request.password);
            if (request.pressEnter)
                keysyms.push_back(XK_Return);
            typeKeysyms(display, keysyms);
            wipe(keysyms);
        }
        XCloseDisplay(display);
    }
    wipe(request.username);
    wipe(request.password);
}
