/*
 * Puts records in display order and cuts an ordered list into letter groups. Titles and names
 * first become sort keys, which are cached for the whole process; order then sorts light entries
 * that point at the records and keys, and sort copies the records out by the positions it gets
 * back. Grouping does not sort: it compares each letter only with that of the last group, so its
 * input must be in display order already.
 */
#include "core/utils/record_sorter.h"

#include "core/utils/fast_string_hash.h"
#include "core/utils/pinyin_converter.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

using KeyCache = std::unordered_map<QString, QString, FastStringHash>;

std::mutex& keyCacheLock()
{
    static std::mutex lock;
    return lock;
}

KeyCache& keyCache()
{
    // Room for the full capacity is reserved at once, so filling the cache causes no rehash.
    static KeyCache cache = [] {
        KeyCache empty;
        empty.reserve(RecordSorter::keyCacheCapacity);
        return empty;
    }();
    return cache;
}

// 0..25 for a..z, 26 for "#".
int letterRank(const QString& key)
{
    // An empty key, or one that starts with a digit or another script, gets rank 26 and so sorts
    // after z.
    if (!key.isEmpty()) {
        const char16_t first = key.at(0).unicode();
        if (first >= u'a' && first <= u'z')
            return first - u'a';
    }
    return 26;
}

// Points into the lists passed to order, so it is valid only while those stay unchanged. Sorting
// moves these small entries instead of whole records.
struct SortEntry
{
    const QString* nameKey;
    const QString* titleKey;
    int rank;
    const TotpRecord* record;
    qsizetype position;
};

// Compares favourite, letter rank, title key, name key, creation time and id, and the first
// difference decides. Rank has to come before the title key: by code units "1abc" precedes "abc",
// yet it belongs under "#" after Z.
bool before(const SortEntry& a, const SortEntry& b)
{
    const TotpRecord& ra = *a.record;
    const TotpRecord& rb = *b.record;
    if (ra.isFavorite() != rb.isFavorite())
        return ra.isFavorite();
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (const int c = QString::compare(*a.titleKey, *b.titleKey, Qt::CaseSensitive); c != 0)
        return c < 0;
    if (const int c = QString::compare(*a.nameKey, *b.nameKey, Qt::CaseSensitive); c != 0)
        return c < 0;
    const auto& ca = ra.createdAt();
    const auto& cb = rb.createdAt();
    // Of two dated records the earlier comes first, and a dated one precedes an undated one. Equal
    // dates, or none on either side, leave the decision to the id.
    if (ca && cb) {
        if (*ca != *cb)
            return *ca < *cb;
    } else if (ca.has_value() != cb.has_value()) {
        return ca.has_value();
    }
    return ra.id() < rb.id();
}

} // namespace

QString RecordSorter::sortKey(const QString& text)
{
    // The cache is keyed by the trimmed text, so " Mail " and "Mail" share one entry.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    {
        // The lock is let go before the conversion, so a slow text does not hold up other threads.
        // Two threads may then compute the same key; emplace keeps the first entry, and both
        // results are equal.
        const std::lock_guard<std::mutex> held(keyCacheLock());
        KeyCache& cache = keyCache();
        if (const auto it = cache.find(trimmed); it != cache.end())
            return it->second;
    }
    QString key = PinyinConverter::lowerSortText(trimmed);
    const std::lock_guard<std::mutex> held(keyCacheLock());
    KeyCache& cache = keyCache();
    // Cleared whole rather than evicted: cheap, and a list re-fills it in one pass.
    if (cache.size() >= std::size_t(keyCacheCapacity))
        cache.clear(); // keeps its buckets
    cache.emplace(trimmed, key);
    return key;
}

// The rank doubles as the index into indexLetters, so the two must change together: "bank" gives 1
// and "B", an empty key gives 26 and "#".
QString RecordSorter::letterFromKey(const QString& key)
{
    // The shared texts of the index: no allocation per record.
    return indexLetters().at(letterRank(key));
}

QList<TotpRecord> RecordSorter::sort(const QList<TotpRecord>& records)
{
    QStringList letters;
    return sort(records, letters);
}

RecordSorter::Keys RecordSorter::keysOf(const TotpRecord& record)
{
    return Keys{sortKey(record.displayTitle()), sortKey(record.name())};
}

// Answers positions instead of records: 2, 0, 1 means that the record at index 2 is shown first.
// keys needs an entry at every index of records.
std::vector<qsizetype> RecordSorter::order(const QList<TotpRecord>& records, const std::vector<Keys>& keys)
{
    std::vector<SortEntry> entries;
    entries.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Keys& key = keys[std::size_t(i)];
        entries.push_back({&key.name, &key.title, letterRank(key.title), &records.at(i), i});
    }
    // Stable, so records that tie on every criterion, the id included, keep their input order.
    std::stable_sort(entries.begin(), entries.end(), before);
    std::vector<qsizetype> positions;
    positions.reserve(entries.size());
    for (const SortEntry& entry : entries)
        positions.push_back(entry.position);
    return positions;
}

QList<TotpRecord> RecordSorter::sort(const QList<TotpRecord>& records, QStringList& letters)
{
    std::vector<Keys> keys;
    keys.reserve(records.size());
    for (const TotpRecord& record : records)
        keys.push_back(keysOf(record));
    QList<TotpRecord> sorted;
    sorted.reserve(records.size());
    letters.clear();
    letters.reserve(records.size());
    for (const qsizetype position : order(records, keys)) {
        sorted.append(records.at(position));
        // The position indexes the unsorted keys, which keeps each letter beside its record.
        letters.append(letterFromKey(keys[std::size_t(position)].title));
    }
    return sorted;
}

QString RecordSorter::letterOf(const TotpRecord& record)
{
    return letterFromKey(sortKey(record.displayTitle()));
}

QList<RecordGroup> RecordSorter::group(const QList<TotpRecord>& records)
{
    return group(records, &RecordSorter::letterOf);
}

QList<RecordGroup> RecordSorter::group(const QList<TotpRecord>& records, const LetterOf& letterOf)
{
    QList<RecordGroup> groups;
    RecordGroup pinned{QStringLiteral("★"), {}};
    for (const TotpRecord& record : records) {
        // Favourites are collected wherever they stand in the list, and no letter is asked for
        // them.
        if (record.isFavorite()) {
            pinned.records.append(record);
            continue;
        }
        const QString letter = letterOf(record);
        // Letters running A, B, A would give three groups, not two.
        if (groups.isEmpty() || groups.last().letter != letter)
            groups.append(RecordGroup{letter, {}});
        groups.last().records.append(record);
    }
    // Added after the loop, so that groups.last() above sees letter groups only; without
    // favourites there is no "★" group.
    if (!pinned.records.isEmpty())
        groups.prepend(std::move(pinned));
    return groups;
}

const QStringList& RecordSorter::indexLetters()
{
    // Built once, on first use. Its 27 entries match the ranks 0 to 26, with "#" at 26.
    static const QStringList letters = [] {
        QStringList list;
        for (char16_t c = u'A'; c <= u'Z'; ++c)
            list << QString(QChar(c));
        list << QStringLiteral("#");
        return list;
    }();
    return letters;
}

qsizetype RecordSorter::keyCacheSize()
{
    const std::lock_guard<std::mutex> held(keyCacheLock());
    return static_cast<qsizetype>(keyCache().size());
}

void RecordSorter::clearKeyCache()
{
    const std::lock_guard<std::mutex> held(keyCacheLock());
    keyCache().clear();
}
