/*
 * Turns random bytes into a uniform index from 0 to n - 1 by drawing again whenever a value would
 * skew the result. The bytes come from the function given at construction or, without one, from
 * CryptoPrimitives::randomBytes. A bad range or a short read throws instead of yielding an index.
 */
#include "core/utils/secure_random_index_source.h"

#include "core/utils/crypto_primitives.h"

#include <cstdint>
#include <stdexcept>

SecureRandomIndexSource::SecureRandomIndexSource(ByteSource bytes) : _bytes(std::move(bytes))
{
    // Calling an empty std::function would throw, so it is replaced here.
    if (!_bytes)
        _bytes = [](int count) { return CryptoPrimitives::randomBytes(count); };
}

int SecureRandomIndexSource::nextIndex(int n)
{
    if (n < 1)
        throw std::invalid_argument("index range must not be empty");
    if (n == 1)
        return 0;
    // One byte has 256 values, so n = 256 still fits in one and n = 257 needs two.
    const int width = n <= 0x100 ? 1 : n <= 0x10000 ? 2 : 4;
    const std::uint64_t span = std::uint64_t(1) << (8 * width);
    // Values at or above the largest multiple of n would make the low indexes likelier.
    const std::uint64_t limit = span - span % std::uint64_t(n);
    // With n = 10 the span is 256 and the limit 250, so 250 to 255 are drawn again.
    for (;;) {
        const QByteArray raw = _bytes(width);
        if (raw.size() != width)
            throw std::runtime_error("secure random generator returned too few bytes");
        // Bytes are joined high byte first; the cast to uint8_t keeps a negative char from setting
        // the upper bits.
        std::uint64_t value = 0;
        for (const char byte : raw)
            value = (value << 8) | static_cast<std::uint8_t>(byte);
        if (value < limit)
            return int(value % std::uint64_t(n));
    }
}

SecureRandomIndexSource& SecureRandomIndexSource::instance()
{
    static SecureRandomIndexSource source;
    return source;
}
