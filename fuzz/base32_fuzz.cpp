// Base32 secrets from outside: decoding never reads out of bounds, and whatever decodes
// encodes back to the same bytes.
#include "core/utils/codes/base32_codec.h"
#include "core/utils/codes/totp_generator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The same bytes are tried in two readings: Latin-1 turns every byte into one character, so
    // high bytes arrive as non-ASCII letters, while UTF-8 turns malformed sequences into
    // replacement characters.
    for (const QString& text : {QString::fromLatin1(bytes), QString::fromUtf8(bytes)}) {
        if (const auto decoded = Base32Codec::decode(text)) {
            const auto again = Base32Codec::decode(Base32Codec::encode(*decoded));
            // Only the decoded bytes are compared, never the text, so the encoder may spell the
            // secret differently from the input.
            if (!again || !again->equals(*decoded))
                std::abort();
        }
        if (const auto generator = TotpGenerator::fromSecret(text, TotpAlgorithm::sha256)) {
            // Whatever secret the generator accepts, the code must be exactly eight characters, so
            // a small value has to keep its leading zeros.
            const auto code = generator->code(1700000000000, 30, 8);
            if (!code || code->size() != 8)
                std::abort();
        }
    }
    if (!bytes.isEmpty()) {
        const auto roundTrip = Base32Codec::decode(Base32Codec::encode(bytes));
        if (!roundTrip || roundTrip->toByteArray() != bytes)
            std::abort();
    }
    return 0;
}
