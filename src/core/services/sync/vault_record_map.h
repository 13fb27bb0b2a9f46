#pragma once

#include "core/models/totp_record.h"

#include <QList>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

// The decrypted records by id, in insertion order. Writing an id that is already present
// replaces its record in place; removing and re-adding moves it to the end. Lookups, writes
// and removals are constant time, so applying a large delta to a large vault stays linear.
// It keeps the counts the screens show at every change (records that hold something, archived
// ones) as the records come and go, so that nobody walks the records to learn them.
class VaultRecordMap
{
public:
    VaultRecordMap() = default;
    VaultRecordMap(const VaultRecordMap&) = delete;
    VaultRecordMap& operator=(const VaultRecordMap&) = delete;

    int size() const { return int(_entries.size()); }
    bool isEmpty() const { return _entries.empty(); }
    bool contains(qint64 id) const { return _index.find(id) != _index.end(); }
    std::optional<TotpRecord> value(qint64 id) const;

    void insert(qint64 id, TotpRecord record);
    // True when the id was present.
    bool remove(qint64 id);
    void clear();
    // Takes the records of other in one move (a map filled aside, a little at a time) and
    // leaves it this one's; both generations move on.
    void swap(VaultRecordMap& other) noexcept;

    QList<qint64> keys() const;
    QList<TotpRecord> values() const;
    // How many records hold something, and how many of those are archived; kept as records
    // are written and removed.
    int validCount() const { return _validCount; }
    int archivedCount() const { return _archivedCount; }
    // Moves on at every write, removal and clear, so a reader that keeps a copy of the
    // records knows when to take a new one.
    quint64 generation() const { return _generation; }

private:
    // Adds the record to the counts (sign 1) or takes it out (sign -1).
    void count(const TotpRecord& record, int sign);

    std::list<std::pair<qint64, TotpRecord>> _entries;
    std::unordered_map<qint64, std::list<std::pair<qint64, TotpRecord>>::iterator> _index;
    int _validCount = 0;
    int _archivedCount = 0;
    quint64 _generation = 0;
};
