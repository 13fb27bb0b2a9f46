#pragma once

#include "core/models/totp_record.h"

#include <QHash>
#include <QList>

#include <optional>

// Finds the records of a list that TotpMergeEngine::areRecordsDuplicate pairs with a given
// one without testing every pair: two records can only be duplicates when they share an id,
// a passkey, a secret or a name, so only the records in those buckets are tested.
class RecordDuplicateIndex
{
public:
    explicit RecordDuplicateIndex(const QList<TotpRecord>& records);

    // Position of the first record that is a duplicate of `record`, in list order.
    std::optional<qsizetype> firstDuplicateOf(const TotpRecord& record) const;
    bool hasDuplicateOf(const TotpRecord& record) const { return firstDuplicateOf(record).has_value(); }

    // Adds a record at the end of the list the index stands for.
    void append(const TotpRecord& record);
    // Replaces the record at `position` (after a merge changed it).
    void replace(qsizetype position, const TotpRecord& record);

private:
    void add(qsizetype position);
    void remove(qsizetype position);

    QList<TotpRecord> _records;
    QHash<qint64, QList<qsizetype>> _byId;
    QHash<QString, QList<qsizetype>> _byPasskey;
    QHash<QString, QList<qsizetype>> _bySecret;
    QHash<QString, QList<qsizetype>> _byName;
};
