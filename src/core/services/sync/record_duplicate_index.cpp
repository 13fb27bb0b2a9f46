#include "core/services/sync/record_duplicate_index.h"

#include "core/services/sync/totp_merge_engine.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using DuplicateKeys = TotpMergeEngine::DuplicateKeys;
using IndexPositions = std::set<qsizetype>;

constexpr qsizetype noPosition = std::numeric_limits<qsizetype>::max();

qsizetype firstPositionOf(const IndexPositions& positions)
{
    return positions.empty() ? noPosition : *positions.begin();
}

template <typename Key>
qsizetype firstPositionIn(const QHash<Key, IndexPositions>& buckets, const Key& key)
{
    const auto it = buckets.constFind(key);
    return it == buckets.cend() ? noPosition : firstPositionOf(*it);
}

template <typename Key>
void removePosition(QHash<Key, IndexPositions>& buckets, const Key& key, qsizetype position)
{
    const auto it = buckets.find(key);
    if (it == buckets.end())
        return;
    it->erase(position);
    if (it->empty())
        buckets.erase(it);
}

// Records of one secret, all of them and those whose brand key is none apart: a record with a
// brand only ever pairs, beside records of its own brand, with records without one.
struct BrandClassedPositions
{
    IndexPositions all;
    IndexPositions brandless;

    void add(qsizetype position, bool isBrandless)
    {
        all.insert(position);
        if (isBrandless)
            brandless.insert(position);
    }
    void remove(qsizetype position)
    {
        all.erase(position);
        brandless.erase(position);
    }
    qsizetype first(bool brandlessOnly) const { return firstPositionOf(brandlessOnly ? brandless : all); }
};

// The distinct non-empty texts of one field (names or issuers) among the records of one secret,
// found by "one contains the other" without reading every text: the texts inside a query are
// looked up by the query's substrings of the lengths present; the texts around it are among
// those holding the rarest of its pieces of up to three letters. Texts stay once made (their
// records may leave); only texts that still have records answer.
class ContainmentTexts
{
public:
    void add(const QString& text, qsizetype position, bool isBrandless)
    {
        auto found = _idOf.constFind(text);
        if (found == _idOf.cend()) {
            found = _idOf.insert(text, int(_texts.size()));
            _texts.push_back({text, {}});
            addPieces(text, *found);
        }
        Text& entry = _texts[std::size_t(*found)];
        if (entry.positions.all.empty())
            ++_lengths[text.size()];
        entry.positions.add(position, isBrandless);
    }

    void remove(const QString& text, qsizetype position)
    {
        const auto found = _idOf.constFind(text);
        if (found == _idOf.cend())
            return;
        Text& entry = _texts[std::size_t(*found)];
        const bool had = !entry.positions.all.empty();
        entry.positions.remove(position);
        if (had && entry.positions.all.empty()) {
            const auto length = _lengths.find(text.size());
            if (--length->second == 0)
                _lengths.erase(length);
        }
    }

    // The first position of a record whose text contains `query` or lies inside it.
    qsizetype firstRelated(const QString& query, bool brandlessOnly) const
    {
        qsizetype best = noPosition;
        const auto offer = [&](int id) {
            best = std::min(best, _texts[std::size_t(id)].positions.first(brandlessOnly));
        };
        // Texts inside the query, the query itself among them.
        for (const auto& [length, count] : _lengths) {
            if (length > query.size())
                break;
            for (qsizetype at = 0; at + length <= query.size(); ++at) {
                const QString window = QString::fromRawData(query.constData() + at, length);
                const auto found = _idOf.constFind(window);
                if (found != _idOf.cend())
                    offer(*found);
            }
        }
        // Texts around the query: each holds every piece of it, so the rarest piece's texts
        // are the only candidates.
        const qsizetype width = std::min<qsizetype>(pieceWidth, query.size());
        const QList<int>* rarest = nullptr;
        for (qsizetype at = 0; at + width <= query.size(); ++at) {
            const auto found = _byPiece.constFind(query.mid(at, width));
            if (found == _byPiece.cend())
                return best;
            if (!rarest || found->size() < rarest->size())
                rarest = &*found;
        }
        if (!rarest)
            return best;
        for (const int id : *rarest) {
            const QString& text = _texts[std::size_t(id)].text;
            if (text.size() > query.size() && text.contains(query))
                offer(id);
        }
        return best;
    }

private:
    static constexpr qsizetype pieceWidth = 3;

    void addPieces(const QString& text, int id)
    {
        QSet<QString> seen;
        for (qsizetype width = 1; width <= pieceWidth; ++width) {
            for (qsizetype at = 0; at + width <= text.size(); ++at) {
                const QString piece = text.mid(at, width);
                if (!seen.contains(piece)) {
                    seen.insert(piece);
                    _byPiece[piece].append(id);
                }
            }
        }
    }

    struct Text
    {
        QString text;
        BrandClassedPositions positions;
    };
    std::vector<Text> _texts;
    QHash<QString, int> _idOf;
    QHash<QString, QList<int>> _byPiece;
    // Lengths of the texts that have records, and how many such texts have each.
    std::map<qsizetype, int> _lengths;
};

// The records of one non-empty normalized secret. Between two of them the duplicate rule is:
// no two different brands, and the same brand, or an empty issuer or name on either side, or
// issuers or names of which one contains the other. A few records are tested one by one; the
// sub-indexes are made when a lookup first meets more.
class SecretBucket
{
public:
    void add(const std::vector<DuplicateKeys>& keys, qsizetype position)
    {
        _members.insert(position);
        if (_indexed)
            _indexed->file(keys[std::size_t(position)], position);
    }

    void remove(const DuplicateKeys& keys, qsizetype position)
    {
        _members.erase(position);
        if (_indexed)
            _indexed->unfile(keys, position);
    }

    // The first record the same-secret rule pairs with a record of these keys.
    qsizetype firstDuplicate(const std::vector<DuplicateKeys>& keys, const DuplicateKeys& query)
    {
        if (!_indexed && _members.size() <= testedOneByOne) {
            for (const qsizetype position : _members) {
                if (TotpMergeEngine::areKeysDuplicate(keys[std::size_t(position)], query))
                    return position;
            }
            return noPosition;
        }
        if (!_indexed) {
            _indexed = std::make_shared<Indexed>();
            for (const qsizetype position : _members)
                _indexed->file(keys[std::size_t(position)], position);
        }
        return _indexed->firstDuplicate(query);
    }

private:
    static constexpr std::size_t testedOneByOne = 8;

    struct Indexed
    {
        BrandClassedPositions records;
        QHash<QString, IndexPositions> byBrand;
        // Records with an empty name or an empty issuer: they agree with any record.
        BrandClassedPositions open;
        ContainmentTexts names;
        ContainmentTexts issuers;

        void file(const DuplicateKeys& keys, qsizetype position)
        {
            const bool brandless = !keys.brand();
            records.add(position, brandless);
            if (keys.brand())
                byBrand[*keys.brand()].insert(position);
            if (keys.name.isEmpty() || keys.issuer.isEmpty())
                open.add(position, brandless);
            if (!keys.name.isEmpty())
                names.add(keys.name, position, brandless);
            if (!keys.issuer.isEmpty())
                issuers.add(keys.issuer, position, brandless);
        }

        void unfile(const DuplicateKeys& keys, qsizetype position)
        {
            records.remove(position);
            if (keys.brand())
                removePosition(byBrand, *keys.brand(), position);
            open.remove(position);
            if (!keys.name.isEmpty())
                names.remove(keys.name, position);
            if (!keys.issuer.isEmpty())
                issuers.remove(keys.issuer, position);
        }

        qsizetype firstDuplicate(const DuplicateKeys& query) const
        {
            // A record with a brand pairs with every record of its brand and, by the names and
            // issuers, with the records without a brand; one without, with any by those.
            const bool brandlessOnly = query.brand().has_value();
            qsizetype best = query.brand() ? firstPositionIn(byBrand, *query.brand()) : noPosition;
            if (query.name.isEmpty() || query.issuer.isEmpty())
                return std::min(best, records.first(brandlessOnly));
            best = std::min(best, open.first(brandlessOnly));
            best = std::min(best, names.firstRelated(query.name, brandlessOnly));
            best = std::min(best, issuers.firstRelated(query.issuer, brandlessOnly));
            return best;
        }
    };

    IndexPositions _members;
    // Shared by copies of the bucket's table; a table is never copied while in use.
    std::shared_ptr<Indexed> _indexed;
};

} // namespace

struct RecordDuplicateIndex::State
{
    std::vector<DuplicateKeys> keys;
    // Positions taken out of the answers.
    std::vector<bool> removed;
    QHash<qint64, IndexPositions> byId;
    QHash<QString, IndexPositions> byPasskey;
    // Made into sub-indexes at the first lookup that needs them.
    mutable QHash<QString, SecretBucket> bySecret;
    // By normalized name, the records with and without a secret apart: a record with a secret
    // pairs by name with those without one only; one without, with both.
    QHash<QString, IndexPositions> byNameWithSecret;
    QHash<QString, IndexPositions> byNameWithoutSecret;

    void file(qsizetype position)
    {
        const DuplicateKeys& k = keys[std::size_t(position)];
        if (k.id != 0)
            byId[k.id].insert(position);
        for (const QString& credentialId : k.credentialIds)
            byPasskey[credentialId].insert(position);
        if (!k.secret.isEmpty())
            bySecret[k.secret].add(keys, position);
        if (!k.name.isEmpty())
            (k.secret.isEmpty() ? byNameWithoutSecret : byNameWithSecret)[k.name].insert(position);
    }

    void unfile(qsizetype position)
    {
        const DuplicateKeys& k = keys[std::size_t(position)];
        if (k.id != 0)
            removePosition(byId, k.id, position);
        for (const QString& credentialId : k.credentialIds)
            removePosition(byPasskey, credentialId, position);
        if (!k.secret.isEmpty()) {
            const auto bucket = bySecret.find(k.secret);
            if (bucket != bySecret.end())
                bucket->remove(k, position);
        }
        if (!k.name.isEmpty())
            removePosition(k.secret.isEmpty() ? byNameWithoutSecret : byNameWithSecret, k.name, position);
    }

    // The first record of `bucket` before `bound` that the full rule pairs with `query`.
    qsizetype firstTested(const QHash<QString, IndexPositions>& buckets, const DuplicateKeys& query,
                          qsizetype bound) const
    {
        const auto bucket = buckets.constFind(query.name);
        if (bucket == buckets.cend())
            return bound;
        for (const qsizetype position : *bucket) {
            if (position >= bound)
                break;
            if (TotpMergeEngine::areKeysDuplicate(keys[std::size_t(position)], query))
                return position;
        }
        return bound;
    }

    qsizetype firstByPasskey(const DuplicateKeys& query, bool sameSecretOnly) const
    {
        qsizetype best = noPosition;
        for (const QString& credentialId : query.credentialIds) {
            const auto bucket = byPasskey.constFind(credentialId);
            if (bucket == byPasskey.cend())
                continue;
            for (const qsizetype position : *bucket) {
                if (position >= best)
                    break;
                if (!sameSecretOnly || keys[std::size_t(position)].secret == query.secret) {
                    best = position;
                    break;
                }
            }
        }
        return best;
    }

    qsizetype firstInSecret(const DuplicateKeys& query) const
    {
        const auto bucket = bySecret.find(query.secret);
        return bucket == bySecret.end() ? noPosition : bucket->firstDuplicate(keys, query);
    }
};

RecordDuplicateIndex::RecordDuplicateIndex(const QList<TotpRecord>& records) : _state(std::make_unique<State>())
{
    _state->keys.reserve(std::size_t(records.size()));
    for (const TotpRecord& record : records)
        append(record);
}

RecordDuplicateIndex::~RecordDuplicateIndex() = default;
RecordDuplicateIndex::RecordDuplicateIndex(RecordDuplicateIndex&&) noexcept = default;
RecordDuplicateIndex& RecordDuplicateIndex::operator=(RecordDuplicateIndex&&) noexcept = default;

void RecordDuplicateIndex::append(const TotpRecord& record)
{
    _state->keys.push_back(TotpMergeEngine::duplicateKeysOf(record));
    _state->removed.push_back(false);
    _state->file(qsizetype(_state->keys.size()) - 1);
}

void RecordDuplicateIndex::replace(qsizetype position, const TotpRecord& record)
{
    if (!_state->removed[std::size_t(position)])
        _state->unfile(position);
    _state->keys[std::size_t(position)] = TotpMergeEngine::duplicateKeysOf(record);
    _state->removed[std::size_t(position)] = false;
    _state->file(position);
}

void RecordDuplicateIndex::remove(qsizetype position)
{
    if (_state->removed[std::size_t(position)])
        return;
    _state->unfile(position);
    _state->removed[std::size_t(position)] = true;
}

std::optional<qsizetype> RecordDuplicateIndex::firstDuplicateOf(const TotpRecord& record) const
{
    const DuplicateKeys query = TotpMergeEngine::duplicateKeysOf(record);
    const State& s = *_state;
    qsizetype best = query.id != 0 ? firstPositionIn(s.byId, query.id) : noPosition;
    best = std::min(best, s.firstByPasskey(query, false));
    if (!query.secret.isEmpty()) {
        best = std::min(best, s.firstInSecret(query));
        if (!query.name.isEmpty())
            best = s.firstTested(s.byNameWithoutSecret, query, best);
    } else if (!query.name.isEmpty()) {
        best = s.firstTested(s.byNameWithSecret, query, best);
        best = s.firstTested(s.byNameWithoutSecret, query, best);
    }
    if (best == noPosition)
        return std::nullopt;
    return best;
}

std::optional<qsizetype> RecordDuplicateIndex::firstDuplicateSharingSecretOf(const TotpRecord& record) const
{
    const DuplicateKeys query = TotpMergeEngine::duplicateKeysOf(record);
    if (query.secret.isEmpty())
        return std::nullopt;
    const State& s = *_state;
    // Among records of one secret, only an id or a passkey pairs beyond the secret's rule.
    qsizetype best = s.firstInSecret(query);
    if (query.id != 0) {
        const auto bucket = s.byId.constFind(query.id);
        if (bucket != s.byId.cend()) {
            for (const qsizetype position : *bucket) {
                if (position >= best)
                    break;
                if (s.keys[std::size_t(position)].secret == query.secret) {
                    best = position;
                    break;
                }
            }
        }
    }
    best = std::min(best, s.firstByPasskey(query, true));
    if (best == noPosition)
        return std::nullopt;
    return best;
}
