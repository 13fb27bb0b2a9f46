/*
 * Pairs local records with remote positions during a merge, by id first and by secret, passkey or
 * name otherwise. The constructor builds the lookup tables and reserves remote ids that locals
 * hold. A caller asks partnerOf for a position and reports its choice through take, which
 * withdraws that record from later fallbacks. The shared-secret tables and the duplicate index are
 * built only when a lookup needs them, skip what is reserved by then, and are kept current by
 * leaveCandidates.
 */
#include "core/services/sync/merge_candidate_lookup.h"

MergeCandidateLookup::MergeCandidateLookup(const QList<TotpRecord>& remotes, const QList<TotpRecord>& locals,
                                           const QSet<qint64>& syncedServerIds)
    : _remotes(remotes), _syncedServerIds(syncedServerIds), _remoteSecrets(std::size_t(remotes.size())),
      _remoteKeys(std::size_t(remotes.size()))
{
    _remoteById.reserve(_remotes.size());
    for (qsizetype i = 0; i < _remotes.size(); ++i) {
        const TotpRecord& remote = _remotes[i];
        if (remote.id() != 0) {
            // When several remotes carry one id, the last position wins here, while the list below
            // keeps them all: id 5 at positions 0 and 3 pairs by id with 3, and take later
            // withdraws both.
            _remoteById.insert(remote.id(), i);
            _remotePositionsById[remote.id()].append(i);
        }
        const QString secret = TotpMergeEngine::normalizeSecret(remote.secret());
        if (!secret.isEmpty())
            _remoteBySecret[secret].append(i);
        _remoteSecrets[std::size_t(i)] = secret;
    }

    // Must be complete before the next loop, whose isReserved call reads it; otherwise a record
    // that belongs to one local by id could become another's fallback.
    for (const TotpRecord& local : locals) {
        if (local.id() != 0 && _remoteById.contains(local.id()))
            _idClaimed.insert(local.id());
    }

    for (qsizetype i = 0; i < _remotes.size(); ++i) {
        if (!_remoteSecrets[std::size_t(i)].isEmpty() || isReserved(i))
            continue;
        _unreservedWithoutSecretByName[TotpMergeEngine::normalizeText(_remotes[i].name())].insert(i);
        for (const PasskeyCredential& passkey : _remotes[i].passkeys()) {
            if (!passkey.credentialId.isEmpty())
                _unreservedWithoutSecretByCredential[passkey.credentialId].insert(i);
        }
    }
}

MergeCandidateLookup::Partner MergeCandidateLookup::partnerOf(const TotpRecord& local)
{
    if (local.id() != 0) {
        const auto found = _remoteById.constFind(local.id());
        if (found != _remoteById.cend())
            return Partner{*found, true};
    }
    // Reached for id 0 or an id that no remote has.
    return Partner{fallbackMatch(local), false};
}

void MergeCandidateLookup::take(qsizetype index)
{
    const qint64 id = _remotes[index].id();
    if (id != 0) {
        // An id-claimed record never entered the candidate tables, and a matched id has already
        // left them, so only the first take of an unclaimed id has work to do. Every position of
        // the id leaves, because isTaken answers per id.
        if (!_matchedIds.contains(id) && !_idClaimed.contains(id)) {
            for (const qsizetype i : _remotePositionsById.value(id))
                leaveCandidates(i);
        }
        _matchedIds.insert(id);
    } else {
        leaveCandidates(index);
        _matchedWithoutId.insert(index);
    }
}

bool MergeCandidateLookup::isTaken(qsizetype index) const
{
    const qint64 id = _remotes[index].id();
    return id != 0 ? _matchedIds.contains(id) : _matchedWithoutId.contains(index);
}

bool MergeCandidateLookup::isReserved(qsizetype i) const
{
    const qint64 id = _remotes[i].id();
    return (id != 0 && _idClaimed.contains(id)) || isTaken(i);
}

MergeCandidateLookup::SharedSecretCandidates& MergeCandidateLookup::candidatesOf(const QString& secret)
{
    auto found = _sharedSecretCandidates.find(secret);
    if (found != _sharedSecretCandidates.end())
        return *found;
    // Reserved records are left out once, here; afterwards leaveCandidates keeps the entry
    // current. The returned reference points into the hash, so it should not be held across a call
    // for another secret.
    SharedSecretCandidates& made = _sharedSecretCandidates[secret];
    for (const qsizetype i : _remoteBySecret.value(secret)) {
        if (isReserved(i))
            continue;
        const QString name = TotpMergeEngine::normalizeText(_remotes[i].name());
        made.unreserved.insert(i);
        made.byName[name].insert(i);
        made.byNameIssuer[{name, TotpMergeEngine::normalizeText(_remotes[i].issuer())}].insert(i);
    }
    return made;
}

const TotpMergeEngine::DuplicateKeys& MergeCandidateLookup::keysOfRemote(qsizetype i)
{
    // Computed once per remote. The vector keeps its size after construction, so returned
    // references stay valid.
    std::optional<TotpMergeEngine::DuplicateKeys>& keys = _remoteKeys[std::size_t(i)];
    if (!keys)
        keys = TotpMergeEngine::duplicateKeysOf(_remotes[i]);
    return *keys;
}

// A remote record that an id claims or a local matched is no one's fallback any more.
void MergeCandidateLookup::leaveCandidates(qsizetype i)
{
    const QString& secret = _remoteSecrets[std::size_t(i)];
    const QString name = TotpMergeEngine::normalizeText(_remotes[i].name());
    if (secret.isEmpty()) {
        // Erasing an absent position does nothing, so records that were never filed need no check.
        _unreservedWithoutSecretByName[name].erase(i);
        for (const PasskeyCredential& passkey : _remotes[i].passkeys())
            _unreservedWithoutSecretByCredential[passkey.credentialId].erase(i);
    } else if (const auto shared = _sharedSecretCandidates.find(secret); shared != _sharedSecretCandidates.end()) {
        // Only an entry already made needs the update; one made later skips the record through
        // isReserved. Buckets may end up empty, which firstOf reads as no match.
        shared->unreserved.erase(i);
        shared->byName[name].erase(i);
        shared->byNameIssuer[{name, TotpMergeEngine::normalizeText(_remotes[i].issuer())}].erase(i);
    }
    if (_duplicateIndex)
        _duplicateIndex->remove(i);
}

qsizetype MergeCandidateLookup::fallbackMatch(const TotpRecord& local)
{
    const QString secret = TotpMergeEngine::normalizeSecret(local.secret());
    if (!secret.isEmpty())
        return matchBySecret(local, secret);
    return matchWithoutSecret(local);
}

qsizetype MergeCandidateLookup::matchBySecret(const TotpRecord& local, const QString& secret)
{
    const auto bucket = _remoteBySecret.constFind(secret);
    if (bucket == _remoteBySecret.cend())
        return -1;
    const QString name = TotpMergeEngine::normalizeText(local.name());
    const QString issuer = TotpMergeEngine::normalizeText(local.issuer());
    // The size counts reserved records too, since this bucket never shrinks. Both branches apply
    // the same order of preference: a sole candidate whatever its name, then equal name and
    // issuer, then the duplicate test, then the first position.
    if (bucket->size() <= readOneByOne) {
        QList<qsizetype> candidates;
        for (const qsizetype i : *bucket) {
            if (!isReserved(i))
                candidates.append(i);
        }
        if (candidates.size() <= 1)
            return candidates.isEmpty() ? -1 : candidates.first();
        // An empty local issuer accepts any remote issuer. With candidates 2, 5 and 9, where only
        // 5 has the local's name, such a local gets 5.
        for (const qsizetype i : candidates) {
            if (TotpMergeEngine::normalizeText(_remotes[i].name()) == name
                && (issuer.isEmpty() || TotpMergeEngine::normalizeText(_remotes[i].issuer()) == issuer))
                return i;
        }
        for (const qsizetype i : candidates) {
            if (TotpMergeEngine::areKeysDuplicate(TotpMergeEngine::duplicateKeysOf(local), keysOfRemote(i)))
                return i;
        }
        return candidates.first();
    }
    const SharedSecretCandidates& candidates = candidatesOf(secret);
    if (candidates.unreserved.size() <= 1)
        return candidates.unreserved.empty() ? -1 : *candidates.unreserved.begin();
    const qsizetype byName =
        issuer.isEmpty() ? firstOf(candidates.byName, name) : firstOf(candidates.byNameIssuer, std::pair(name, issuer));
    if (byName >= 0)
        return byName;
    // Built over the whole remote list so that its positions equal those in _remotes. Records
    // reserved up to now are removed here, later ones by leaveCandidates.
    if (!_duplicateIndex) {
        _duplicateIndex.emplace(_remotes);
        for (qsizetype i = 0; i < _remotes.size(); ++i) {
            if (isReserved(i))
                _duplicateIndex->remove(i);
        }
    }
    if (const std::optional<qsizetype> duplicate = _duplicateIndex->firstDuplicateSharingSecretOf(local))
        return *duplicate;
    return *candidates.unreserved.begin();
}

qsizetype MergeCandidateLookup::matchWithoutSecret(const TotpRecord& local)
{
    // The id lookup has already failed here, so a local whose id is in this set stays unpaired
    // rather than matching a different record by passkey or name.
    if (_syncedServerIds.contains(local.id()))
        return -1;
    const TotpMergeEngine::DuplicateKeys keys = TotpMergeEngine::duplicateKeysOf(local);
    const QString notes = TotpMergeEngine::normalizeText(local.notes());
    const auto fits = [&](qsizetype i) {
        if (!TotpMergeEngine::areKeysDuplicate(keys, keysOfRemote(i)))
            return false;
        const QString remoteNotes = TotpMergeEngine::normalizeText(_remotes[i].notes());
        // Notes block a pair only when both sides have some and they differ.
        return notes.isEmpty() || remoteNotes.isEmpty() || notes == remoteNotes;
    };
    // Without secrets only a shared passkey or an equal name (not empty) can make a
    // duplicate: the first of those candidates in remote order that fits.
    qsizetype best = -1;
    // Positions ascend, so a bucket can stop at its first fit or once it reaches the best so far.
    // If the passkey bucket gave 7 and the name bucket holds 2 and 7, only 2 is tested, and it
    // replaces 7 if it fits.
    const auto firstFitting = [&](const Positions& candidates) {
        for (const qsizetype i : candidates) {
            if (best >= 0 && i >= best)
                return;
            if (fits(i)) {
                best = i;
                return;
            }
        }
    };
    for (const QString& credentialId : keys.credentialIds) {
        const auto bucket = _unreservedWithoutSecretByCredential.constFind(credentialId);
        if (bucket != _unreservedWithoutSecretByCredential.cend())
            firstFitting(*bucket);
    }
    if (!keys.name.isEmpty()) {
        const auto bucket = _unreservedWithoutSecretByName.constFind(keys.name);
        if (bucket != _unreservedWithoutSecretByName.cend())
            firstFitting(*bucket);
    }
    return best;
}
