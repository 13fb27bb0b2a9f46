/*
 * Plays the device side of the method channel in process. install() makes a shared instance the
 * transport, and from then on send() decodes each call, counts it by method name, picks an answer
 * by the mode set for that kind of call and posts the encoded reply. Wrapping is a one-byte XOR
 * that puts the secret in front, which is how unwrapping recognises a text made under another
 * secret.
 */
#include "support/fake_device_host.h"

#include "core/services/bridges/method_channel.h"
#include "core/utils/channel_codec.h"

#include <QCborMap>
#include <QTimer>

std::shared_ptr<FakeDeviceHost> FakeDeviceHost::install()
{
    auto host = std::make_shared<FakeDeviceHost>();
    MethodChannel::setTransport(host);
    return host;
}

void FakeDeviceHost::uninstall()
{
    MethodChannel::setTransport(nullptr);
}

void FakeDeviceHost::send(const QString&, const QByteArray& message, ReplyFn reply)
{
    const auto call = ChannelCodec::decodeCall(message);
    // Stands when the message does not decode, the mode is notImplemented or the method is none of
    // those handled below.
    ChannelReply answer = ChannelReply::notImplemented();
    if (call) {
        calls[call->method] += 1;
        const Mode mode = call->method == QLatin1String("getDeviceUniqueId") ? idMode : wrapMode;
        if (mode == Mode::platformError) {
            answer = ChannelReply::error(QStringLiteral("PLATFORM"), QStringLiteral("fake failure"));
        } else if (mode == Mode::serves || mode == Mode::answersWithoutPrefix) {
            if (call->method == QLatin1String("getDeviceUniqueId")) {
                answer = ChannelReply::success(QStringLiteral("  ") + deviceId + QStringLiteral("\n"));
            } else if (call->method == QLatin1String("wrapDeviceSecret")) {
                QByteArray plain = QByteArray::fromBase64(ChannelCodec::stringArgument(call->arguments, QStringLiteral("plaintext")).toLatin1());
                if (plain.isEmpty()) {
                    answer = ChannelReply::success(QCborValue(QCborValue::Null));
                } else {
                    // With hostSecret 0x5a the plaintext "A" (0x41) becomes the bytes 5a 1b, so
                    // the wrapped text is "ls1:Whs=".
                    QByteArray blob(1, hostSecret);
                    for (char c : plain)
                        blob.append(static_cast<char>(c ^ hostSecret));
                    const QString text = QString::fromLatin1(blob.toBase64());
                    answer = ChannelReply::success(mode == Mode::serves ? prefix + text : text);
                }
            } else if (call->method == QLatin1String("unwrapDeviceSecret")) {
                const QString text = ChannelCodec::stringArgument(call->arguments, QStringLiteral("ciphertext"));
                const QByteArray blob = QByteArray::fromBase64(text.mid(4).toLatin1());
                // Two bytes is the least wrapping produces: the secret and one byte of plaintext.
                if (!text.startsWith(prefix) || blob.size() < 2 || blob[0] != hostSecret) {
                    answer = ChannelReply::success(QCborValue(QCborValue::Null));
                } else {
                    QByteArray plain;
                    for (char c : blob.mid(1))
                        plain.append(static_cast<char>(c ^ hostSecret));
                    answer = ChannelReply::success(QString::fromLatin1(plain.toBase64()));
                }
            }
        }
    }
    const QByteArray bytes = ChannelCodec::encodeReply(answer);
    // The lambda holds copies, since it runs after send() has returned.
    QTimer::singleShot(0, [reply, bytes] { reply(bytes); });
}
