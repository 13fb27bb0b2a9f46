#pragma once

#include "core/services/bridges/channel_transport.h"

#include <QHash>
#include <QString>

#include <memory>

// A stand-in for the host's device channel: device identifier and secret wrapping. Replies
// arrive from the event loop, as they do from the real host. Install with install().
class FakeDeviceHost : public ChannelTransport
{
public:
    enum class Mode { serves, notImplemented, platformError, answersWithoutPrefix };

    static std::shared_ptr<FakeDeviceHost> install();
    static void uninstall();

    void send(const QString& channel, const QByteArray& message, ReplyFn reply) override;
    void setIncomingHandler(IncomingFn) override {}

    Mode wrapMode = Mode::serves;
    Mode idMode = Mode::serves;
    QString prefix = QStringLiteral("ls1:");
    QString deviceId = QStringLiteral("fake-machine-0001");
    // Wrapped texts carry this byte; a host with another one refuses to unwrap them, like
    // another user or machine would.
    char hostSecret = 0x5a;
    QHash<QString, int> calls;
};
