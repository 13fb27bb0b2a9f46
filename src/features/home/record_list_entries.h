#pragma once

#include "core/models/totp_record.h"
#include "core/utils/record_sorter.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// One row of the grouped list: the pinned heading or a record.
struct RecordListEntry
{
    bool isHeading = false;
    // The group's letter ("★" for the pinned group).
    QString letter;
    TotpRecord record;
};

// The rows of the grouped list and where its groups start: the pinned records first under a
// heading, then runs of records by the first letter of their title, without headings (the
// index bar shows where they are).
class RecordListEntries
{
public:
    static inline const QString pinnedLetter = QStringLiteral("★");
    // From this many records on the list shows the index bar.
    static constexpr int indexBarThreshold = 8;

    // Records already in display order; `letterOf` none takes RecordSorter's.
    void rebuild(const QList<TotpRecord>& records, const RecordSorter::LetterOf& letterOf = {});

    const QList<RecordListEntry>& entries() const { return _entries; }
    int recordCount() const { return _recordCount; }
    // "★" when there is a pinned group, then "A".."Z" and "#".
    const QStringList& indexLetters() const { return _indexLetters; }
    const QSet<QString>& presentLetters() const { return _present; }
    // The first entry of a letter's group, or -1.
    int startOf(const QString& letter) const;
    // The letter of an entry, the index clamped to the entries; empty with no entries.
    QString letterAt(int index) const;
    // The active letter to keep after a rebuild: none when its group is gone.
    std::optional<QString> keptActiveLetter(const std::optional<QString>& active) const;

private:
    QList<RecordListEntry> _entries;
    QList<QPair<QString, int>> _starts;
    QSet<QString> _present;
    QStringList _indexLetters;
    int _recordCount = 0;
};
