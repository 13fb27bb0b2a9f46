/* The calls the Windows program makes on the UI engine. The engine is a library in the
 * "data" folder beside the program (QD_ENGINE_LIBRARY_FILE) that exports one function,
 * QD_ENGINE_ENTRY_SYMBOL, answering the table below. Plain C, no Windows headers: a window
 * handle (HWND) and a monitor handle (HMONITOR) travel as void*, texts as UTF-8.
 *
 * The channel messenger has the shape of the Linux host's (channel_messenger_abi.h), seen from
 * the other end: here the engine owns it, so `send` goes from the host to the application
 * library and `setHandler` installs the host's handler of the library's calls. Messages are
 * the CBOR bytes of the channel codec; empty reply bytes mean "not implemented". */
#ifndef QD_ENGINE_EMBEDDING_ABI_H
#define QD_ENGINE_EMBEDDING_ABI_H

#include "channel_messenger_abi.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QD_ENGINE_ABI_VERSION 1
#define QD_ENGINE_LIBRARY_FILE "qd_engine.dll"
#define QD_ENGINE_ENTRY_SYMBOL "qd_engine_api"

typedef struct QdEngine QdEngine;
typedef struct QdViewController QdViewController;
typedef struct QdPluginRegistrar QdPluginRegistrar;

/* What the engine is started with: the "data" folder's files and the entry point's arguments.
 * Valid only for the duration of createEngine; the engine copies what it keeps. */
typedef struct QdEngineProject {
    const char* assetsPath;         /* data\<assets folder> */
    const char* icuDataPath;        /* data\icudtl.dat */
    const char* applicationLibrary; /* data\app.so */
    int argumentCount;              /* the program's arguments after its name */
    const char* const* arguments;
    int engineOption;               /* the further integer option; the host sets 2 */
} QdEngineProject;

typedef void (*QdFrameCallback)(void* context);

typedef struct QdEngineApi {
    int abiVersion;

    /* The engine from the project record; null when it cannot be made. */
    QdEngine* (*createEngine)(const QdEngineProject* project);
    /* Only for an engine that no view controller took. */
    void (*destroyEngine)(QdEngine* engine);

    /* A view controller of the given client size in physical pixels. It takes the engine in
     * every case (on failure the engine is destroyed) and destroys it with itself. */
    QdViewController* (*createViewController)(int width, int height, QdEngine* engine);
    void (*destroyViewController)(QdViewController* controller);
    /* The controller's engine and its view's window (HWND); null when there is none. */
    QdEngine* (*controllerEngine)(QdViewController* controller);
    void* (*viewWindow)(QdViewController* controller);

    /* Sees every message of the top-level window first. Nonzero when it handled the message;
     * then *result is the message's result and the host does nothing more with it. */
    int (*handleTopLevelWindowMessage)(QdViewController* controller, void* window, uint32_t message,
                                       uintptr_t wparam, intptr_t lparam, intptr_t* result);

    /* The system fonts changed. */
    void (*reloadSystemFonts)(QdEngine* engine);
    /* Runs `callback` once, after the next frame is drawn. */
    void (*setNextFrameCallback)(QdEngine* engine, QdFrameCallback callback, void* context);
    /* Draws the view now, even when nothing changed. */
    void (*forceRedraw)(QdViewController* controller);

    /* The DPI of a monitor (HMONITOR). */
    unsigned (*monitorDpi)(void* monitor);
    /* Standard output and error were reopened onto a new console. */
    void (*resyncOutputStreams)(void);

    /* A registrar for the plug-in of this name; null when the engine has none. */
    QdPluginRegistrar* (*registrarForPlugin)(QdEngine* engine, const char* pluginName);

    /* The engine's channel messenger, valid as long as the engine. */
    const QdChannelMessenger* (*messenger)(QdEngine* engine);
} QdEngineApi;

/* The engine library's one export. */
typedef const QdEngineApi* (*QdEngineApiFn)(void);

#ifdef __cplusplus
}
#endif

#endif
