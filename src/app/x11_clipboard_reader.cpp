#include "app/x11_clipboard_reader.h"

#include "core/utils/import/picked_file_reader.h"
#include "core/utils/secret_bytes.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
struct XcbFree
{
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// One connection and the unmapped window the owner writes the text onto.
class SelectionRequestor
{
public:
    explicit SelectionRequestor(const QByteArray& display)
    {
        int screenNumber = 0;
        _connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
        if (xcb_connection_has_error(_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(_connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem <= 0)
            return;
        _window = xcb_generate_id(_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(_connection, XCB_COPY_FROM_PARENT, _window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        _ok = true;
    }
    ~SelectionRequestor() { xcb_disconnect(_connection); }
    SelectionRequestor(const SelectionRequestor&) = delete;
    SelectionRequestor& operator=(const SelectionRequestor&) = delete;

    bool ok() const { return _ok && !xcb_connection_has_error(_connection); }
    xcb_connection_t* connection() const { return _connection; }
    xcb_window_t window() const { return _window; }

    xcb_atom_t atom(const char* name) const
    {
        const auto cookie = xcb_intern_atom(_connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
        const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(_connection, cookie, nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The next event that `wanted` takes; none when `timeout` passes without one, the
    // connection breaks or `dropped` is set.
    template <typename Wanted>
    XcbReply<xcb_generic_event_t> waitFor(Wanted wanted, std::chrono::milliseconds timeout,
                                          const std::atomic_bool& dropped) const
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point until = Clock::now() + timeout;
        const int fd = xcb_get_file_descriptor(_connection);
        while (true) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(_connection)) {
                XcbReply<xcb_generic_event_t> held(event);
                if (wanted(held.get()))
                    return held;
            }
            if (xcb_connection_has_error(_connection) || dropped)
                return nullptr;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0)
                return nullptr;
            // Short naps, so that a dropped read ends soon.
            pollfd readable{fd, POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        }
    }

private:
    xcb_connection_t* _connection = nullptr;
    xcb_window_t _window = 0;
    bool _ok = false;
};

uint8_t xcbEventType(const xcb_generic_event_t* event)
{
    return event->response_type & 0x7f;
}

// The bytes taken so far, never more than the import takes in, whatever the owner announces
// or sends. They may hold secrets: a larger buffer takes them over and the old one is
// zero-filled before it is freed, and the last one when this goes.
class ClipboardBytes
{
public:
    static constexpr qsizetype cap = qsizetype(PickedFileReader::maxBytes);

    ClipboardBytes() = default;
    ~ClipboardBytes() { wipe(); }
    ClipboardBytes(const ClipboardBytes&) = delete;
    ClipboardBytes& operator=(const ClipboardBytes&) = delete;

    // Room for `bytes` at once (the size an owner announces), up to the cap.
    void reserve(qsizetype bytes) { growTo(std::min(bytes, cap)); }

    // False, with nothing taken, when the bytes would pass the cap.
    bool append(const char* data, qsizetype length)
    {
        if (length > cap - _bytes.size())
            return false;
        const qsizetype needed = _bytes.size() + length;
        if (needed > _bytes.capacity())
            growTo(std::min(cap, std::max(needed, _bytes.capacity() * 2)));
        _bytes.append(data, length);
        return true;
    }

    QByteArrayView view() const { return _bytes; }
    qsizetype size() const { return _bytes.size(); }

    void wipe()
    {
        SecretBytes::wipe(_bytes);
        _bytes = QByteArray();
    }

private:
    void growTo(qsizetype capacity)
    {
        if (capacity <= _bytes.capacity())
            return;
        QByteArray larger;
        larger.reserve(capacity);
        larger.append(_bytes.constData(), _bytes.size());
        wipe();
        _bytes = std::move(larger);
    }

    QByteArray _bytes;
};

enum class Taken { whole, refused, tooLarge };

// What a conversion of the selection brought: its bytes' type, or why there are none.
struct TakenProperty
{
    Taken taken = Taken::refused;
    xcb_atom_t type = XCB_ATOM_NONE;
};

// Appends the property's whole value to `into` and deletes the property: its type, refused
// when it is gone, too large when it would take `into` past its cap.
TakenProperty takeClipboardProperty(const SelectionRequestor& requestor, xcb_atom_t property, ClipboardBytes& into)
{
    // In pieces of 4 MiB: a reply is no larger than that, whatever the owner wrote at once.
    constexpr uint32_t pieceWords = 1u << 20;
    uint32_t offsetWords = 0;
    TakenProperty taken{Taken::whole, XCB_ATOM_NONE};
    while (true) {
        const auto cookie = xcb_get_property(requestor.connection(), 0, requestor.window(), property,
                                             XCB_GET_PROPERTY_TYPE_ANY, offsetWords, pieceWords);
        const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(requestor.connection(), cookie, nullptr));
        if (!reply)
            return {Taken::refused, XCB_ATOM_NONE};
        taken.type = reply->type;
        const int length = xcb_get_property_value_length(reply.get());
        if (length > 0) {
            auto* value = static_cast<char*>(xcb_get_property_value(reply.get()));
            const bool fits = into.append(value, length);
            SecretBytes::wipe(value, static_cast<size_t>(length));
            if (!fits) {
                taken.taken = Taken::tooLarge;
                break;
            }
        }
        if (reply->bytes_after == 0 || length <= 0)
            break;
        offsetWords += static_cast<uint32_t>(length) / 4;
    }
    xcb_delete_property(requestor.connection(), requestor.window(), property);
    xcb_flush(requestor.connection());
    return taken;
}

// The selection converted to `target` on the requestor's window, its bytes in `into`: refused
// when the owner refused it or stopped answering. A large value comes piece by piece (INCR);
// the read stops once it passes the cap.
TakenProperty convertClipboardSelection(const SelectionRequestor& requestor, xcb_atom_t selection, xcb_atom_t target,
                                        xcb_atom_t property, xcb_atom_t incr, std::chrono::milliseconds timeout,
                                        const std::atomic_bool& dropped, ClipboardBytes& into)
{
    constexpr TakenProperty refused{Taken::refused, XCB_ATOM_NONE};
    into.wipe();
    xcb_connection_t* connection = requestor.connection();
    const xcb_window_t window = requestor.window();
    xcb_delete_property(connection, window, property);
    xcb_convert_selection(connection, window, selection, target, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    const XcbReply<xcb_generic_event_t> notified = requestor.waitFor(
        [&](const xcb_generic_event_t* event) {
            if (xcbEventType(event) != XCB_SELECTION_NOTIFY)
                return false;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
            return notify->requestor == window && notify->selection == selection;
        },
        timeout, dropped);
    if (!notified)
        return refused;
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(notified.get())->property == XCB_ATOM_NONE)
        return refused;
    const TakenProperty first = takeClipboardProperty(requestor, property, into);
    if (first.taken != Taken::whole || first.type != incr)
        return first;
    // The owner writes each piece once the last one is deleted; an empty piece ends it. The
    // size it announces is a lower bound, and only a hint: room is made for it up to the cap.
    quint32 announced = 0;
    if (into.size() >= qsizetype(sizeof announced))
        std::memcpy(&announced, into.view().data(), sizeof announced);
    into.wipe();
    into.reserve(qsizetype(announced));
    TakenProperty whole{Taken::whole, XCB_ATOM_NONE};
    while (true) {
        const XcbReply<xcb_generic_event_t> written = requestor.waitFor(
            [&](const xcb_generic_event_t* event) {
                if (xcbEventType(event) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                return change->window == window && change->atom == property && change->state == XCB_PROPERTY_NEW_VALUE;
            },
            timeout, dropped);
        if (!written) {
            into.wipe();
            return refused;
        }
        const qsizetype before = into.size();
        const TakenProperty piece = takeClipboardProperty(requestor, property, into);
        if (piece.taken != Taken::whole) {
            into.wipe();
            return piece;
        }
        if (into.size() == before)
            return whole;
        // The pieces carry the text's own type.
        whole.type = piece.type;
    }
}

// The text of bytes of `type`: STRING is Latin-1, whatever was asked for; anything else is
// taken as UTF-8.
QString decodeClipboardText(QByteArrayView bytes, xcb_atom_t type)
{
    return type == XCB_ATOM_STRING ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}
} // namespace

std::optional<QString> X11ClipboardReader::read(const QByteArray& display, const std::atomic_bool& dropped,
                                                std::chrono::milliseconds timeout)
{
    SelectionRequestor requestor(display);
    if (!requestor.ok())
        return std::nullopt;
    const xcb_atom_t clipboard = requestor.atom("CLIPBOARD");
    const xcb_atom_t utf8 = requestor.atom("UTF8_STRING");
    const xcb_atom_t incr = requestor.atom("INCR");
    const xcb_atom_t property = requestor.atom("QD_CLIPBOARD_TEXT");
    if (clipboard == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE || incr == XCB_ATOM_NONE || property == XCB_ATOM_NONE)
        return std::nullopt;

    // No owner: nothing to wait for.
    const XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        requestor.connection(), xcb_get_selection_owner(requestor.connection(), clipboard), nullptr));
    if (!owner)
        return std::nullopt;
    if (owner->owner == XCB_WINDOW_NONE)
        return QString();

    ClipboardBytes bytes;
    TakenProperty taken =
        convertClipboardSelection(requestor, clipboard, utf8, property, incr, timeout, dropped, bytes);
    if (taken.taken == Taken::refused && !dropped)
        taken =
            convertClipboardSelection(requestor, clipboard, XCB_ATOM_STRING, property, incr, timeout, dropped, bytes);
    if (dropped)
        return QString();
    if (taken.taken == Taken::tooLarge)
        PickedFileReader::failTooLarge();
    if (taken.taken == Taken::refused)
        return QString();
    return decodeClipboardText(bytes.view(), taken.type);
}
