/*
 * Wires a ClipboardGuardService to an in-memory clipboard along two paths: the device channel,
 * answered by send() according to host, and the system functions from dependencies(). Both write
 * the same text, but keep separate lists, so a test can tell which path a copy took.
 */
#include "support/fake_clipboard.h"

#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/bridges/method_channel.h"
#include "core/utils/channel_codec.h"
#include "support/event_loop_drain.h"

#include <QTimer>

std::shared_ptr<FakeClipboard> FakeClipboard::install()
{
    auto fake = std::make_shared<FakeClipboard>();
    MethodChannel::setTransport(fake);
    // Done after make_shared because dependencies() uses weak_from_this(), which yields nothing
    // until a shared_ptr owns the object.
    fake->useDependencies(fake->dependencies());
    return fake;
}

void FakeClipboard::useDependencies(ClipboardGuardService::Dependencies dependencies)
{
    // Destroys the previous guard, so a reference obtained earlier from service() must not be used
    // afterwards.
    _service = std::make_unique<ClipboardGuardService>(std::move(dependencies));
}

ClipboardGuardService::Dependencies FakeClipboard::dependencies()
{
    // The fake owns the guard that holds these functions; a strong pointer in them would be a
    // cycle that keeps both alive.
    std::weak_ptr<FakeClipboard> weak = weak_from_this();
    ClipboardGuardService::Dependencies deps;
    deps.timers = timers.factory();
    deps.writeSystem = [weak](const QString& value) {
        const auto self = weak.lock();
        if (!self || !self->systemWritable)
            return false;
        self->systemWrites << value;
        self->text = value;
        return true;
    };
    deps.readSystem = [weak]() -> std::optional<QString> {
        const auto self = weak.lock();
        return self ? self->text : std::nullopt;
    };
    return deps;
}

void FakeClipboard::uninstall()
{
    // Copies still waiting on a reply end now, while the fakes' guards they run in still exist.
    EventLoopDrain::run();
    MethodChannel::setTransport(nullptr);
}

void FakeClipboard::send(const QString&, const QByteArray& message, ReplyFn reply)
{
    const auto call = ChannelCodec::decodeCall(message);
    // Stays the answer for other methods, undecodable messages and Host::notServed.
    ChannelReply answer = ChannelReply::notImplemented();
    if (call && call->method == QLatin1String("copySensitiveClipboard")) {
        const QString value = ChannelCodec::stringArgument(call->arguments, QStringLiteral("text"));
        switch (host) {
        case Host::notServed:
            break;
        case Host::accepts:
            hostWrites << value;
            text = value;
            answer = ChannelReply::success(true);
            break;
        case Host::refuses:
            answer = ChannelReply::success(false);
            break;
        case Host::fails:
            answer = ChannelReply::error(QStringLiteral("CLIPBOARD"), QStringLiteral("fake failure"));
            break;
        }
    }
    const QByteArray bytes = ChannelCodec::encodeReply(answer);
    // Replies only after send() has returned.
    QTimer::singleShot(0, [reply, bytes] { reply(bytes); });
}
