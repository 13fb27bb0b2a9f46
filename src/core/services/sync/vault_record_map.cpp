/*
 * Holds records in a linked list that keeps their order, with a hash from id to list position to
 * find them. The two counts and the generation change in the same call as the records, so they
 * never lag behind. Reads hand out copies.
 */
#include "core/services/sync/vault_record_map.h"

#include <algorithm>

std::optional<TotpRecord> VaultRecordMap::value(qint64 id) const
{
    const auto found = _index.find(id);
    if (found == _index.end())
        return std::nullopt;
    return found->second->second;
}

void VaultRecordMap::insert(qint64 id, TotpRecord record)
{
    ++_generation;
    // Counted before the record is moved from below. Replacing a valid active record by a valid
    // archived one gives +1 and -1 on the valid count, and +1 on the archived one.
    count(record, 1);
    const auto found = _index.find(id);
    if (found != _index.end()) {
        count(found->second->second, -1);
        found->second->second = std::move(record);
        return;
    }
    _entries.emplace_back(id, std::move(record));
    _index.emplace(id, std::prev(_entries.end()));
}

bool VaultRecordMap::remove(qint64 id)
{
    const auto found = _index.find(id);
    if (found == _index.end())
        return false;
    ++_generation;
    count(found->second->second, -1);
    // The list node goes first: its position is read from the index entry.
    _entries.erase(found->second);
    _index.erase(found);
    return true;
}

void VaultRecordMap::clear()
{
    ++_generation;
    _index.clear();
    _entries.clear();
    _validCount = 0;
    _archivedCount = 0;
}

void VaultRecordMap::swap(VaultRecordMap& other) noexcept
{
    // Above both old values, so readers of either map see a change: 5 and 2 both become 6.
    const quint64 next = std::max(_generation, other._generation) + 1;
    _entries.swap(other._entries);
    _index.swap(other._index);
    std::swap(_validCount, other._validCount);
    std::swap(_archivedCount, other._archivedCount);
    _generation = next;
    other._generation = next;
}

void VaultRecordMap::count(const TotpRecord& record, int sign)
{
    if (!record.isValid())
        return;
    _validCount += sign;
    if (record.isArchived())
        _archivedCount += sign;
}

QList<qint64> VaultRecordMap::keys() const
{
    QList<qint64> ids;
    ids.reserve(qsizetype(_entries.size()));
    for (const auto& entry : _entries)
        ids.append(entry.first);
    return ids;
}

QList<TotpRecord> VaultRecordMap::values() const
{
    QList<TotpRecord> records;
    records.reserve(qsizetype(_entries.size()));
    for (const auto& entry : _entries)
        records.append(entry.second);
    return records;
}
