/*
 * Converts method calls and their replies to CBOR bytes and back. A call is a map with a method
 * and its arguments; a reply is a map with either a result or an error, and empty bytes mean that
 * the method is not implemented. Malformed input is reported through the return value:
 * decodeCall() gives nullopt and decodeReply() an error reply.
 */
#include "core/utils/channel_codec.h"

#include <QCborParserError>

namespace {
const QString kMethod = QStringLiteral("method");
const QString kArguments = QStringLiteral("arguments");
const QString kResult = QStringLiteral("result");
const QString kError = QStringLiteral("error");
} // namespace

ChannelReply ChannelReply::success(const QCborValue& value)
{
    ChannelReply reply;
    reply.kind = Kind::success;
    reply.result = value;
    return reply;
}

ChannelReply ChannelReply::error(const QString& code, const QString& message, const QCborValue& details)
{
    ChannelReply reply;
    reply.kind = Kind::error;
    reply.errorCode = code;
    reply.errorMessage = message;
    reply.errorDetails = details;
    return reply;
}

// Relies on the default value of kind; changing that default would change this reply.
ChannelReply ChannelReply::notImplemented()
{
    return ChannelReply{};
}

QByteArray ChannelCodec::encodeCall(const ChannelCall& call)
{
    QCborMap map;
    map.insert(kMethod, call.method);
    map.insert(kArguments, call.arguments);
    return map.toCborValue().toCbor();
}

std::optional<ChannelCall> ChannelCodec::decodeCall(const QByteArray& bytes)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    const QCborValue method = map.value(kMethod);
    // A call without a method name cannot be dispatched and is refused. Missing arguments are
    // accepted and arrive as an undefined value.
    if (!method.isString() || method.toString().isEmpty())
        return std::nullopt;
    return ChannelCall{method.toString(), map.value(kArguments)};
}

QByteArray ChannelCodec::encodeReply(const ChannelReply& reply)
{
    QCborMap map;
    switch (reply.kind) {
    case ChannelReply::Kind::notImplemented:
        // Empty bytes cannot be confused with a success, which is encoded as a map even when its
        // result is null.
        return {};
    case ChannelReply::Kind::success:
        map.insert(kResult, reply.result);
        break;
    case ChannelReply::Kind::error: {
        QCborMap error;
        error.insert(QStringLiteral("code"), reply.errorCode);
        error.insert(QStringLiteral("message"), reply.errorMessage);
        error.insert(QStringLiteral("details"), reply.errorDetails);
        map.insert(kError, error);
        break;
    }
    }
    return map.toCborValue().toCbor();
}

ChannelReply ChannelCodec::decodeReply(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return ChannelReply::notImplemented();
    QCborParserError parseError;
    const QCborValue value = QCborValue::fromCbor(bytes, &parseError);
    if (parseError.error != QCborError::NoError || !value.isMap())
        return ChannelReply::error(QStringLiteral("MALFORMED_REPLY"), QStringLiteral("Malformed channel reply"));
    const QCborMap map = value.toMap();
    // The presence of the key decides, not its value, so a null result is still a success. If both
    // keys are present, the result wins.
    if (map.contains(kResult))
        return ChannelReply::success(map.value(kResult));
    const QCborValue error = map.value(kError);
    if (error.isMap()) {
        // Fields that are missing or of another type do not fail the decoding: code and message
        // become empty strings, and missing details are undefined.
        const QCborMap e = error.toMap();
        return ChannelReply::error(e.value(QStringLiteral("code")).toString(),
                                   e.value(QStringLiteral("message")).toString(),
                                   e.value(QStringLiteral("details")));
    }
    return ChannelReply::error(QStringLiteral("MALFORMED_REPLY"), QStringLiteral("Malformed channel reply"));
}

// Missing, non-string and empty values all give an empty string, so a caller cannot tell them
// apart.
QString ChannelCodec::stringArgument(const QCborValue& arguments, const QString& key)
{
    if (!arguments.isMap())
        return {};
    const QCborValue value = arguments.toMap().value(key);
    return value.isString() ? value.toString() : QString();
}

bool ChannelCodec::boolArgument(const QCborValue& arguments, const QString& key, bool defaultValue)
{
    if (!arguments.isMap())
        return defaultValue;
    const QCborValue value = arguments.toMap().value(key);
    // There is no conversion: the number 1 or the text "true" gives the default.
    return value.isBool() ? value.toBool() : defaultValue;
}
