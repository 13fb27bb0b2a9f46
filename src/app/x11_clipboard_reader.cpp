#include "app/x11_clipboard_reader.h"

#include <openssl/crypto.h>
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

// Appends the property's whole value to `into` and deletes the property; its type, or none
// when it is gone.
std::optional<xcb_atom_t> takeClipboardProperty(const SelectionRequestor& requestor, xcb_atom_t property,
                                                QByteArray& into)
{
    // In pieces of 4 MiB: a reply is no larger than that, whatever the owner wrote at once.
    constexpr uint32_t pieceWords = 1u << 20;
    uint32_t offsetWords = 0;
    xcb_atom_t type = XCB_ATOM_NONE;
    while (true) {
        const auto cookie = xcb_get_property(requestor.connection(), 0, requestor.window(), property,
                                             XCB_GET_PROPERTY_TYPE_ANY, offsetWords, pieceWords);
        const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(requestor.connection(), cookie, nullptr));
        if (!reply)
            return std::nullopt;
        type = reply->type;
        const int length = xcb_get_property_value_length(reply.get());
        if (length > 0) {
            auto* value = static_cast<char*>(xcb_get_property_value(reply.get()));
            into.append(value, length);
            OPENSSL_cleanse(value, static_cast<size_t>(length));
        }
        if (reply->bytes_after == 0 || length <= 0)
            break;
        offsetWords += static_cast<uint32_t>(length) / 4;
    }
    xcb_delete_property(requestor.connection(), requestor.window(), property);
    xcb_flush(requestor.connection());
    return type;
}

void wipeClipboardBytes(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

// The selection converted to `target` on the requestor's window; false when the owner refused
// it or stopped answering. A large value comes piece by piece (INCR).
bool convertClipboardSelection(const SelectionRequestor& requestor, xcb_atom_t selection, xcb_atom_t target,
                               xcb_atom_t property, xcb_atom_t incr, std::chrono::milliseconds timeout,
                               const std::atomic_bool& dropped, QByteArray& into)
{
    wipeClipboardBytes(into);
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
        return false;
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(notified.get())->property == XCB_ATOM_NONE)
        return false;
    const std::optional<xcb_atom_t> type = takeClipboardProperty(requestor, property, into);
    if (!type)
        return false;
    if (*type != incr)
        return true;
    // The owner writes each piece once the last one is deleted; an empty piece ends it. The
    // size it announces is a lower bound.
    quint32 announced = 0;
    if (into.size() >= qsizetype(sizeof announced))
        std::memcpy(&announced, into.constData(), sizeof announced);
    wipeClipboardBytes(into);
    into.reserve(qsizetype(announced));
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
            wipeClipboardBytes(into);
            return false;
        }
        const qsizetype before = into.size();
        if (!takeClipboardProperty(requestor, property, into)) {
            wipeClipboardBytes(into);
            return false;
        }
        if (into.size() == before)
            return true;
    }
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

    QByteArray bytes;
    QString text;
    if (convertClipboardSelection(requestor, clipboard, utf8, property, incr, timeout, dropped, bytes))
        text = QString::fromUtf8(bytes);
    else if (!dropped
             && convertClipboardSelection(requestor, clipboard, XCB_ATOM_STRING, property, incr, timeout, dropped,
                                          bytes))
        text = QString::fromLatin1(bytes);
    wipeClipboardBytes(bytes);
    if (dropped)
        return QString();
    return text;
}
