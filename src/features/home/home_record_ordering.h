#pragma once

#include "core/models/totp_record.h"
#include "features/home/home_record_filter.h"
#include "features/home/record_list_entries.h"

#include <QList>
#include <QObject>
#include <optional>

template <typename T>
class QFutureWatcher;

// The home's records in display order: the filter the home reads, given each list the session
// hands out. A list with many records the filter has not ordered before (an import, a sync, a
// restore, an unlock) is ordered on a worker thread while the filter keeps the last list, so
// the window keeps drawing; a small change is taken at once.
class HomeRecordOrdering : public QObject
{
    Q_OBJECT
public:
    // How many records new to the filter send a list to the worker.
    static constexpr qsizetype backgroundOrderingFrom = 2000;

    explicit HomeRecordOrdering(QObject* parent = nullptr);

    const HomeRecordFilter& filter() const { return _filter; }
    // Whether a worker is ordering a list the filter does not show yet.
    bool isOrdering() const { return _ordering != nullptr; }

    // The first list, before the home shows: a large one goes to a worker at once, while the
    // home builds and lays out the rest; a small one waits for the first take().
    void prepare(const QList<TotpRecord>& records);
    // The session's list now (none while locked): taken at once when few of its records are
    // new to the filter, else ordered on a worker.
    void take(const QList<TotpRecord>& records);
    // Waits for the ordering prepare() started, so the first frame has every record.
    void finishFirst();
    // The list's rows of the whole ordering just taken (made on the worker), handed once and
    // only while visible is that whole ordering; none otherwise.
    std::optional<RecordListEntries> takeRowsFor(const QList<TotpRecord>& visible);

signals:
    // A worker's ordering ended: the filter took it, or the records changed meanwhile.
    void changed();

private:
    void startOrdering();
    void startSearchTexts();
    void onOrderingFinished();

    HomeRecordFilter _filter;
    // The records last given; the ordering of a large new list in flight.
    QList<TotpRecord> _wantedRecords;
    // What the worker makes of a large change: the ordering, and the list's rows of all of it.
    struct OrderedRecords
    {
        HomeRecordFilter filter;
        RecordListEntries rows;
    };
    QFutureWatcher<OrderedRecords>* _ordering = nullptr;
    // The rows of the ordering just taken, until the list takes them.
    std::optional<RecordListEntries> _orderedRows;
};
