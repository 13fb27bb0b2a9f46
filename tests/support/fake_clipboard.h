#pragma once

#include "core/services/bridges/channel_transport.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "support/fake_timer_queue.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// An in-memory system clipboard, a device channel that may serve "copySensitiveClipboard"
// and fake timers, with a ClipboardGuardService of its own wired to them (service(), handed
// to the screen under test). install() makes it the device channel. Host replies arrive from
// the event loop, as they do from the real host; await the copy with TaskWaiter.
class FakeClipboard : public ChannelTransport, public std::enable_shared_from_this<FakeClipboard>
{
public:
    enum class Host { notServed, accepts, refuses, fails };

    static std::shared_ptr<FakeClipboard> install();
    // Lets the copies under way end, then restores the real channel (none).
    static void uninstall();
    // The service's dependencies on this fake; tests change one and hand them to
    // useDependencies.
    ClipboardGuardService::Dependencies dependencies();
    // A fresh guard on `dependencies` in place of the one service() had.
    void useDependencies(ClipboardGuardService::Dependencies dependencies);
    // The guard wired to this fake, as the device services hand it to a screen.
    ClipboardGuardService& service() { return *_service; }

    void send(const QString& channel, const QByteArray& message, ReplyFn reply) override;
    void setIncomingHandler(IncomingFn) override {}

    // What the clipboard holds; none when nothing was ever written.
    std::optional<QString> text;
    // False: every system write fails, as with no clipboard at all.
    bool systemWritable = true;
    Host host = Host::notServed;
    // Texts the host's sensitive clipboard took, and texts written through the system one.
    QStringList hostWrites;
    QStringList systemWrites;
    FakeTimerQueue timers;

private:
    std::unique_ptr<ClipboardGuardService> _service;
};
