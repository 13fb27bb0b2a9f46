/*
 * Connects the C-style messenger table, which the application library calls, to a coroutine that
 * runs the device handler. A call arrives in send as encoded bytes, is decoded, and goes to
 * answer, which awaits the handler and passes the encoded result to the reply callback. The other
 * direction, notifyLibrary, needs the handler stored by setHandler.
 */
#include "host_messenger.h"

#include "core/utils/secret_bytes.h"

namespace {
// Handler and call are taken by value so that the coroutine frame owns them: send returns as soon
// as the handler suspends, and its locals are gone by then.
QCoro::Task<void> answer(HostMessenger::DeviceHandler handler, ChannelCall call, QdReplyCallback reply,
                         void* replyContext)
{
    ChannelReply result;
    try {
        result = co_await handler(call);
    } catch (const std::exception& e) {
        result = ChannelReply::error(QStringLiteral("HOST_ERROR"), QString::fromUtf8(e.what()));
    }
    QByteArray bytes = ChannelCodec::encodeReply(result);
    reply(replyContext, reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    // The reply may carry an unwrapped secret; the library has taken its own copy.
    SecretBytes::wipe(bytes);
}
} // namespace

HostMessenger::HostMessenger(DeviceHandler deviceHandler) : _deviceHandler(std::move(deviceHandler))
{
    _abi.abiVersion = QD_APP_ABI_VERSION;
    _abi.context = this;
    _abi.send = &HostMessenger::send;
    _abi.setHandler = &HostMessenger::setHandler;
}

void HostMessenger::send(void* context, const char* channel, const uint8_t* message, size_t size,
                         QdReplyCallback reply, void* replyContext)
{
    auto* self = static_cast<HostMessenger*>(context);
    QByteArray bytes(reinterpret_cast<const char*>(message), static_cast<qsizetype>(size));
    const auto call = ChannelCodec::decodeCall(bytes);
    SecretBytes::wipe(bytes);
    // Only the device channel has a native side here; everything else is "not implemented".
    if (!call || !self->_deviceHandler || qstrcmp(channel, QD_DEVICE_CHANNEL) != 0) {
        // Null data with size zero is the "not implemented" reply.
        reply(replyContext, nullptr, 0);
        return;
    }
    answer(self->_deviceHandler, *call, reply, replyContext);
}

void HostMessenger::setHandler(void* context, QdMessageHandler handler, void* handlerContext)
{
    auto* self = static_cast<HostMessenger*>(context);
    self->_libraryHandler = handler;
    self->_libraryHandlerContext = handlerContext;
}

void HostMessenger::notifyLibrary(const QString& channel, const QString& method, const QCborValue& arguments)
{
    // Until the library registers a handler, notifications are dropped, not queued.
    if (!_libraryHandler)
        return;
    const QByteArray name = channel.toUtf8();
    const QByteArray bytes = ChannelCodec::encodeCall({method, arguments});
    // The callback that does nothing discards whatever the library replies.
    _libraryHandler(_libraryHandlerContext, name.constData(), reinterpret_cast<const uint8_t*>(bytes.constData()),
                    static_cast<size_t>(bytes.size()), [](void*, const uint8_t*, size_t) {}, nullptr);
}
