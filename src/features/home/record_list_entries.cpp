/*
 * Flattens sorted records into one list of rows and remembers at which row each group begins.
 * rebuild replaces all the state in one go, and the lookups then answer from it, so they hold for
 * the records of the last rebuild.
 */
#include "features/home/record_list_entries.h"

#include <algorithm>

void RecordListEntries::rebuild(const QList<TotpRecord>& records, const RecordSorter::LetterOf& letterOf)
{
    // The groups RecordSorter::group makes, written straight into the rows: a keystroke over
    // thousands of records does not build the groups first.
    _entries.clear();
    // One extra place for the pinned heading, the only heading row there is.
    _entries.reserve(records.size() + 1);
    _starts.clear();
    _present.clear();
    _recordCount = int(records.size());
    const auto pinned =
        std::find_if(records.cbegin(), records.cend(), [](const TotpRecord& r) { return r.isFavorite(); });
    if (pinned != records.cend()) {
        _starts.append({pinnedLetter, 0});
        _present.insert(pinnedLetter);
        _entries.append(RecordListEntry{true, pinnedLetter, TotpRecord()});
        for (auto it = pinned; it != records.cend(); ++it) {
            if (it->isFavorite())
                _entries.append(RecordListEntry{false, pinnedLetter, *it});
        }
    }
    for (const TotpRecord& record : records) {
        if (record.isFavorite())
            continue;
        QString letter = letterOf ? letterOf(record) : RecordSorter::letterOf(record);
        // A new group starts where the letter changes. One pinned record, then two under A and one
        // under C, gives the starts ★ 0, A 2 and C 4, as the heading takes row 0. Records not
        // sorted by letter would give a letter several starts, and startOf returns the first.
        if (_starts.isEmpty() || _starts.last().first != letter) {
            _starts.append({letter, int(_entries.size())});
            _present.insert(letter);
        }
        _entries.append(RecordListEntry{false, std::move(letter), record});
    }
    _indexLetters.clear();
    if (_present.contains(pinnedLetter))
        _indexLetters << pinnedLetter;
    _indexLetters << RecordSorter::indexLetters();
}

int RecordListEntries::startOf(const QString& letter) const
{
    for (const auto& [groupLetter, start] : _starts) {
        if (groupLetter == letter)
            return start;
    }
    return -1;
}

QString RecordListEntries::letterAt(int index) const
{
    // Must come before the clamp, whose upper bound would be -1, below its lower bound of 0.
    if (_entries.isEmpty())
        return {};
    return _entries.at(std::clamp(index, 0, int(_entries.size()) - 1)).letter;
}

std::optional<QString> RecordListEntries::keptActiveLetter(const std::optional<QString>& active) const
{
    if (active && !_present.contains(*active))
        return std::nullopt;
    return active;
}
