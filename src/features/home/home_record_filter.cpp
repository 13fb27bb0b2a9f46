/*
 * Orders a list of records once and answers folder and text searches from that order. setRecords()
 * sorts the records and fills parallel lists of records and cached entries, plus a map from each
 * record's shared data address to its position, which lets the next call reuse what was computed
 * for unchanged objects. visible() filters the order, makes missing search texts on the way and
 * remembers recent answers to narrow the next search. Since that const method writes caches, one
 * filter object must not be used from two threads at once; a worker gets its own copy.
 */
#include "features/home/home_record_filter.h"

#include <QStringMatcher>

#include <algorithm>

namespace {
// Joins the searched fields of a record; typed text never holds it.
constexpr QChar separator(u'\0');

QString lowered(const std::optional<QString>& text)
{
    return text ? text->toLower() : QString();
}
} // namespace

// Fills only the folder part, which is all matches() needs; setRecords() adds the sort keys and
// letter, and the search text stays unset until a search or makeSearchTexts() wants it.
HomeRecordFilter::Entry HomeRecordFilter::entryFor(const TotpRecord& record)
{
    Entry entry;
    entry.hasFolder = record.hasFolder();
    entry.folder = entry.hasFolder ? record.folder()->trimmed() : QString();
    return entry;
}

// The separator keeps a query from matching across fields: issuer "Git" and name "Hub" become
// "git", separator, "hub", so "github" does not match while "hub" does.
QString HomeRecordFilter::haystackOf(const TotpRecord& record)
{
    return searchTextsOf(record).join(separator);
}

QStringList HomeRecordFilter::searchTextsOf(const TotpRecord& record)
{
    QStringList texts;
    // Five fields of the record and three per passkey: two passkeys make 11 texts.
    texts.reserve(5 + 3 * record.passkeys().size());
    texts << lowered(record.issuer()) << record.name().toLower() << lowered(record.websiteUrl()) << lowered(record.notes())
          << lowered(record.folder());
    for (const PasskeyCredential& passkey : record.passkeys())
        texts << passkey.rpId.toLower() << passkey.rpName.toLower() << passkey.userName.toLower();
    return texts;
}

bool HomeRecordFilter::passesFolder(const Entry& entry, const std::optional<QString>& folder)
{
    if (!folder)
        return true;
    if (*folder == unclassifiedFolder)
        return !entry.hasFolder;
    return entry.hasFolder && entry.folder == *folder;
}

bool HomeRecordFilter::passes(const Entry& entry, const TotpRecord& record, const std::optional<QString>& folder,
                              const QString& needle)
{
    if (!passesFolder(entry, folder))
        return false;
    if (needle.isEmpty())
        return true;
    if (!needle.contains(separator)) {
        // Of the callers here only matches() gets this far, with a temporary entry of its own.
        // visible() comes with an empty needle or one holding the separator, so no entry shared
        // between copies is written.
        if (!entry.haystack)
            entry.haystack = haystackOf(record);
        return entry.haystack->contains(needle);
    }
    // A needle with the separator in it would match across two fields: field by field.
    const QStringList texts = searchTextsOf(record);
    return std::any_of(texts.cbegin(), texts.cend(), [&needle](const QString& text) { return text.contains(needle); });
}

bool HomeRecordFilter::matches(const TotpRecord& record, const std::optional<QString>& folder, const QString& query)
{
    return passes(entryFor(record), record, folder, needleOf(query));
}

bool HomeRecordFilter::sameRecords(const QList<TotpRecord>& a, const QList<TotpRecord>& b)
{
    if (a.constData() == b.constData() && a.size() == b.size())
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Compares the address of the shared data, not its content: a record rebuilt with equal
        // values counts as changed.
        if (&a.at(i).fields() != &b.at(i).fields())
            return false;
    }
    return true;
}

qsizetype HomeRecordFilter::newRecordCount(const QList<TotpRecord>& records) const
{
    if (holds(records))
        return 0;
    return std::count_if(records.cbegin(), records.cend(),
                         [this](const TotpRecord& record) { return !_positions.contains(&record.fields()); });
}

HomeRecordFilter HomeRecordFilter::keptFor(const QList<TotpRecord>& records) const
{
    HomeRecordFilter kept;
    // The input list stays empty, so holds() is false for any non-empty list and a following
    // setRecords() does order it. The entries here stand in the order of the given list, not in
    // display order.
    kept._initialised = true;
    for (const TotpRecord& record : records) {
        const auto found = _positions.constFind(&record.fields());
        if (found == _positions.cend())
            continue;
        kept._positions.insert(&record.fields(), kept._ordered.size());
        // Keeping the record also keeps its data alive, so the address used as key above cannot
        // pass to another object.
        kept._ordered.append(record);
        kept._entries.append(_entries.at(*found));
    }
    return kept;
}

bool HomeRecordFilter::setRecords(const QList<TotpRecord>& records)
{
    if (holds(records))
        return false;
    _initialised = true;
    // Records that are still the same objects keep their sort keys, letter and search texts
    // (the old order holds its objects until the lookups are done, so no address is reused).
    std::vector<Entry> inInput;
    inInput.reserve(records.size());
    for (const TotpRecord& record : records) {
        if (const auto found = _positions.constFind(&record.fields()); found != _positions.cend()) {
            inInput.push_back(_entries.at(*found));
            continue;
        }
        Entry entry = entryFor(record);
        entry.keys = RecordSorter::keysOf(record);
        entry.letter = RecordSorter::letterFromKey(entry.keys.title);
        inInput.push_back(std::move(entry));
    }
    std::vector<RecordSorter::Keys> keys;
    keys.reserve(inInput.size());
    for (const Entry& entry : inInput)
        keys.push_back(entry.keys);
    // Gives indexes into records in display order: {2, 0, 1} puts the third record first. The keys
    // must therefore stand in input order, as inInput does.
    const std::vector<qsizetype> order = RecordSorter::order(records, keys);

    _input = records;
    // Remembered answers hold positions in the old order, which mean nothing in the new one.
    _answers.clear();
    _ordered.clear();
    _ordered.reserve(records.size());
    _entries.clear();
    _entries.reserve(records.size());
    _positions.clear();
    _positions.reserve(records.size());
    _folderCounts.clear();
    _unclassifiedCount = 0;
    for (const qsizetype position : order) {
        const TotpRecord& record = records.at(position);
        Entry& entry = inInput[std::size_t(position)];
        if (entry.hasFolder)
            ++_folderCounts[entry.folder];
        else
            ++_unclassifiedCount;
        // The size before the append is the position the record is about to get, which keeps the
        // map, the records and the entries in step.
        _positions.insert(&record.fields(), _ordered.size());
        _ordered.append(record);
        _entries.append(std::move(entry));
    }
    return true;
}

void HomeRecordFilter::makeSearchTexts()
{
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        // Checked through at(), which does not detach; the list is copied away from its sharers
        // only once a text is really missing.
        if (!_entries.at(i).haystack)
            _entries[i].haystack = haystackOf(_ordered.at(i));
    }
}

QStringList HomeRecordFilter::searchTextsFor(const QList<TotpRecord>& ordered)
{
    QStringList texts;
    texts.reserve(ordered.size());
    for (const TotpRecord& record : ordered)
        texts.append(haystackOf(record));
    return texts;
}

void HomeRecordFilter::takeSearchTexts(const QList<TotpRecord>& ordered, const QStringList& texts)
{
    // The texts fit by position alone, so they are taken only if the order is still the very same
    // shared buffer. After a new setRecords() they are dropped. The caller has to hold its copy of
    // the list meanwhile, so that the buffer's address is not reused.
    if (ordered.constData() != _ordered.constData() || ordered.size() != _ordered.size()
        || texts.size() != _ordered.size())
        return;
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (!_entries.at(i).haystack)
            _entries[i].haystack = texts.at(i);
    }
}

qsizetype HomeRecordFilter::missingSearchTexts() const
{
    return std::count_if(_entries.cbegin(), _entries.cend(), [](const Entry& entry) { return !entry.haystack; });
}

QList<TotpRecord> HomeRecordFilter::visible(const std::optional<QString>& folder, const QString& query) const
{
    const QString needle = needleOf(query);
    if (!folder && needle.isEmpty())
        return _ordered;
    // A needle with the separator in it is matched field by field: never kept.
    const bool keep = !needle.contains(separator);
    const Answer* narrowest = nullptr;
    if (keep) {
        for (auto it = _answers.begin(); it != _answers.end(); ++it) {
            if (it->folder != folder)
                continue;
            if (it->needle == needle) {
                // The most recent last, so that the oldest leaves first.
                std::rotate(it, it + 1, _answers.end());
                return _answers.back().records;
            }
            // The records holding a longer text are among those holding a part of it.
            if (needle.contains(it->needle) && (!narrowest || narrowest->positions.size() > it->positions.size()))
                narrowest = &*it;
        }
    }

    Answer answer{folder, needle, {}, {}};
    const auto consider = [&](std::size_t i, const auto& test) {
        if (test(i)) {
            // Positions are visited in ascending order in both kinds of scan, so the answer stays
            // in display order and can itself be narrowed later.
            answer.positions.push_back(qsizetype(i));
            answer.records.append(_ordered.at(qsizetype(i)));
        }
    };
    const auto scan = [&](const auto& test) {
        if (narrowest) {
            for (const qsizetype position : narrowest->positions)
                consider(std::size_t(position), test);
        } else {
            for (std::size_t i = 0; i < std::size_t(_entries.size()); ++i)
                consider(i, test);
        }
    };
    if (needle.isEmpty() || !keep) {
        scan([&](std::size_t i) { return passes(_entries.at(qsizetype(i)), _ordered.at(qsizetype(i)), folder, needle); });
    } else {
        // One matcher for every record: its skip table is made once per keystroke. A single
        // letter (the first key of a query, over the most records) is a plain character search.
        const QStringMatcher matcher(needle);
        const std::optional<QChar> letter = needle.size() == 1 ? std::optional<QChar>(needle.at(0)) : std::nullopt;
        scan([&](std::size_t i) {
            const auto at = qsizetype(i);
            if (!passesFolder(_entries.at(at), folder))
                return false;
            // Written through the list, never through a shared entry: a copy on a worker may be
            // reading it.
            if (!_entries.at(at).haystack)
                _entries[at].haystack = haystackOf(_ordered.at(at));
            // Bound only after the write above, which may detach the list and move its entries.
            const QString& haystack = *_entries.at(at).haystack;
            return letter ? haystack.contains(*letter) : matcher.indexIn(haystack) >= 0;
        });
    }
    if (!keep)
        return answer.records;
    // The front is the answer unused for longest. Erasing it may leave narrowest dangling, so this
    // has to follow the scan.
    if (_answers.size() >= answersKept)
        _answers.erase(_answers.begin());
    _answers.push_back(std::move(answer));
    return _answers.back().records;
}

QString HomeRecordFilter::letterOf(const TotpRecord& record) const
{
    const auto found = _positions.constFind(&record.fields());
    if (found != _positions.cend())
        return _entries.at(*found).letter;
    // A record outside the last ordering has its letter computed afresh, and it is not cached.
    return RecordSorter::letterOf(record);
}

QHash<QString, int> HomeRecordFilter::countFolders(const QList<TotpRecord>& records)
{
    QHash<QString, int> counts;
    for (const TotpRecord& record : records) {
        if (record.hasFolder())
            ++counts[record.folder()->trimmed()];
    }
    return counts;
}

QStringList HomeRecordFilter::folderNames(const QList<TotpRecord>& records)
{
    QStringList names = countFolders(records).keys();
    // Hash keys come in no fixed order. The comparison is by code unit, so "Work" sorts before
    // "home".
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    return names;
}
