#pragma once

#include "core/models/totp_record.h"
#include "core/services/sync/record_duplicate_index.h"
#include "core/services/sync/totp_merge_engine.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// Finds the remote record each local record of a merge pairs with: the one of its id, else a
// fallback by secret (then name and issuer, then the duplicate test) or, without a secret, by
// passkey or name. A remote record is reserved once an id claims it or a local took it, and a
// reserved record is no one's fallback.
class MergeCandidateLookup
{
public:
    // The lists are read, not copied: they outlive the lookup.
    MergeCandidateLookup(const QList<TotpRecord>& remotes, const QList<TotpRecord>& locals,
                         const QSet<qint64>& syncedServerIds);
    MergeCandidateLookup(const MergeCandidateLookup&) = delete;
    MergeCandidateLookup& operator=(const MergeCandidateLookup&) = delete;

    struct Partner
    {
        // Position in the remote list; -1 when none.
        qsizetype index = -1;
        // Paired by its id rather than by a fallback.
        bool byId = false;
    };
    // The partner of local among the remote records not taken yet.
    Partner partnerOf(const TotpRecord& local);
    // Marks the remote record at index as taken by a local record.
    void take(qsizetype index);
    // Whether a local record took the remote record at index.
    bool isTaken(qsizetype index) const;

private:
    // The candidates of the fallback match. Without a secret: by name and by passkey. With
    // one: by secret, and for a secret that many records share, by secret and name (and
    // issuer) as well, made at its first use. A remote record leaves them once it is reserved,
    // so that a secret or a name shared by thousands does not make every lookup read them all.
    using Positions = std::set<qsizetype>;
    struct SharedSecretCandidates
    {
        Positions unreserved;
        QHash<QString, Positions> byName;
        QHash<std::pair<QString, QString>, Positions> byNameIssuer;
    };
    // Up to this many records of one secret are read one by one rather than indexed.
    static constexpr qsizetype readOneByOne = 8;

    bool isReserved(qsizetype i) const;
    qsizetype fallbackMatch(const TotpRecord& local);
    qsizetype matchBySecret(const TotpRecord& local, const QString& secret);
    qsizetype matchWithoutSecret(const TotpRecord& local);
    SharedSecretCandidates& candidatesOf(const QString& secret);
    const TotpMergeEngine::DuplicateKeys& keysOfRemote(qsizetype i);
    void leaveCandidates(qsizetype i);
    // The first position of key's bucket; -1 when it has none.
    template <typename Buckets, typename Key>
    static qsizetype firstOf(const Buckets& buckets, const Key& key)
    {
        const auto bucket = buckets.constFind(key);
        return bucket == buckets.cend() || bucket->empty() ? -1 : *bucket->begin();
    }

    const QList<TotpRecord>& _remotes;
    const QSet<qint64>& _syncedServerIds;
    // Id 0 marks a record that was never saved, so it never pairs two records by id; such
    // remote records are tracked by position instead.
    QHash<qint64, qsizetype> _remoteById;
    QHash<qint64, QList<qsizetype>> _remotePositionsById;
    QHash<QString, QList<qsizetype>> _remoteBySecret;
    QHash<QString, SharedSecretCandidates> _sharedSecretCandidates;
    QHash<QString, Positions> _unreservedWithoutSecretByName;
    QHash<QString, Positions> _unreservedWithoutSecretByCredential;
    std::vector<QString> _remoteSecrets;
    // Remote ids some local record holds: reserved for it.
    QSet<qint64> _idClaimed;
    QSet<qint64> _matchedIds;
    QSet<qsizetype> _matchedWithoutId;
    // The duplicate test among the remote records of one secret, made at its first use.
    std::optional<RecordDuplicateIndex> _duplicateIndex;
    std::vector<std::optional<TotpMergeEngine::DuplicateKeys>> _remoteKeys;
};
