// The Qt-free codec of the Windows program and the Qt codec of the library and the Linux host
// write the same bytes and read each other's.
#include "channel_wire_cases.h"
#include "core/utils/channel_codec.h"
#include "device_channel_host.h"
#include "native/channel_wire_codec.h"

#include <QTest>

namespace {
// Copies the bytes with an explicit length, so zero bytes inside a message do not cut it short and
// the result does not depend on the vector's lifetime.
QByteArray toQt(const ChannelWireCodec::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

ChannelWireCodec::Bytes fromQt(const QByteArray& bytes)
{
    return ChannelWireCodec::Bytes(bytes.begin(), bytes.end());
}

// "No arguments" is undefined on the wire, as the library's channel sends it.
QCborValue qtArguments(const DeviceValue& arguments)
{
    // Only the top-level value is tested. A null inside a map, as in the "nested map and null"
    // case, goes through toCborValue with the rest of the map.
    return arguments.isNull() ? QCborValue() : DeviceChannelHost::toCborValue(arguments);
}

// Rebuilds the native reply as the Qt type, so both encoders start from the same content. An error
// carries just its code and message over.
ChannelReply qtReply(const DeviceReply& reply)
{
    switch (reply.kind) {
    case DeviceReply::Kind::success:
        // A null result gets no special handling here, unlike null arguments in qtArguments.
        return ChannelReply::success(DeviceChannelHost::toCborValue(reply.result));
    case DeviceReply::Kind::error:
        return ChannelReply::error(QString::fromStdString(reply.errorCode), QString::fromStdString(reply.errorMessage));
    case DeviceReply::Kind::notImplemented:
        break;
    }
    return ChannelReply::notImplemented();
}

// Compares the fields of every kind, so a decoded success with a leftover error text counts as
// different.
bool sameReply(const DeviceReply& a, const DeviceReply& b)
{
    return a.kind == b.kind && a.result == b.result && a.errorCode == b.errorCode && a.errorMessage == b.errorMessage;
}
} // namespace

class ChannelWireCodecTest : public QObject
{
    Q_OBJECT

private slots:
    void bothCodecsWriteTheSameBytesAndReadEachOther()
    {
        for (const ChannelWireCase& c : channelWireCases()) {
            // The Qt side encodes first, from values converted out of the same table entry that
            // the native codec takes directly.
            const QByteArray qtBytes = c.isCall
                ? ChannelCodec::encodeCall({QString::fromStdString(c.call.method), qtArguments(c.call.arguments)})
                : ChannelCodec::encodeReply(qtReply(c.reply));
            const QByteArray nativeBytes =
                toQt(c.isCall ? ChannelWireCodec::encodeCall(c.call) : ChannelWireCodec::encodeReply(c.reply));
            QVERIFY2(nativeBytes == qtBytes,
                     qPrintable(QStringLiteral("%1: native %2, Qt %3")
                                    .arg(QString::fromLatin1(c.name), QString::fromLatin1(nativeBytes.toHex()),
                                         QString::fromLatin1(qtBytes.toHex()))));
            // Together with the check above, this ties both codecs to the recorded bytes;
            // comparing them only with each other would miss a change made to both alike.
            QVERIFY2(qtBytes.toHex() == QByteArray::fromStdString(c.hex), c.name);

            if (c.isCall) {
                const std::optional<DeviceCall> native = ChannelWireCodec::decodeCall(fromQt(qtBytes));
                // The optional is tested first, so a refused message fails the check instead of
                // being dereferenced.
                QVERIFY2(native && native->method == c.call.method && native->arguments == c.call.arguments, c.name);
                const std::optional<ChannelCall> qt = ChannelCodec::decodeCall(nativeBytes);
                QVERIFY2(qt && qt->method.toStdString() == c.call.method
                             && DeviceChannelHost::toDeviceValue(qt->arguments) == c.call.arguments,
                         c.name);
            } else {
                // For "not implemented" the input is empty, and the decoder must turn that into
                // the notImplemented kind.
                QVERIFY2(sameReply(ChannelWireCodec::decodeReply(fromQt(qtBytes)), c.reply), c.name);
                const ChannelReply qt = ChannelCodec::decodeReply(nativeBytes);
                // The decoded Qt reply is checked by encoding it again: the same bytes must come
                // out.
                QVERIFY2(ChannelCodec::encodeReply(qt) == qtBytes, c.name);
            }
        }
    }

    // What the Qt side refuses or reads as "other", the native side does too.
    void readsForeignAndBrokenMessagesAsTheQtSideDoes()
    {
        // Holds no expected outcome, because the Qt codec's answer for the same bytes is the
        // expectation.
        struct Case
        {
            const char* name;
            QByteArray hex;
        };
        const QList<Case> cases = {
            {"not a map", "6161"},
            {"truncated map", "a2666d6574686f64"},
            {"method not a text", "a2666d6574686f64f5"},
            {"empty method", "a1666d6574686f6460"},
            {"invalid UTF-8 in the method", "a1666d6574686f6462c3"},
            {"overlong UTF-8", "a1666d6574686f6462c0af"},
            {"numbers, bytes, arrays and tags as arguments",
             "a2666d6574686f64616d69617267756d656e7473a461611864616220616382010261646c746869733f800000"},
            {"indefinite text and map", "bf666d6574686f647f61616162ff69617267756d656e7473bf617af5ffff"},
            {"repeated key", "a3666d6574686f646161666d6574686f64616269617267756d656e7473f6"},
            {"non-text key", "a3666d6574686f646161016162"},
            {"reserved additional information", "a1666d6574686f647c"},
            {"break outside an indefinite item", "a1666d6574686f64ff"},
        };
        for (const Case& c : cases) {
            // fromHex skips characters that are not hex digits, so a typing slip in a case changes
            // the message without an error.
            const QByteArray bytes = QByteArray::fromHex(c.hex);
            const std::optional<ChannelCall> qt = ChannelCodec::decodeCall(bytes);
            const std::optional<DeviceCall> native = ChannelWireCodec::decodeCall(fromQt(bytes));
            // Both must accept or both must refuse. This has to come before the block below, which
            // dereferences native after testing only qt.
            QVERIFY2(qt.has_value() == native.has_value(), c.name);
            if (qt) {
                QCOMPARE(native->method, qt->method.toStdString());
                QVERIFY2(native->arguments == DeviceChannelHost::toDeviceValue(qt->arguments), c.name);
            }
            // The same bytes also go through the reply decoders, although most cases are shaped
            // like calls; here just the resulting kind is compared.
            const DeviceReply nativeReply = ChannelWireCodec::decodeReply(fromQt(bytes));
            const ChannelReply qtReplyRead = ChannelCodec::decodeReply(bytes);
            // The two kinds are separate enum types, so they are compared as numbers. That needs
            // both enums to give matching kinds the same value.
            QVERIFY2(int(nativeReply.kind) == int(qtReplyRead.kind), c.name);
        }
    }
};

// Runs with a QCoreApplication, so the test needs no display. The moc output is included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ChannelWireCodecTest)
#include "channel_wire_codec_test.moc"
