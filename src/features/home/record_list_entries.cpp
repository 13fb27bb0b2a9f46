#include "features/home/record_list_entries.h"

#include <algorithm>

void RecordListEntries::rebuild(const QList<TotpRecord>& records, const RecordSorter::LetterOf& letterOf)
{
    const QList<RecordGroup> groups =
        letterOf ? RecordSorter::group(records, letterOf) : RecordSorter::group(records);
    _entries.clear();
    _entries.reserve(records.size() + 1);
    _starts.clear();
    _present.clear();
    _recordCount = int(records.size());
    for (const RecordGroup& group : groups) {
        _starts.append({group.letter, int(_entries.size())});
        _present.insert(group.letter);
        if (group.letter == pinnedLetter)
            _entries.append(RecordListEntry{true, group.letter, TotpRecord()});
        for (const TotpRecord& record : group.records)
            _entries.append(RecordListEntry{false, group.letter, record});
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
