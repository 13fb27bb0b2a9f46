/*
 * Converts bytes to Base32 text and back by pushing bits through a small integer buffer, eight in
 * and five out or the reverse. Both encode overloads share one loop, and decode reads symbols
 * through a table built at compile time. Decoding reports failure as an empty optional and does
 * not throw on bad text.
 */
#include "core/utils/codes/base32_codec.h"

#include <array>
#include <cstdint>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The 5-bit value of each ASCII symbol, either case; -1 for anything else.
constexpr auto kValues = [] {
    std::array<signed char, 128> table{};
    // Zero is the value of "A", so unused entries need -1 to be told apart from a real symbol.
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 26; ++i) {
        table[std::size_t('A' + i)] = static_cast<signed char>(i);
        table[std::size_t('a' + i)] = static_cast<signed char>(i);
    }
    for (int i = 0; i < 6; ++i)
        table[std::size_t('2' + i)] = static_cast<signed char>(26 + i);
    return table;
}();

int symbolValue(char16_t c)
{
    return c < 128 ? kValues[c] : -1;
}

QString encodeRaw(const std::uint8_t* data, std::size_t size)
{
    QString out;
    // Rounds up to whole symbols: 3 bytes are 24 bits, (24 + 4) / 5 = 5 symbols.
    out.reserve(static_cast<qsizetype>((size * 8 + 4) / 5));
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        buffer = (buffer << 8) | data[i];
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.append(QLatin1Char(kAlphabet[(buffer >> bits) & 0x1f]));
        }
        buffer &= (1u << bits) - 1;
    }
    // Left-over bits move to the top of a last symbol: the byte 0xFF gives 31 ("7"), then 111
    // becomes 11100 = 28 ("4"), so "74".
    if (bits > 0)
        out.append(QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 0x1f]));
    return out;
}
} // namespace

QString Base32Codec::encode(const QByteArray& bytes)
{
    return encodeRaw(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

QString Base32Codec::encode(const SecretBytes& bytes)
{
    return encodeRaw(bytes.data(), bytes.size());
}

std::optional<SecretBytes> Base32Codec::decode(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u'=')
        --end;
    if (end == 0)
        return std::nullopt;

    SecretBytes out(static_cast<std::size_t>(end) * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t written = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const int value = symbolValue(text[i].unicode());
        if (value < 0)
            return std::nullopt;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        // At most 7 bits wait here before 5 more arrive, so one symbol completes one byte at most.
        if (bits >= 8) {
            bits -= 8;
            out.data()[written++] = static_cast<std::uint8_t>((buffer >> bits) & 0xff);
        }
        buffer &= (1u << bits) - 1;
    }
    buffer = 0;
    // Five or more bits left means a symbol that encodes no byte at all.
    if (bits >= 5 || written == 0)
        return std::nullopt;
    return out;
}
