#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Carries channel messages to the host and back. The host's messenger sits behind it in
// the running app; tests install their own.
class ChannelTransport
{
public:
    using ReplyFn = std::function<void(const QByteArray& reply)>;
    // Handles a call from the host; must call the reply function exactly once.
    using IncomingFn = std::function<void(const QString& channel, const QByteArray& message, ReplyFn reply)>;

    virtual ~ChannelTransport() = default;
    virtual void send(const QString& channel, const QByteArray& message, ReplyFn reply) = 0;
    virtual void setIncomingHandler(IncomingFn handler) = 0;
};
