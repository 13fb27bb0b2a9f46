/*
 * Converts between bytes and Base64 text without Qt. Encoding takes three bytes at a time and pads
 * a shorter last group; decoding settles length and padding first, then collects six bits per
 * character and writes a byte whenever eight are there.
 */
#include "base64_codec.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

std::string Base64Codec::encode(const std::uint8_t* data, std::size_t size)
{
    std::string out;
    // Every started group of three bytes gives four characters: 4 bytes reserve (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned group = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    if (size - i == 1) {
        const unsigned group = unsigned(data[i]) << 16;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        const unsigned group = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<SecureBuffer> Base64Codec::decode(std::string_view text)
{
    // Padding is optional, but when present it must complete the last group.
    std::size_t length = text.size();
    std::size_t padding = 0;
    while (length > 0 && text[length - 1] == '=' && padding < 2) {
        --length;
        ++padding;
    }
    if (padding > 0 && text.size() % 4 != 0)
        return std::nullopt;
    // One character over a full group holds six bits, too few for a byte.
    if (length % 4 == 1)
        return std::nullopt;

    // Two leftover characters give one byte and three give two: "TWE=" has length 3 here, so 0 + 2
    // bytes.
    SecureBuffer out(length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1));
    std::size_t written = 0;
    unsigned group = 0;
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const int value = valueOf(text[i]);
        if (value < 0)
            return std::nullopt;
        // Older bits fall off the top of the unsigned value, which is harmless because just the
        // lowest bits are read.
        group = (group << 6) | unsigned(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.data()[written++] = static_cast<std::uint8_t>((group >> bits) & 0xFF);
        }
    }
    // The last bits of the decoded secret are still in this local.
    SecureBuffer::wipe(&group, sizeof group);
    out.shrink(written);
    return out;
}
