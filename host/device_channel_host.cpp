/*
 * Carries a channel call to the native method table and its answer back. handleDeviceCall()
 * converts the arguments to a DeviceValue, waits on a DispatchAwaiter for the callback-style
 * dispatcher, and converts the reply to CBOR. The two value conversions are recursive and cover
 * null, booleans, text and maps; other kinds lose their content.
 */
#include "device_channel_host.h"

#include <QCborMap>
#include <QProcess>
#include <QStandardPaths>

#include <coroutine>
#include <memory>
#include <utility>

namespace {
// Waits for the dispatcher's answer, which most methods give before dispatch() returns.
class DispatchAwaiter
{
public:
    // The dispatcher is held by reference and must outlive the wait; the call is owned here, in
    // the coroutine's frame.
    DispatchAwaiter(const DeviceCallDispatcher& dispatcher, DeviceCall call)
        : _dispatcher(dispatcher), _call(std::move(call)), _state(std::make_shared<State>())
    {
    }

    bool await_ready() const noexcept { return false; }

    // Handles both an immediate and a later answer. If the callback runs inside dispatch(), no
    // handle is stored yet, so it only sets done, and returning false continues the coroutine
    // without suspending. Otherwise the handle is stored and the callback resumes it. Nothing here
    // is locked, so the answer has to arrive on the same thread.
    bool await_suspend(std::coroutine_handle<> waiting)
    {
        std::shared_ptr<State> state = _state;
        _dispatcher.dispatch(_call, [state](DeviceReply reply) {
            state->reply = std::move(reply);
            state->done = true;
            if (state->waiting)
                std::exchange(state->waiting, {}).resume();
        });
        if (state->done)
            return false;
        state->waiting = waiting;
        return true;
    }

    DeviceReply await_resume() { return std::move(_state->reply); }

private:
    // Shared between the awaiter and the callback, so the callback never has to reach into the
    // awaiter itself.
    struct State
    {
        DeviceReply reply;
        bool done = false;
        std::coroutine_handle<> waiting;
    };

    const DeviceCallDispatcher& _dispatcher;
    DeviceCall _call;
    std::shared_ptr<State> _state;
};

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

// The dispatcher is built from _services, so _services must stay declared before it in the class;
// destruction then runs the other way round, dispatcher first.
DeviceChannelHost::DeviceChannelHost(Services services)
    : _services(std::make_unique<LinuxDeviceServices>(std::move(services)))
    , _dispatcher(std::make_unique<DeviceCallDispatcher>(_services->services()))
{
}

QCoro::Task<ChannelReply> DeviceChannelHost::handleDeviceCall(const ChannelCall& call)
{
    // Everything needed from call is copied before the first suspension, so the reference is not
    // used after it.
    DispatchAwaiter dispatch(*_dispatcher, DeviceCall{call.method.toStdString(), toDeviceValue(call.arguments)});
    const DeviceReply reply = co_await dispatch;
    switch (reply.kind) {
    case DeviceReply::Kind::success:
        co_return ChannelReply::success(toCborValue(reply.result));
    case DeviceReply::Kind::error:
        co_return ChannelReply::error(fromUtf8(reply.errorCode), fromUtf8(reply.errorMessage));
    case DeviceReply::Kind::notImplemented:
        break;
    }
    co_return ChannelReply::notImplemented();
}

DeviceValue DeviceChannelHost::toDeviceValue(const QCborValue& value)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (value.isBool())
        return DeviceValue(value.toBool());
    if (value.isString()) {
        // Our own UTF-8 copy; the value zero-fills it when released.
        QByteArray utf8 = value.toString().toUtf8();
        DeviceValue text(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        // The wipe overwrites the buffer the text was copied from, so it has to come after the
        // copy.
        SecureBuffer::wipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
        return text;
    }
    if (value.isMap()) {
        DeviceValue map = DeviceValue::emptyMap();
        const QCborMap entries = value.toMap();
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            // Only text keys name arguments.
            if (it.key().isString())
                map.insert(it.key().toString().toStdString(), toDeviceValue(it.value()));
        }
        return map;
    }
    // Numbers and arrays end up here. An integer 5 becomes "other", and toCborValue() would turn
    // that into null, so the two conversions are not exact inverses.
    return DeviceValue::other();
}

QCborValue DeviceChannelHost::toCborValue(const DeviceValue& value)
{
    switch (value.kind()) {
    case DeviceValue::Kind::boolean:
        return QCborValue(value.toBool());
    case DeviceValue::Kind::text:
        return QCborValue(fromUtf8(value.text()));
    case DeviceValue::Kind::map: {
        QCborMap map;
        for (const DeviceValue::Entry& entry : value.entries())
            map.insert(fromUtf8(entry.key), toCborValue(entry.value));
        return map;
    }
    case DeviceValue::Kind::null:
    case DeviceValue::Kind::other:
        break;
    }
    return QCborValue(QCborValue::Null);
}

bool DeviceChannelHost::openDesktopSettings()
{
    // Tried in this order; the first program that is found and starts wins. True means only that
    // the process was started, and being detached it outlives this one.
    static const char* const programs[] = {"gnome-control-center", "systemsettings", "xfce4-settings-manager",
                                           "mate-control-center", "lxqt-config", "cinnamon-settings"};
    for (const char* name : programs) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty() && QProcess::startDetached(path, {}))
            return true;
    }
    return false;
}
