#pragma once

#include "secure_buffer.h"

#include <optional>
#include <string>
#include <string_view>

// Standard Base64 (RFC 4648 alphabet, "=" padding) for the device channel. Decoding is
// strict: any character outside the alphabet, misplaced padding or a dangling character
// refuses the whole text, so a damaged secret never decodes to other bytes.
class Base64Codec
{
public:
    static std::string encode(const std::uint8_t* data, std::size_t size);
    static std::string encode(const SecureBuffer& bytes) { return encode(bytes.data(), bytes.size()); }
    // None for text that is not Base64; an empty text decodes to no bytes.
    static std::optional<SecureBuffer> decode(std::string_view text);
};
