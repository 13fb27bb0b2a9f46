/*
 * Declares a transport that sends through a C messenger and, while a handler is set, receives from
 * it.
 */
#pragma once

#include "app/channel_messenger_abi.h"
#include "core/services/bridges/channel_transport.h"

// The channel transport over the host's C messenger.
class HostMessengerTransport : public ChannelTransport
{
public:
    explicit HostMessengerTransport(const QdChannelMessenger& messenger);
    ~HostMessengerTransport() override;

    void send(const QString& channel, const QByteArray& message, ReplyFn reply) override;
    void setIncomingHandler(IncomingFn handler) override;

private:
    static void onReply(void* replyContext, const uint8_t* reply, size_t size);
    static void onIncoming(void* handlerContext, const char* channel, const uint8_t* message, size_t size,
                           QdReplyCallback reply, void* replyContext);

    // A copy of the table, so the caller's struct may go away, but whatever its context points to
    // must outlive this transport.
    QdChannelMessenger _messenger;
    IncomingFn _incoming;
};
