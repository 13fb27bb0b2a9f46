#pragma once

#include "core/models/totp_record.h"
#include "core/services/ai_auth/ephemeral_ec_key_pair.h"
#include "core/utils/json_reader.h"
#include "core/utils/secret_bytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QList>
#include <functional>
#include <optional>

// Seals the fields a user grants to an AI agent so that only the agent can read them: ECDH
// on P-256 between a fresh key pair of ours and the agent's one-time public key, SHA-256 of
// the shared X coordinate (32 bytes) followed by grantKdfLabel as the key, the vault's v1
// envelope (AES-256-CBC + HMAC-SHA256 under that key) around the compact JSON payload, and
// a small JSON bundle around that, Base64-encoded. docs/ai-grant.md is the agent's side.
//
// The payload carries a current code, never the TOTP secret. Nothing is kept between calls.
class AiGrantCryptoService
{
public:
    using Clock = std::function<QDateTime()>;
    using KeyPairSource = std::function<EphemeralEcKeyPair()>;

    static constexpr const char* bundleAlgorithm = "ECDH-P256+AES256-CBC-HMAC";
    // Appended to the shared secret before hashing; the agent uses the same 14 characters.
    static constexpr const char* grantKdfLabel = "qd_ai_grant_v1";

    static AiGrantCryptoService& instance();

    // The bundle for the request's key; throws FormatException for a key that is not Base64
    // or not a P-256 point (uncompressed or compressed).
    QString sealGrantBundle(const QString& ephemeralPubKey, const TotpRecord& record, const QStringList& scopes) const;
    // The payload at the clock's current instant.
    Json buildGrantPayload(const TotpRecord& record, const QStringList& scopes) const;
    // The requested scopes as a grant seals them, each trimmed: the consent sheet and the
    // notices judge and label these, so what the user is warned about is what leaves.
    static QStringList sealedScopes(const QStringList& requested);
    EphemeralEcKeyPair generateEphemeralKeyPair() const;

    // The records that fit the site an agent names, best first (equal scores keep the list's
    // order); invalid and archived records never match. The hint is the account the agent
    // expects.
    static QList<TotpRecord> matchRecordsForDomain(const QList<TotpRecord>& records, const QString& targetDomain,
                                                   const std::optional<QString>& accountHint);
    // The score behind that order; 0 means no match.
    static int matchScore(const TotpRecord& record, const QString& targetDomain,
                          const std::optional<QString>& accountHint);
    // The lower-cased host of a website address without one leading "www."; a text that
    // does not parse as an address with a host is taken whole.
    static QString websiteHost(const std::optional<QString>& websiteUrl);

    // The 32-byte key shared with the agent's encoded point.
    static SecretBytes deriveGrantKey(const EphemeralEcKeyPair& ours, const QByteArray& agentPoint);
    // "2024-01-01T00:00:00.000Z"; six fractional digits only when they are needed.
    static QString isoUtc(const QDateTime& instant);

    // Test seams; an empty function restores the default.
    void setClockForTesting(Clock clock) { _clock = std::move(clock); }
    void setKeyPairSourceForTesting(KeyPairSource source) { _keyPairs = std::move(source); }

private:
    AiGrantCryptoService() = default;
    Json payloadAt(const TotpRecord& record, const QStringList& scopes, const QDateTime& now) const;

    Clock _clock;
    KeyPairSource _keyPairs;
};
