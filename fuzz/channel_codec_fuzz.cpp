// Channel messages from the other side: any bytes must decode to a call, a reply, or nothing.
#include "core/utils/channel_codec.h"

#include <cstdint>
#include <cstddef>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto call = ChannelCodec::decodeCall(bytes)) {
        (void)ChannelCodec::stringArgument(call->arguments, QStringLiteral("plaintext"));
        (void)ChannelCodec::boolArgument(call->arguments, QStringLiteral("enabled"), true);
        (void)ChannelCodec::encodeCall(*call);
    }
    (void)ChannelCodec::encodeReply(ChannelCodec::decodeReply(bytes));
    return 0;
}
