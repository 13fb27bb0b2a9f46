#pragma once

#include "core/models/totp_record.h"

#include <QList>

#include <memory>
#include <optional>

// Finds the records of a list that TotpMergeEngine::areRecordsDuplicate pairs with a given
// one without testing every pair. Two records can only be duplicates when they share an id, a
// passkey, a secret or a name, so only the records filed under those keys are candidates; and
// among the records of one secret (an export may hold thousands that share one) the rule is
// answered from sub-indexes (by brand, by an empty name or issuer, by names and issuers that
// contain one another), so a lookup does not read the whole bucket.
class RecordDuplicateIndex
{
public:
    explicit RecordDuplicateIndex(const QList<TotpRecord>& records);
    ~RecordDuplicateIndex();
    RecordDuplicateIndex(RecordDuplicateIndex&&) noexcept;
    RecordDuplicateIndex& operator=(RecordDuplicateIndex&&) noexcept;

    // Position of the first record that is a duplicate of `record`, in list order.
    std::optional<qsizetype> firstDuplicateOf(const TotpRecord& record) const;
    bool hasDuplicateOf(const TotpRecord& record) const { return firstDuplicateOf(record).has_value(); }
    // The same, among the records whose normalized secret is the record's (not empty) only.
    std::optional<qsizetype> firstDuplicateSharingSecretOf(const TotpRecord& record) const;

    // Adds a record at the end of the list the index stands for.
    void append(const TotpRecord& record);
    // Replaces the record at `position` (after a merge changed it).
    void replace(qsizetype position, const TotpRecord& record);
    // Takes the record at `position` out of every answer (positions stay as they are).
    void remove(qsizetype position);

private:
    struct State;
    std::unique_ptr<State> _state;
};
