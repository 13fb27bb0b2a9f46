#pragma once

#include "app/channel_messenger_abi.h"

// The engine's channel messenger: two ends of one line. The host's end is the messenger the
// engine hands to the Windows program (its `send` reaches the library, its `setHandler`
// installs the host's handler of the library's calls); the library's end has the Linux
// host's shape, so the library talks through the same transport on both systems. Bytes pass
// through without a copy: each side copies what it keeps, and the sender wipes its buffers.
class EngineMessenger
{
public:
    EngineMessenger();
    EngineMessenger(const EngineMessenger&) = delete;
    EngineMessenger& operator=(const EngineMessenger&) = delete;

    const QdChannelMessenger* hostEnd() const { return &_hostEnd; }
    const QdChannelMessenger* libraryEnd() const { return &_libraryEnd; }

private:
    struct Listener
    {
        QdMessageHandler handler = nullptr;
        void* context = nullptr;
    };

    // A message for `listener`; without one it answers "not implemented" at once.
    static void deliver(const Listener& listener, const char* channel, const uint8_t* message, size_t size,
                        QdReplyCallback reply, void* replyContext);
    static void sendFromHost(void* context, const char* channel, const uint8_t* message, size_t size,
                             QdReplyCallback reply, void* replyContext);
    static void sendFromLibrary(void* context, const char* channel, const uint8_t* message, size_t size,
                                QdReplyCallback reply, void* replyContext);
    static void setHostHandler(void* context, QdMessageHandler handler, void* handlerContext);
    static void setLibraryHandler(void* context, QdMessageHandler handler, void* handlerContext);

    QdChannelMessenger _hostEnd{};
    QdChannelMessenger _libraryEnd{};
    Listener _host;
    Listener _library;
};
