#include "core/services/sync/record_duplicate_index.h"

#include "core/services/sync/totp_merge_engine.h"

#include <algorithm>

namespace {

template <typename Key>
void addTo(QHash<Key, QList<qsizetype>>& buckets, const Key& key, qsizetype position)
{
    buckets[key].append(position);
}

template <typename Key>
void removeFrom(QHash<Key, QList<qsizetype>>& buckets, const Key& key, qsizetype position)
{
    auto it = buckets.find(key);
    if (it == buckets.end())
        return;
    it->removeOne(position);
    if (it->isEmpty())
        buckets.erase(it);
}

// The keys a record is filed under; empty ones are left out (they pair nothing).
template <typename Visit>
void forEachKey(const TotpRecord& record, Visit&& visit)
{
    if (record.id() != 0)
        visit(0, QString(), record.id());
    for (const PasskeyCredential& passkey : record.passkeys()) {
        if (!passkey.credentialId.isEmpty())
            visit(1, passkey.credentialId, 0);
    }
    const QString secret = TotpMergeEngine::normalizeSecret(record.secret());
    if (!secret.isEmpty())
        visit(2, secret, 0);
    const QString name = TotpMergeEngine::normalizeText(record.name());
    if (!name.isEmpty())
        visit(3, name, 0);
}

} // namespace

RecordDuplicateIndex::RecordDuplicateIndex(const QList<TotpRecord>& records) : _records(records)
{
    for (qsizetype i = 0; i < _records.size(); ++i)
        add(i);
}

void RecordDuplicateIndex::add(qsizetype position)
{
    forEachKey(_records[position], [&](int kind, const QString& text, qint64 id) {
        switch (kind) {
        case 0: addTo(_byId, id, position); break;
        case 1: addTo(_byPasskey, text, position); break;
        case 2: addTo(_bySecret, text, position); break;
        default: addTo(_byName, text, position); break;
        }
    });
}

void RecordDuplicateIndex::remove(qsizetype position)
{
    forEachKey(_records[position], [&](int kind, const QString& text, qint64 id) {
        switch (kind) {
        case 0: removeFrom(_byId, id, position); break;
        case 1: removeFrom(_byPasskey, text, position); break;
        case 2: removeFrom(_bySecret, text, position); break;
        default: removeFrom(_byName, text, position); break;
        }
    });
}

void RecordDuplicateIndex::append(const TotpRecord& record)
{
    _records.append(record);
    add(_records.size() - 1);
}

void RecordDuplicateIndex::replace(qsizetype position, const TotpRecord& record)
{
    remove(position);
    _records[position] = record;
    add(position);
}

std::optional<qsizetype> RecordDuplicateIndex::firstDuplicateOf(const TotpRecord& record) const
{
    QList<qsizetype> candidates;
    forEachKey(record, [&](int kind, const QString& text, qint64 id) {
        const QList<qsizetype>* bucket = nullptr;
        switch (kind) {
        case 0: { auto it = _byId.constFind(id); bucket = it == _byId.cend() ? nullptr : &*it; break; }
        case 1: { auto it = _byPasskey.constFind(text); bucket = it == _byPasskey.cend() ? nullptr : &*it; break; }
        case 2: { auto it = _bySecret.constFind(text); bucket = it == _bySecret.cend() ? nullptr : &*it; break; }
        default: { auto it = _byName.constFind(text); bucket = it == _byName.cend() ? nullptr : &*it; break; }
        }
        if (bucket)
            candidates.append(*bucket);
    });
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const qsizetype i : candidates) {
        if (TotpMergeEngine::areRecordsDuplicate(_records[i], record))
            return i;
    }
    return std::nullopt;
}
