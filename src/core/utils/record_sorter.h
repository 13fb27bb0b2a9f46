#pragma once

#include "core/models/totp_record.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// One group of the grouped list: an index letter ("A".."Z", "#"), or "★" for the pinned
// records, with its records in display order.
struct RecordGroup
{
    QString letter;
    QList<TotpRecord> records;
};

// The order every list shows: pinned records first, then by title (Chinese titles by their
// pinyin), titles that do not start with a Latin letter under "#" after Z. Comparisons go
// by UTF-16 code units, never a locale collator, so the order is the same everywhere.
// Any thread: the cache of sort keys is used under a lock.
class RecordSorter
{
public:
    static constexpr qsizetype keyCacheCapacity = 2000;

    // Lower-case key of a title or name; empty for a blank text.
    static QString sortKey(const QString& text);
    // The keys one record is ordered by: its title's and its name's.
    struct Keys
    {
        QString title;
        QString name;
    };
    static Keys keysOf(const TotpRecord& record);
    // Positions in records in display order, given each record's keys (parallel to records):
    // a caller that keeps the keys of records it ordered before orders again without them.
    static std::vector<qsizetype> order(const QList<TotpRecord>& records, const std::vector<Keys>& keys);
    static QList<TotpRecord> sort(const QList<TotpRecord>& records);
    // The same, with each sorted record's index letter in letters (parallel to the answer),
    // from the sort keys the order needed anyway.
    static QList<TotpRecord> sort(const QList<TotpRecord>& records, QStringList& letters);
    // Cuts a list already in display order into letter groups, pinned group first.
    static QList<RecordGroup> group(const QList<TotpRecord>& records);
    // The same with the letters given by the caller (a list that keeps its records' letters
    // computed once groups them without recomputing any sort key).
    using LetterOf = std::function<QString(const TotpRecord&)>;
    static QList<RecordGroup> group(const QList<TotpRecord>& records, const LetterOf& letterOf);
    // The index letter of a record's title.
    static QString letterOf(const TotpRecord& record);
    // "A".."Z" then "#".
    static const QStringList& indexLetters();
    // The key's first letter upper-cased when it is a..z, else "#".
    static QString letterFromKey(const QString& key);

    static qsizetype keyCacheSize();
    static void clearKeyCache();
};
