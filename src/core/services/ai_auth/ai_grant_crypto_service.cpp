/*
 * Seals selected fields of a record for one agent and ranks records against the site an agent
 * names. Sealing runs in a fixed order: the agent's point is checked, a fresh key pair is made,
 * ECDH and a hash give the key, the payload is built and encrypted, and our public key is packed
 * beside the ciphertext so the agent can derive the same key. Ranking is separate and uses no
 * keys: matchScore rates one record, and matchRecordsForDomain filters and sorts by that number.
 * The only state is the replaceable clock and key pair source.
 */
#include "core/services/ai_auth/ai_grant_crypto_service.h"

#include "core/localization/app_locale_state.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/utils/codes/totp_code.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/format_exception.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Wrong length, wrong prefix and a point off the curve all end here, so the caller sees one
// message for each kind of unusable key.
[[noreturn]] void invalidKey()
{
    throw FormatException(AppLocaleState::pick(QStringLiteral("无效的 AI 临时公钥格式"),
                                               QStringLiteral("Invalid AI ephemeral public key format.")));
}

// The free function is a template argument, so the smart pointers below carry no extra state and
// OpenSSL objects are released on each early throw in agentKey and deriveGrantKey.
template <typename T, void (*F)(T*)>
struct Deleter
{
    void operator()(T* p) const { F(p); }
};
using GroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP, EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT, EC_POINT_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using BuildPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

// The agent's point as an OpenSSL public key: a SEC1 encoding (65 bytes from 0x04, or 33
// from 0x02/0x03) of a point on P-256; anything else is refused.
KeyPtr agentKey(const QByteArray& encoded)
{
    // The size is tested first, so an empty array never reaches the index.
    const bool uncompressed = encoded.size() == 65 && encoded[0] == '\x04';
    const bool compressed = encoded.size() == 33 && (encoded[0] == '\x02' || encoded[0] == '\x03');
    if (!uncompressed && !compressed)
        invalidKey();
    GroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    PointPtr point(group ? EC_POINT_new(group.get()) : nullptr);
    if (!point)
        throw std::runtime_error("P-256 is not available");
    // Decoding checks that the point lies on the curve.
    if (EC_POINT_oct2point(group.get(), point.get(), reinterpret_cast<const unsigned char*>(encoded.constData()),
                           size_t(encoded.size()), nullptr) != 1
        || EC_POINT_is_at_infinity(group.get(), point.get()))
        invalidKey();
    // Whatever form came in, the point is written out uncompressed: a 33-byte key becomes 65 bytes
    // with its Y coordinate worked out. The import below then handles a single form.
    unsigned char full[65];
    if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, full, sizeof full, nullptr) != 65)
        invalidKey();

    // The builder keeps only a reference to the pushed bytes, so `full` has to stay alive until
    // OSSL_PARAM_BLD_to_param has run.
    BuildPtr build(OSSL_PARAM_BLD_new());
    if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, full, sizeof full) != 1)
        throw std::runtime_error("cannot describe the agent's key");
    ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
    CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        invalidKey();
    return KeyPtr(key);
}

} // namespace

AiGrantCryptoService& AiGrantCryptoService::instance()
{
    static AiGrantCryptoService service;
    return service;
}

EphemeralEcKeyPair AiGrantCryptoService::generateEphemeralKeyPair() const
{
    return _keyPairs ? _keyPairs() : EphemeralEcKeyPair::generate();
}

SecretBytes AiGrantCryptoService::deriveGrantKey(const EphemeralEcKeyPair& ours, const QByteArray& agentPoint)
{
    const KeyPtr peer = agentKey(agentPoint);
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, ours.key(), nullptr));
    // The first derive call, with a null buffer, only asks for the size. The limit of 32 matters
    // further down, where 32 - length is unsigned and would wrap around for a longer secret.
    size_t length = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1
        || EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1 || length == 0 || length > 32)
        throw std::runtime_error("ECDH failed");
    SecretBytes derived(length);
    if (EVP_PKEY_derive(ctx.get(), derived.data(), &length) != 1 || length > 32)
        throw std::runtime_error("ECDH failed");
    // Z as exactly 32 big-endian bytes, leading zero bytes kept, then the label.
    const std::size_t labelLength = std::strlen(grantKdfLabel);
    // The label goes in without its terminating zero, so the hash covers 32 + 14 = 46 bytes. The
    // agent must hash exactly the same bytes to reach the same key.
    SecretBytes input(32 + labelLength);
    std::memcpy(input.data() + (32 - length), derived.data(), length);
    std::memcpy(input.data() + 32, grantKdfLabel, labelLength);
    QByteArray digest = CryptoPrimitives::sha256(CryptoPrimitives::view(input));
    return SecretBytes::takeByteArray(digest);
}

QString AiGrantCryptoService::isoUtc(const QDateTime& instant)
{
    // The conversion has to come before formatting because the Z is appended as plain text: 08:30
    // at +02:00 must be written as 06:30:00.000Z.
    const QDateTime utc = instant.toUTC();
    // QDateTime counts milliseconds, so the microsecond form never arises here.
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Only outer spaces go; case, order and duplicates stay. " password " therefore grants the
// password, while "Password" matches no field in payloadAt.
QStringList AiGrantCryptoService::sealedScopes(const QStringList& requested)
{
    QStringList scopes;
    scopes.reserve(requested.size());
    for (const QString& scope : requested)
        scopes.append(scope.trimmed());
    return scopes;
}

// The clock is read once, so issuedAt, the code and its remaining seconds all describe the same
// instant.
Json AiGrantCryptoService::buildGrantPayload(const TotpRecord& record, const QStringList& scopes) const
{
    return payloadAt(record, scopes, _clock ? _clock() : QDateTime::currentDateTime());
}

Json AiGrantCryptoService::payloadAt(const TotpRecord& record, const QStringList& scopes, const QDateTime& now) const
{
    QSet<QString> wanted;
    for (const QString& scope : sealedScopes(scopes))
        wanted.insert(scope);
    // Issuer and issue time are included whatever the scopes. A scope that payloadAt does not know
    // adds nothing.
    Json payload = Json::object();
    payload["issuer"] = JsonReader::toStd(record.issuerOrName());
    payload["issuedAt"] = JsonReader::toStd(isoUtc(now));
    if (wanted.contains(QStringLiteral("account")))
        payload["account"] = JsonReader::toStd(record.name().trimmed());
    // A granted but unset password or note is sent as an empty string, so the agent can tell it
    // from a scope that was not granted.
    if (wanted.contains(QStringLiteral("password")))
        payload["password"] = JsonReader::toStd(record.password().value_or(QString()));
    if (wanted.contains(QStringLiteral("notes")))
        payload["notes"] = JsonReader::toStd(record.notes().value_or(QString()));
    // For a record without TOTP both code fields are left out, even when the scope was granted.
    if (wanted.contains(QStringLiteral("totp_code")) && record.hasTotp()) {
        const int remaining = remainingSecondsForPeriod(record.period(), now);
        payload["totp_code"] = JsonReader::toStd(generateTotpCode(record, now));
        payload["totp_valid_for_seconds"] = remaining;
    }
    return payload;
}

QString AiGrantCryptoService::sealGrantBundle(const QString& ephemeralPubKey, const TotpRecord& record,
                                              const QStringList& scopes) const
{
    // Base64 failures surface as the decoder's own FormatException.
    const QByteArray agentPoint = CryptoPrimitives::base64Decode(QStringView(ephemeralPubKey).trimmed());
    (void)agentKey(agentPoint); // refuse a bad key before any work

    const EphemeralEcKeyPair ours = generateEphemeralKeyPair();
    const SecretBytes key = deriveGrantKey(ours, agentPoint);

    std::string plaintext = buildGrantPayload(record, scopes).dump();
    const QString envelope =
        VaultCryptoService::instance().encryptBytes(QByteArrayView(plaintext.data(), qsizetype(plaintext.size())), key);
    // The serialised text may hold a password in the clear, so it is wiped once the envelope
    // exists.
    SecretBytes::wipe(plaintext);

    Json bundle = Json::object();
    bundle["v"] = 1;
    bundle["alg"] = bundleAlgorithm;
    bundle["senderPubKey"] = JsonReader::toStd(ours.senderPubKey());
    bundle["ciphertext"] = JsonReader::toStd(envelope);
    const std::string text = bundle.dump();
    return CryptoPrimitives::base64Encode(QByteArrayView(text.data(), qsizetype(text.size())));
}

QString AiGrantCryptoService::websiteHost(const std::optional<QString>& websiteUrl)
{
    const QString trimmed = websiteUrl.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    QString host = url.isValid() && !url.host().isEmpty() ? url.host() : trimmed;
    host = host.toLower();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

int AiGrantCryptoService::matchScore(const TotpRecord& record, const QString& targetDomain,
                                     const std::optional<QString>& accountHint)
{
    const QString d = targetDomain.trimmed().toLower();
    if (d.isEmpty() || !record.isValid() || record.isArchived())
        return 0;
    const QString d2 = d.startsWith(QLatin1String("www.")) ? d.mid(4) : d;
    const QString hint = accountHint.value_or(QString()).trimmed().toLower();
    const QString host = websiteHost(record.websiteUrl());
    const QString issuer = record.issuer().value_or(QString()).trimmed().toLower();
    const QString name = record.name().trimmed().toLower();
    // For "github.com" this is "github", which lets an issuer named just "GitHub" score 50. Labels
    // under three characters are not tried: the "x" of "x.com" would turn up in many unrelated
    // issuers.
    const QString firstLabel = d2.section(QLatin1Char('.'), 0, 0);

    int score = 0;
    // The first rule that fits decides, from strongest to weakest. The dot in the suffix test
    // keeps to label borders: "login.example.com" scores 80 for "example.com", but "myexample.com"
    // does not.
    if (!host.isEmpty() && (host == d || host == d2))
        score = 100;
    else if (!host.isEmpty() && (host.endsWith(QLatin1Char('.') + d2) || d2.endsWith(QLatin1Char('.') + host)))
        score = 80;
    else if (issuer == d2 || issuer == d)
        score = 70;
    else if (issuer.contains(d2))
        score = 50;
    else if (firstLabel.size() >= 3 && issuer.contains(firstLabel))
        score = 50;
    else if (name.contains(d2))
        score = 30;
    if (score > 0 && !hint.isEmpty()) {
        if (name == hint)
            score += 50;
        else if (name.contains(hint) || hint.contains(name))
            score += 25;
    }
    return score;
}

QList<TotpRecord> AiGrantCryptoService::matchRecordsForDomain(const QList<TotpRecord>& records,
                                                              const QString& targetDomain,
                                                              const std::optional<QString>& accountHint)
{
    QList<std::pair<int, TotpRecord>> scored;
    for (const TotpRecord& record : records) {
        const int score = matchScore(record, targetDomain, accountHint);
        if (score > 0)
            scored.append({score, record});
    }
    // Compares scores alone, so records need no ordering of their own; a stable sort is what keeps
    // ties in list order. Scores 50, 100, 50 come out as the second, first and third record.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<TotpRecord> matched;
    for (const auto& entry : scored)
        matched.append(entry.second);
    return matched;
}
