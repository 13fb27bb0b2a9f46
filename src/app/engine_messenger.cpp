/*
 * Joins two C function tables back to back: a message sent through one end runs the handler
 * installed through the other, directly on the caller's stack. Both tables carry this object's
 * address as their context, which the static functions cast back, so the object must outlive each
 * use of either table. Nothing is queued: a message sent before the other side has installed its
 * handler is answered empty and lost.
 */
#include "app/engine_messenger.h"

EngineMessenger::EngineMessenger()
{
    _hostEnd.abiVersion = QD_APP_ABI_VERSION;
    _hostEnd.context = this;
    _hostEnd.send = &EngineMessenger::sendFromHost;
    _hostEnd.setHandler = &EngineMessenger::setHostHandler;
    _libraryEnd.abiVersion = QD_APP_ABI_VERSION;
    _libraryEnd.context = this;
    _libraryEnd.send = &EngineMessenger::sendFromLibrary;
    _libraryEnd.setHandler = &EngineMessenger::setLibraryHandler;
}

void EngineMessenger::deliver(const Listener& listener, const char* channel, const uint8_t* message, size_t size,
                              QdReplyCallback reply, void* replyContext)
{
    if (!listener.handler) {
        if (reply)
            reply(replyContext, nullptr, 0);
        return;
    }
    listener.handler(listener.context, channel, message, size, reply, replyContext);
}

namespace {
// Lets a handler call its reply without a null test, as HostMessengerTransport::onIncoming does.
void dropReply(void*, const uint8_t*, size_t) {}
} // namespace

void EngineMessenger::sendFromHost(void* context, const char* channel, const uint8_t* message, size_t size,
                                   QdReplyCallback reply, void* replyContext)
{
    // The hotkey call is sent without a reply callback; the library answers every call.
    if (!reply)
        reply = &dropReply;
    deliver(static_cast<EngineMessenger*>(context)->_library, channel, message, size, reply, replyContext);
}

void EngineMessenger::sendFromLibrary(void* context, const char* channel, const uint8_t* message, size_t size,
                                      QdReplyCallback reply, void* replyContext)
{
    deliver(static_cast<EngineMessenger*>(context)->_host, channel, message, size, reply, replyContext);
}

void EngineMessenger::setHostHandler(void* context, QdMessageHandler handler, void* handlerContext)
{
    // A null handler clears the context too, so no stale pointer stays behind.
    static_cast<EngineMessenger*>(context)->_host = {handler, handler ? handlerContext : nullptr};
}

void EngineMessenger::setLibraryHandler(void* context, QdMessageHandler handler, void* handlerContext)
{
    static_cast<EngineMessenger*>(context)->_library = {handler, handler ? handlerContext : nullptr};
}
