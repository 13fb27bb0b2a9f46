#pragma once

#include "device_call.h"
#include "device_reply.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The device channel's wire form without Qt, byte for byte what the Qt side's codec writes:
// a call is the CBOR map {"method": text, "arguments": value}, a reply is empty bytes (not
// implemented), {"result": value} or {"error": {"code": text, "message": text, "details":
// undefined}}. Maps keep their order, texts are definite-length UTF-8, integers and lengths
// take their shortest form.
class ChannelWireCodec
{
public:
    using Bytes = std::vector<std::uint8_t>;

    // Null arguments are written as "no arguments" (undefined), as the library sends them.
    static Bytes encodeCall(const DeviceCall& call);
    // None unless the bytes are one well-formed map with a non-empty text "method".
    static std::optional<DeviceCall> decodeCall(const std::uint8_t* data, std::size_t size);
    static std::optional<DeviceCall> decodeCall(const Bytes& bytes) { return decodeCall(bytes.data(), bytes.size()); }

    static Bytes encodeReply(const DeviceReply& reply);
    // Empty bytes are "not implemented"; bytes that are no well-formed reply read as the error
    // "MALFORMED_REPLY".
    static DeviceReply decodeReply(const std::uint8_t* data, std::size_t size);
    static DeviceReply decodeReply(const Bytes& bytes) { return decodeReply(bytes.data(), bytes.size()); }

    // Zero-fills bytes that may have carried a secret.
    static void wipe(Bytes& bytes);
};
