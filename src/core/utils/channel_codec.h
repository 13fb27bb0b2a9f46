#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <optional>

// The wire form of channel messages between the application library and the host.
// A call is a CBOR map {"method": text, "arguments": value}. A reply is either empty
// bytes (the method is not implemented), {"result": value}, or
// {"error": {"code": text, "message": text, "details": value}}.
struct ChannelCall
{
    QString method;
    QCborValue arguments;
};

struct ChannelReply
{
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::notImplemented;
    QCborValue result;
    QString errorCode;
    QString errorMessage;
    QCborValue errorDetails;

    static ChannelReply success(const QCborValue& value);
    static ChannelReply error(const QString& code, const QString& message, const QCborValue& details = {});
    static ChannelReply notImplemented();
};

class ChannelCodec
{
public:
    static QByteArray encodeCall(const ChannelCall& call);
    // None when the bytes are not a well-formed call.
    static std::optional<ChannelCall> decodeCall(const QByteArray& bytes);
    static QByteArray encodeReply(const ChannelReply& reply);
    // Bytes that are neither empty nor a well-formed reply read as an error reply.
    static ChannelReply decodeReply(const QByteArray& bytes);

    // Argument rules of the channel: arguments are read only when they are a map; a text
    // that is missing or not a text reads as empty; a bool that is missing or not a bool
    // reads as its default.
    static QString stringArgument(const QCborValue& arguments, const QString& key);
    static bool boolArgument(const QCborValue& arguments, const QString& key, bool defaultValue);
};
