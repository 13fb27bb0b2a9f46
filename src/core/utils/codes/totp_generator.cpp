/*
 * Computes time-based one-time codes from a Base32 secret by two routes that end in the same
 * truncation. A generator made by fromSecret keeps a keyed OpenSSL HMAC context and restarts it
 * for each code; the static generate decodes the secret, computes one HMAC from plain digests and
 * keeps no generator. Both turn milliseconds into a step counter, the counter into an 8-byte
 * message, and the MAC into digits. Fetched algorithms and unkeyed contexts are shared by the
 * process, while the digest contexts of the one-off route belong to each thread. Failures come
 * back as an empty optional.
 */
#include "core/utils/codes/totp_generator.h"

#include "core/utils/codes/base32_codec.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {
EVP_MAC* hmac()
{
    // Fetched once: a fetch per code costs more than the HMAC itself.
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    // A failed fetch stays null for the life of the process; templateContext tests for it.
    return mac;
}

// SHA-1 is also the result for a value outside the enum, as it leaves the switch without a match.
const char* digestName(TotpAlgorithm algorithm)
{
    switch (algorithm) {
    case TotpAlgorithm::sha256:
        return "SHA256";
    case TotpAlgorithm::sha512:
        return "SHA512";
    case TotpAlgorithm::sha1:
        break;
    }
    return "SHA1";
}

// A context per hash with the digest already chosen; keyed copies are made from it.
const EVP_MAC_CTX* templateContext(TotpAlgorithm algorithm)
{
    // Built on first use and kept until the process ends. An entry that could not be prepared
    // stays null, which fromSecret turns into "none".
    static const std::array<EVP_MAC_CTX*, 3> contexts = [] {
        std::array<EVP_MAC_CTX*, 3> made{};
        const TotpAlgorithm all[] = {TotpAlgorithm::sha1, TotpAlgorithm::sha256, TotpAlgorithm::sha512};
        for (std::size_t i = 0; i < made.size(); ++i) {
            EVP_MAC_CTX* ctx = hmac() ? EVP_MAC_CTX_new(hmac()) : nullptr;
            if (!ctx)
                continue;
            OSSL_PARAM params[] = {
                OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digestName(all[i])), 0),
                OSSL_PARAM_construct_end(),
            };
            if (EVP_MAC_CTX_set_params(ctx, params) != 1) {
                EVP_MAC_CTX_free(ctx);
                ctx = nullptr;
            }
            made[i] = ctx;
        }
        return made;
    }();
    // The enum value is the index, so sha1, sha256 and sha512 must stay 0, 1 and 2, in the order
    // of the list above. The same holds for digest and WorkContexts.
    return contexts[static_cast<std::size_t>(algorithm)];
}

// The plain digests behind hmacOnce, fetched together on first use. A digest that is not available
// is a null entry, which hmacOnce checks.
const EVP_MD* digest(TotpAlgorithm algorithm)
{
    static const std::array<EVP_MD*, 3> digests = {
        EVP_MD_fetch(nullptr, "SHA1", nullptr),
        EVP_MD_fetch(nullptr, "SHA256", nullptr),
        EVP_MD_fetch(nullptr, "SHA512", nullptr),
    };
    return digests[static_cast<std::size_t>(algorithm)];
}

// One reusable digest context per hash and thread: setting up a context costs more than
// hashing the few blocks of a code.
struct WorkContexts
{
    std::array<EVP_MD_CTX*, 3> contexts{};
    ~WorkContexts()
    {
        for (EVP_MD_CTX* ctx : contexts)
            EVP_MD_CTX_free(ctx);
    }
    EVP_MD_CTX* get(TotpAlgorithm algorithm)
    {
        // A reference to the slot, so the context created below is stored for the next call. If
        // creation fails the slot stays null and the next call tries again.
        EVP_MD_CTX*& ctx = contexts[static_cast<std::size_t>(algorithm)];
        if (!ctx)
            ctx = EVP_MD_CTX_new();
        return ctx;
    }
};

// Hashes a followed by b in one go. An empty b is skipped, so it may be null; out needs room for
// the whole digest.
bool digestParts(EVP_MD_CTX* ctx, const EVP_MD* md, const unsigned char* a, std::size_t aLength,
                 const unsigned char* b, std::size_t bLength, unsigned char* out, unsigned int* outLength)
{
    return EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, a, aLength) == 1
           && (bLength == 0 || EVP_DigestUpdate(ctx, b, bLength) == 1) && EVP_DigestFinal_ex(ctx, out, outLength) == 1;
}

// HMAC (RFC 2104) of a short message with a key used once. The keyed generator uses
// OpenSSL's HMAC context, which has to copy hash states on every code; for a single code
// two plain digests on a reused context are about twice as fast. Both are checked against
// the same known answers.
bool hmacOnce(TotpAlgorithm algorithm, const SecretBytes& key, const unsigned char* message, std::size_t messageLength,
              unsigned char* mac, std::size_t* macLength)
{
    // One set per thread, so no lock is needed. Each digestParts call starts the context afresh,
    // whatever the last hash left in it.
    static thread_local WorkContexts work;
    const EVP_MD* md = digest(algorithm);
    EVP_MD_CTX* ctx = work.get(algorithm);
    if (!md || !ctx)
        return false;
    // 64 bytes for SHA-1 and SHA-256, 128 for SHA-512; the upper bound is the size of the block
    // buffer below.
    const int blockSize = EVP_MD_get_block_size(md);
    if (blockSize <= 0 || blockSize > 128)
        return false;

    unsigned char block[128] = {};
    unsigned char inner[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool ok = true;
    // HMAC wants a key of exactly one block. A longer key is replaced by its digest, at most 64
    // bytes here; a shorter one is copied. The zeros the block started with pad the rest in both
    // cases.
    if (key.size() > std::size_t(blockSize)) {
        ok = digestParts(ctx, md, key.data(), key.size(), nullptr, 0, block, &length);
    } else {
        std::memcpy(block, key.data(), key.size());
    }
    if (ok) {
        // Inner hash: the key block XOR 0x36, followed by the message.
        for (int i = 0; i < blockSize; ++i)
            block[i] ^= 0x36;
        ok = digestParts(ctx, md, block, std::size_t(blockSize), message, messageLength, inner, &length);
    }
    if (ok) {
        // The block still carries 0x36, so XOR with both constants removes it and applies 0x5c in
        // one pass: k ^ 0x36 ^ 0x36 ^ 0x5c = k ^ 0x5c. This saves a second copy of the key block.
        for (int i = 0; i < blockSize; ++i)
            block[i] ^= 0x36 ^ 0x5c;
        unsigned int outLength = 0;
        ok = digestParts(ctx, md, block, std::size_t(blockSize), inner, length, mac, &outLength);
        *macLength = outLength;
    }
    // Reached on failure as well, since the steps above record errors in ok instead of returning
    // early.
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(inner, sizeof inner);
    return ok;
}

// Indexed by code length, 1 to 9. Ten digits would need 10^10, which does not fit 32 bits, so
// truncate treats that length apart.
constexpr std::uint32_t kPowersOfTen[] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u,
                                          1000000000u};

// Writes the counter with the most significant byte first, as HOTP requires: 258 becomes six zero
// bytes, then 1 and 2.
void counterMessage(quint64 counter, unsigned char (&message)[8])
{
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
}

// RFC 4226 dynamic truncation to `length` decimal digits, left-padded with "0"; wipes the MAC.
std::optional<QString> truncate(unsigned char* mac, std::size_t macLength, int length)
{
    // The offset is at most 15 and four bytes are read from it, so index 18 is the furthest; 20
    // bytes is the length of a SHA-1 MAC.
    if (macLength < 20)
        return std::nullopt;
    // The low four bits of the last byte pick the start: 0x5a gives 10, so bytes 10 to 13 are
    // read. The 0x7f mask drops the top bit and keeps the number within 31 bits.
    const unsigned offset = mac[macLength - 1] & 0x0f;
    const std::uint32_t binary = (std::uint32_t(mac[offset] & 0x7f) << 24) | (std::uint32_t(mac[offset + 1]) << 16)
                                 | (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
    OPENSSL_cleanse(mac, macLength);
    std::uint32_t value = length >= 10 ? binary : binary % kPowersOfTen[length];
    char16_t digits[10];
    // Filled from the right, so zeros appear on the left once the value runs out: 1234000789 at
    // length 6 leaves 789, shown as "000789".
    for (int i = length - 1; i >= 0; --i) {
        digits[i] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    }
    return QString(reinterpret_cast<const QChar*>(digits), length);
}

// With an interval of 30, 59999 ms is second 59 and step 1, while 60000 ms is step 2. The interval
// must not be zero; both callers check it first.
quint64 counterAt(qint64 milliseconds, int interval)
{
    // Times before the epoch wrap like the unsigned counter of the RFC.
    return static_cast<quint64>(TotpGenerator::floorDiv(TotpGenerator::floorDiv(milliseconds, 1000), interval));
}
} // namespace

std::optional<TotpGenerator> TotpGenerator::fromSecret(QStringView secret, TotpAlgorithm algorithm)
{
    const std::optional<SecretBytes> key = Base32Codec::decode(secret);
    if (!key)
        return std::nullopt;
    const EVP_MAC_CTX* base = templateContext(algorithm);
    if (!base)
        return std::nullopt;
    // The shared template stays without a key; only this copy receives the secret.
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(base);
    if (!ctx)
        return std::nullopt;
    if (EVP_MAC_init(ctx, key->data(), key->size(), nullptr) != 1) {
        EVP_MAC_CTX_free(ctx);
        return std::nullopt;
    }
    // The generator owns the context from here on. Moving it into the optional empties the
    // temporary, so its destructor frees nothing.
    return TotpGenerator(ctx);
}

// Although const, this changes the state behind _ctx, so one generator must not be used by two
// threads at once. A moved-from generator gives none.
std::optional<QString> TotpGenerator::codeForCounter(quint64 counter, int length) const
{
    if (!_ctx || length < 1 || length > maxLength)
        return std::nullopt;
    unsigned char message[8];
    counterMessage(counter, message);
    unsigned char mac[EVP_MAX_MD_SIZE];
    std::size_t macLength = 0;
    // A null key restarts the HMAC with the key it already holds.
    if (EVP_MAC_init(_ctx, nullptr, 0, nullptr) != 1 || EVP_MAC_update(_ctx, message, sizeof message) != 1
        || EVP_MAC_final(_ctx, mac, &macLength, sizeof mac) != 1)
        return std::nullopt;
    return truncate(mac, macLength, length);
}

std::optional<QString> TotpGenerator::code(qint64 milliseconds, int interval, int length) const
{
    if (interval < 1)
        return std::nullopt;
    return codeForCounter(counterAt(milliseconds, interval), length);
}

// Gives the same code as fromSecret followed by code, but through hmacOnce. Interval and length
// are checked before the secret is decoded.
std::optional<QString> TotpGenerator::generate(QStringView secret, qint64 milliseconds, TotpAlgorithm algorithm,
                                               int interval, int length)
{
    if (interval < 1 || length < 1 || length > maxLength)
        return std::nullopt;
    const std::optional<SecretBytes> key = Base32Codec::decode(secret);
    if (!key)
        return std::nullopt;
    unsigned char message[8];
    counterMessage(counterAt(milliseconds, interval), message);
    unsigned char mac[EVP_MAX_MD_SIZE];
    std::size_t macLength = 0;
    if (!hmacOnce(algorithm, *key, message, sizeof message, mac, &macLength))
        return std::nullopt;
    return truncate(mac, macLength, length);
}

TotpGenerator::TotpGenerator(TotpGenerator&& other) noexcept : _ctx(other._ctx)
{
    other._ctx = nullptr;
}

TotpGenerator& TotpGenerator::operator=(TotpGenerator&& other) noexcept
{
    // Without this test, self-assignment would free the context and then keep a pointer to it.
    if (this != &other) {
        EVP_MAC_CTX_free(_ctx);
        _ctx = other._ctx;
        other._ctx = nullptr;
    }
    return *this;
}

TotpGenerator::~TotpGenerator()
{
    // Frees and cleanses the keyed HMAC state.
    EVP_MAC_CTX_free(_ctx);
}

// C++ division rounds towards zero, so an inexact quotient of operands with different signs is
// lowered by one: -1 / 30 is 0 and becomes -1, while -60 / 30 stays -2. b must not be zero.
qint64 TotpGenerator::floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
