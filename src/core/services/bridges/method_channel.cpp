/*
 * Carries method calls between the app and the host over one shared transport. Outgoing calls are
 * encoded, sent and awaited until the reply arrives; incoming ones are decoded, matched to a
 * handler by channel name and answered with its result. The transport and the handler table are
 * shared by the whole process and have no lock here.
 */
#include "core/services/bridges/method_channel.h"

#include <QFuture>
#include <QPromise>
#include <QCoro/QCoroFuture>

namespace {
std::shared_ptr<ChannelTransport>& currentTransport()
{
    static std::shared_ptr<ChannelTransport> transport;
    return transport;
}

// Never destroyed: the channels are function-local statics too, and may be destroyed
// after a table that was created later.
QHash<QString, MethodChannel::Handler>& handlers()
{
    static auto* map = new QHash<QString, MethodChannel::Handler>;
    return *map;
}

// Handler and call are held by value, so they outlive a suspension even if the table entry is
// replaced or removed meanwhile.
QCoro::Task<void> runIncoming(MethodChannel::Handler handler, ChannelCall call, ChannelTransport::ReplyFn reply)
{
    ChannelReply answer;
    try {
        answer = co_await handler(call);
    } catch (const std::exception& e) {
        // A handler that throws a standard exception still produces a reply, so the host is not
        // left waiting.
        answer = ChannelReply::error(QStringLiteral("HANDLER_FAILED"), QString::fromUtf8(e.what()));
    }
    reply(ChannelCodec::encodeReply(answer));
}
} // namespace

MethodChannel::MethodChannel(QString name) : _name(std::move(name)) {}

MethodChannel::~MethodChannel()
{
    handlers().remove(_name);
}

MethodChannel& MethodChannel::device()
{
    static MethodChannel channel(QStringLiteral("com.quendrel.totp/device"));
    return channel;
}

MethodChannel& MethodChannel::passkeyProvider()
{
    static MethodChannel channel(QStringLiteral("com.quendrel.totp/passkey_provider"));
    return channel;
}

MethodChannel& MethodChannel::aiNotifications()
{
    static MethodChannel channel(QStringLiteral("com.quendrel.totp/ai_notifications"));
    return channel;
}

void MethodChannel::setTransport(std::shared_ptr<ChannelTransport> transport)
{
    // The old transport is disconnected before it is replaced, so it stops delivering calls here
    // even if someone else still holds it.
    if (currentTransport())
        currentTransport()->setIncomingHandler({});
    currentTransport() = std::move(transport);
    if (currentTransport())
        currentTransport()->setIncomingHandler(&MethodChannel::dispatchIncoming);
}

std::shared_ptr<ChannelTransport> MethodChannel::transport()
{
    return currentTransport();
}

QCoro::Task<ChannelReply> MethodChannel::invokeMethod(const QString& method, const QCborValue& arguments) const
{
    // This local share keeps the transport alive until the reply arrives, even if setTransport
    // replaces it during the wait.
    const std::shared_ptr<ChannelTransport> transport = currentTransport();
    if (!transport)
        co_return ChannelReply::notImplemented();

    // Shared because QPromise can only be moved, while the reply callback is a std::function and
    // must be copyable.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();
    // The reply may come before send returns: the future already exists and holds the result until
    // it is awaited.
    transport->send(_name, ChannelCodec::encodeCall({method, arguments}), [promise](const QByteArray& reply) {
        promise->addResult(reply);
        promise->finish();
    });
    QByteArray bytes = co_await future;
    ChannelReply reply = ChannelCodec::decodeReply(bytes);
    co_return reply;
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    if (handler)
        handlers().insert(_name, std::move(handler));
    else
        handlers().remove(_name);
}

void MethodChannel::dispatchIncoming(const QString& channel, const QByteArray& message, ChannelTransport::ReplyFn reply)
{
    const auto call = ChannelCodec::decodeCall(message);
    const auto it = handlers().constFind(channel);
    // An undecodable message and a channel without a handler get the same answer, so the reply
    // function is called on this path too.
    if (!call || it == handlers().constEnd()) {
        reply(ChannelCodec::encodeReply(ChannelReply::notImplemented()));
        return;
    }
    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without being awaited.
    runIncoming(it.value(), *call, std::move(reply));
}
