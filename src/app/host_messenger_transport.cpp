/*
 * Adapts the messenger's plain C callbacks to the transport's function objects by passing pointers
 * through the void contexts. An outgoing message carries its reply function, an incoming one the
 * transport itself. Where there is no send function or no handler, an empty answer is given at
 * once, so the caller is not left waiting.
 */
#include "app/host_messenger_transport.h"

#include "core/utils/secret_bytes.h"

HostMessengerTransport::HostMessengerTransport(const QdChannelMessenger& messenger) : _messenger(messenger) {}

HostMessengerTransport::~HostMessengerTransport()
{
    // The messenger may still hold `this` as handler context; a message arriving later would reach
    // a destroyed object.
    if (_messenger.setHandler)
        _messenger.setHandler(_messenger.context, nullptr, nullptr);
}

void HostMessengerTransport::send(const QString& channel, const QByteArray& message, ReplyFn reply)
{
    if (!_messenger.send) {
        reply({});
        return;
    }
    const QByteArray name = channel.toUtf8();
    // The reply may come after send has returned, so the function lives on the heap until onReply
    // frees it. The messenger must reply exactly once: a second reply would use freed memory, and
    // a missing one would leak it.
    auto* context = new ReplyFn(std::move(reply));
    _messenger.send(_messenger.context, name.constData(), reinterpret_cast<const uint8_t*>(message.constData()),
                    static_cast<size_t>(message.size()), &HostMessengerTransport::onReply, context);
}

void HostMessengerTransport::onReply(void* replyContext, const uint8_t* reply, size_t size)
{
    auto* fn = static_cast<ReplyFn*>(replyContext);
    // Our own copy; the host wipes its buffer once we return.
    QByteArray bytes(reinterpret_cast<const char*>(reply), static_cast<qsizetype>(size));
    (*fn)(bytes);
    SecretBytes::wipe(bytes);
    delete fn;
}

void HostMessengerTransport::setIncomingHandler(IncomingFn handler)
{
    _incoming = std::move(handler);
    if (!_messenger.setHandler)
        return;
    if (_incoming)
        _messenger.setHandler(_messenger.context, &HostMessengerTransport::onIncoming, this);
    else
        _messenger.setHandler(_messenger.context, nullptr, nullptr);
}

void HostMessengerTransport::onIncoming(void* handlerContext, const char* channel, const uint8_t* message, size_t size,
                                        QdReplyCallback reply, void* replyContext)
{
    auto* self = static_cast<HostMessengerTransport*>(handlerContext);
    const QByteArray bytes(reinterpret_cast<const char*>(message), static_cast<qsizetype>(size));
    // Captures both pointers by value, so a copy of it still works after this function has
    // returned.
    auto respond = [reply, replyContext](const QByteArray& answer) {
        reply(replyContext, reinterpret_cast<const uint8_t*>(answer.constData()), static_cast<size_t>(answer.size()));
    };
    if (!self->_incoming) {
        respond({});
        return;
    }
    self->_incoming(QString::fromUtf8(channel), bytes, respond);
}
