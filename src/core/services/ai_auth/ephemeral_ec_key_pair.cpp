/*
 * Builds P-256 key pairs through OpenSSL, either freshly generated or derived from a given private
 * scalar. Both paths end in the private constructor, which takes ownership of the key object and
 * derives the Base64 public point from it. Each OpenSSL failure checked here becomes a
 * std::runtime_error, so a caller never receives a half-built pair.
 */
#include "core/services/ai_auth/ephemeral_ec_key_pair.h"

#include "core/utils/crypto_primitives.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <stdexcept>

namespace {

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string("P-256 key: ") + what);
}

// The public point, uncompressed.
QByteArray uncompressedPoint(EVP_PKEY* key)
{
    // The format is set explicitly because a compressed point would take 33 bytes, while the check
    // below accepts exactly 65: one prefix byte and two 32-byte coordinates.
    if (EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                       OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED) != 1)
        fail("cannot choose the point format");
    QByteArray point(65, '\0');
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, reinterpret_cast<unsigned char*>(point.data()),
                                        size_t(point.size()), &length) != 1
        || length != 65 || point[0] != '\x04')
        fail("cannot read the public point");
    return point;
}

} // namespace

void EphemeralEcKeyPair::Free::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

// The key is owned by _key before the body runs, so it is freed even when reading the public point
// throws.
EphemeralEcKeyPair::EphemeralEcKeyPair(EVP_PKEY* key) : _key(key)
{
    _senderPubKey = CryptoPrimitives::base64Encode(uncompressedPoint(key));
}

EphemeralEcKeyPair::~EphemeralEcKeyPair() = default;

EphemeralEcKeyPair EphemeralEcKeyPair::generate()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key)
        fail("generation failed");
    return EphemeralEcKeyPair(key);
}

EphemeralEcKeyPair EphemeralEcKeyPair::fromPrivateScalar(const QByteArray& scalar)
{
    if (scalar.size() != 32)
        fail("the scalar must be 32 bytes");
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1),
                                                              &EC_GROUP_free);
    // Released with BN_clear_free, which wipes the private scalar before freeing its memory.
    std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> priv(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(scalar.constData()), int(scalar.size()), nullptr), &BN_clear_free);
    // Valid scalars run from 1 to the group order minus 1. Zero would give the point at infinity,
    // which has no 65-byte encoding.
    if (!group || !priv || BN_is_zero(priv.get()) || BN_cmp(priv.get(), EC_GROUP_get0_order(group.get())) >= 0)
        fail("the scalar is out of range");
    std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> pub(EC_POINT_new(group.get()), &EC_POINT_free);
    unsigned char encoded[65];
    if (!pub || EC_POINT_mul(group.get(), pub.get(), priv.get(), nullptr, nullptr, nullptr) != 1
        || EC_POINT_point2oct(group.get(), pub.get(), POINT_CONVERSION_UNCOMPRESSED, encoded, sizeof encoded, nullptr) != 65)
        fail("cannot compute the public point");

    // The builder refers to the pushed number and bytes without copying them, so priv and encoded
    // must stay alive until OSSL_PARAM_BLD_to_param has run.
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
    if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
        || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) != 1
        || OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded) != 1)
        fail("cannot describe the key");
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()), &OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    // A failed parameter conversion is caught here as a null params, before anything uses it.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
        fail("cannot build the key");
    return EphemeralEcKeyPair(key);
}
