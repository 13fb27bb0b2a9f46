#pragma once

#include "app/channel_messenger_abi.h"
#include "core/utils/channel_codec.h"

#include <QCoro/QCoroTask>
#include <functional>

// The host end of the channel messenger handed to the application library.
class HostMessenger
{
public:
    using DeviceHandler = std::function<QCoro::Task<ChannelReply>(const ChannelCall& call)>;

    explicit HostMessenger(DeviceHandler deviceHandler);
    HostMessenger(const HostMessenger&) = delete;
    HostMessenger& operator=(const HostMessenger&) = delete;

    const QdChannelMessenger* abi() const { return &_abi; }

    // Host to library, without waiting for or reading a reply.
    void notifyLibrary(const QString& channel, const QString& method, const QCborValue& arguments = {});

private:
    static void send(void* context, const char* channel, const uint8_t* message, size_t size, QdReplyCallback reply,
                     void* replyContext);
    static void setHandler(void* context, QdMessageHandler handler, void* handlerContext);

    QdChannelMessenger _abi{};
    DeviceHandler _deviceHandler;
    QdMessageHandler _libraryHandler = nullptr;
    void* _libraryHandlerContext = nullptr;
};
