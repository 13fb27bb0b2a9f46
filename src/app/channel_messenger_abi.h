/* The one contract between the host program and the application library.
 * The host loads data/libapp.so and calls qd_app_create_view once; afterwards the two
 * speak only through channel messages (CBOR bytes, see ChannelCodec). Each side copies
 * what it receives; buffers passed in are valid only for the duration of a call. */
#ifndef QD_CHANNEL_MESSENGER_ABI_H
#define QD_CHANNEL_MESSENGER_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QD_APP_ABI_VERSION 1
#define QD_APP_ENTRY_SYMBOL "qd_app_create_view"
#define QD_DEVICE_CHANNEL "com.quendrel.totp/device"

/* Delivers a reply; empty bytes mean "not implemented". May run later, on the UI thread. */
typedef void (*QdReplyCallback)(void* replyContext, const uint8_t* reply, size_t size);

/* Handles one incoming call and must eventually call `reply` exactly once. */
typedef void (*QdMessageHandler)(void* handlerContext, const char* channel, const uint8_t* message,
                                 size_t size, QdReplyCallback reply, void* replyContext);

typedef struct QdChannelMessenger {
    int abiVersion;
    void* context;
    /* Library to host. */
    void (*send)(void* context, const char* channel, const uint8_t* message, size_t size,
                 QdReplyCallback reply, void* replyContext);
    /* Registers the library's handler of host-to-library calls (null removes it). */
    void (*setHandler)(void* context, QdMessageHandler handler, void* handlerContext);
} QdChannelMessenger;

/* Creates the root view for the host's window. argv holds the program's arguments after
 * the program name, in UTF-8. Answers the view (a QWidget*) or null on failure. */
typedef void* (*QdAppCreateViewFn)(int argc, const char* const* argv, const QdChannelMessenger* messenger);

#ifdef __cplusplus
}
#endif

#endif
