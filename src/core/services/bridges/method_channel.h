#pragma once

#include "core/services/bridges/channel_transport.h"
#include "core/utils/channel_codec.h"

#include <QCborValue>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>

// A named method channel to the host program. Calls are asynchronous and never throw: a
// missing host or an unserved method answers "not implemented", which callers treat as
// "no answer" and fall back.
class MethodChannel
{
public:
    using Handler = std::function<QCoro::Task<ChannelReply>(const ChannelCall& call)>;

    explicit MethodChannel(QString name);
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    static MethodChannel& device();
    static MethodChannel& passkeyProvider();
    static MethodChannel& aiNotifications();

    // Process-wide transport; null detaches (every call then answers "not implemented").
    static void setTransport(std::shared_ptr<ChannelTransport> transport);
    static std::shared_ptr<ChannelTransport> transport();

    const QString& name() const { return _name; }

    QCoro::Task<ChannelReply> invokeMethod(const QString& method, const QCborValue& arguments = {}) const;

    // Calls from the host on this channel; without a handler they answer "not implemented".
    void setMethodCallHandler(Handler handler);

private:
    static void dispatchIncoming(const QString& channel, const QByteArray& message, ChannelTransport::ReplyFn reply);

    QString _name;
};
