#pragma once

#include "core/services/bridges/channel_transport.h"
#include "core/utils/channel_codec.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QTest>
#include <optional>

// The host's side of the device channel: records each call and answers from a table; a
// method without an answer is not served. Replies come from the event loop, like the host's.
class RecordingDeviceHost : public ChannelTransport
{
public:
    QList<ChannelCall> calls;
    QHash<QString, ChannelReply> answers;
    IncomingFn incoming;

    void send(const QString&, const QByteArray& message, ReplyFn reply) override
    {
        const auto call = ChannelCodec::decodeCall(message);
        ChannelReply answer = ChannelReply::notImplemented();
        if (call) {
            calls.append(*call);
            answer = answers.value(call->method, ChannelReply::notImplemented());
        }
        QTimer::singleShot(0, [reply, answer] { reply(ChannelCodec::encodeReply(answer)); });
    }
    void setIncomingHandler(IncomingFn handler) override { incoming = std::move(handler); }

    // Host to library; the reply is read back from the event loop.
    ChannelReply notify(const QString& method)
    {
        std::optional<QByteArray> replied;
        incoming(QStringLiteral("com.quendrel.totp/device"), ChannelCodec::encodeCall({method, {}}),
                 [&replied](const QByteArray& bytes) { replied = bytes; });
        if (!QTest::qWaitFor([&replied] { return replied.has_value(); }, 5000))
            return ChannelReply::error(QStringLiteral("TIMEOUT"), {});
        return ChannelCodec::decodeReply(*replied);
    }
    // Host to library, without waiting for the reply (the library may answer much later).
    void post(const QString& method)
    {
        incoming(QStringLiteral("com.quendrel.totp/device"), ChannelCodec::encodeCall({method, {}}),
                 [](const QByteArray&) {});
    }
    QStringList methods() const
    {
        QStringList names;
        for (const ChannelCall& call : calls)
            names << call.method;
        return names;
    }
};
