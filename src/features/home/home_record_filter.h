#pragma once

#include "core/models/totp_record.h"
#include "core/utils/record_sorter.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The home list's rule: which active records show for a folder filter and a search text, and
// in which order. Ordering is the costly part (pinyin sort keys), so the records are ordered
// once per change of the records and each keystroke only filters that order. A change is a
// new record object: the sort keys, letters and search texts of the same objects (shared
// record data) are kept, so only new objects are read again. A copy may be given new records
// on a worker thread (records and kept texts are shared, never written, between the copies):
// a copy costs nothing, so the worker itself picks what it keeps of the records.
class HomeRecordFilter
{
public:
    // The folder filter that shows the records without a folder.
    static inline const QString unclassifiedFolder = QStringLiteral("__unclassified__");

    // Takes the active records. True when they differ from the last ones (and were ordered
    // again); the same record objects in the same positions keep the order as it is.
    bool setRecords(const QList<TotpRecord>& records);
    // Whether the filter was given records at all.
    bool isInitialised() const { return _initialised; }
    // Whether records are the list the filter holds (or the same objects at every position).
    bool holds(const QList<TotpRecord>& records) const { return _initialised && sameRecords(_input, records); }
    // How many of records setRecords would read anew (objects it has not ordered before).
    qsizetype newRecordCount(const QList<TotpRecord>& records) const;
    // A filter holding only what this one keeps of records (their sort keys, letters and
    // search texts): what a worker needs to order them, without a copy of the rest.
    HomeRecordFilter keptFor(const QList<TotpRecord>& records) const;
    // Makes every record's search text that a search has not made yet (a worker does it on
    // a copy, so that the first keystroke over a large list does not); how many are missing.
    void makeSearchTexts();
    qsizetype missingSearchTexts() const;
    // The search texts of records, made anywhere; handed back for the same ordered list
    // (ordered()), they are kept for its records.
    static QStringList searchTextsFor(const QList<TotpRecord>& ordered);
    void takeSearchTexts(const QList<TotpRecord>& ordered, const QStringList& texts);
    // Every record given, in display order.
    const QList<TotpRecord>& ordered() const { return _ordered; }

    // The records that pass the folder filter (none: all; unclassifiedFolder: those without a
    // folder; else the trimmed folder equals it exactly) and contain the trimmed, lower-cased
    // query in a searched field; in display order.
    QList<TotpRecord> visible(const std::optional<QString>& folder, const QString& query) const;
    // The rule for one record (no cached texts).
    static bool matches(const TotpRecord& record, const std::optional<QString>& folder, const QString& query);

    // The index letter of a record's title, kept from the last ordering when the record is one
    // of its objects.
    QString letterOf(const TotpRecord& record) const;

    // Active records per trimmed, non-empty folder; and those without one.
    const QHash<QString, int>& folderCounts() const { return _folderCounts; }
    int unclassifiedCount() const { return _unclassifiedCount; }
    bool hasFolders() const { return !_folderCounts.isEmpty(); }

    // Records per trimmed, non-empty folder of any list (the folder manager counts all
    // records, archived ones too).
    static QHash<QString, int> countFolders(const QList<TotpRecord>& records);
    // The distinct trimmed, non-empty folder names, sorted by UTF-16 code units.
    static QStringList folderNames(const QList<TotpRecord>& records);

    // The same list, or the same record objects at every position.
    static bool sameRecords(const QList<TotpRecord>& a, const QList<TotpRecord>& b);

private:
    struct Entry
    {
        // Lower-cased issuer, name, website, notes, folder, then each passkey's relying-party
        // id and name and user name, joined by a separator no typed text holds; made at the
        // first search that reaches the record or by makeSearchTexts, so a large vault is not
        // lower-cased whole before the list shows. One text per record makes a keystroke one
        // scan per record.
        mutable std::optional<QString> haystack;
        RecordSorter::Keys keys;
        QString folder;
        bool hasFolder = false;
        QString letter;
    };
    static Entry entryFor(const TotpRecord& record);
    static QStringList searchTextsOf(const TotpRecord& record);
    static QString haystackOf(const TotpRecord& record);
    static bool passesFolder(const Entry& entry, const std::optional<QString>& folder);
    static bool passes(const Entry& entry, const TotpRecord& record, const std::optional<QString>& folder,
                       const QString& needle);
    static QString needleOf(const QString& query) { return query.trimmed().toLower(); }

    // The last answers of visible(), for the list as it is: a key typed after them reads only
    // the records of the answer its query extends, a key erased finds its answer ready.
    struct Answer
    {
        std::optional<QString> folder;
        QString needle;
        std::vector<qsizetype> positions;
        QList<TotpRecord> records;
    };
    static constexpr qsizetype answersKept = 16;
    // Implicitly shared: the copy of the filter a worker orders with costs no copy of them.
    mutable QList<Answer> _answers;

    QList<TotpRecord> _input;
    QList<TotpRecord> _ordered;
    // Parallel to _ordered. Shared between copies; a search text made later is written only
    // through the list (which then detaches), never into an entry another copy can see.
    mutable QList<Entry> _entries;
    QHash<const TotpRecordFields*, qsizetype> _positions;
    QHash<QString, int> _folderCounts;
    int _unclassifiedCount = 0;
    bool _initialised = false;
};
