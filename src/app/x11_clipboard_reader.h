#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>

// Reads the CLIPBOARD selection's text over an X connection of its own, blocking until the
// owner has sent it all: for a worker thread. A large text comes in many pieces (INCR), each
// answered as it arrives; the UI thread's connection and event loop take no part, so the
// window keeps answering, and this process's own clipboard (which the UI thread serves) can
// be read too. UTF8_STRING is asked first, then STRING; the answer is decoded by the type the
// owner gave it (STRING is Latin-1). Any program may own the clipboard: the read takes in no
// more than a picked file may hold, whatever the owner announces or sends, and wipes the
// bytes it held.
class X11ClipboardReader
{
public:
    // How long the owner may stay silent at any step before the read gives up, as Qt's own
    // clipboard waits.
    static constexpr std::chrono::milliseconds ownerTimeout{5000};

    // The text (empty when the clipboard has no owner or it offers no text, did not answer in
    // time, or `dropped` was set meanwhile); none when no connection to `display` opens.
    // Throws AppException, a file's too-large failure, once the text passes
    // PickedFileReader::maxBytes: the read stops there.
    static std::optional<QString> read(const QByteArray& display, const std::atomic_bool& dropped,
                                       std::chrono::milliseconds timeout = ownerTimeout);
};
