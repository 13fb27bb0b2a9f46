#include "features/home/home_record_ordering.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

HomeRecordOrdering::HomeRecordOrdering(QObject* parent) : QObject(parent)
{
}

void HomeRecordOrdering::prepare(const QList<TotpRecord>& records)
{
    _wantedRecords = records;
    if (_wantedRecords.size() >= backgroundOrderingFrom)
        startOrdering();
}

void HomeRecordOrdering::take(const QList<TotpRecord>& records)
{
    // The session hands out the list it keeps: an unchanged one is the same list.
    _wantedRecords = records;
    if (_filter.holds(_wantedRecords))
        return;
    if (_ordering) {
        // One ordering at a time: the next one starts from its result.
        if (_filter.newRecordCount(_wantedRecords) >= backgroundOrderingFrom)
            return;
        // A small change (a lock, a sign-out, an edit) shows at once; the ordering's result,
        // made for an older list, is dropped when it arrives.
    } else if (_filter.isInitialised() && _filter.newRecordCount(_wantedRecords) >= backgroundOrderingFrom) {
        startOrdering();
        return;
    }
    if (_filter.setRecords(_wantedRecords) && _filter.missingSearchTexts() >= backgroundOrderingFrom)
        startSearchTexts();
}

void HomeRecordOrdering::finishFirst()
{
    if (!_ordering || _filter.isInitialised())
        return;
    disconnect(_ordering, &QFutureWatcherBase::finished, this, &HomeRecordOrdering::onOrderingFinished);
    _ordering->waitForFinished();
    onOrderingFinished();
}

std::optional<RecordListEntries> HomeRecordOrdering::takeRowsFor(const QList<TotpRecord>& visible)
{
    if (!_orderedRows || !HomeRecordFilter::sameRecords(visible, _filter.ordered()))
        return std::nullopt;
    std::optional<RecordListEntries> rows = std::move(_orderedRows);
    _orderedRows.reset();
    return rows;
}

void HomeRecordOrdering::startSearchTexts()
{
    // The search texts of a large list are made on a worker, not at the first keystroke; the
    // ordered list is shared with it, nothing else.
    auto* texts = new QFutureWatcher<QStringList>(this);
    const QList<TotpRecord> ordered = _filter.ordered();
    connect(texts, &QFutureWatcherBase::finished, this, [this, texts, ordered] {
        _filter.takeSearchTexts(ordered, texts->result());
        texts->deleteLater();
    });
    texts->setFuture(QtConcurrent::run(&HomeRecordFilter::searchTextsFor, ordered));
}

void HomeRecordOrdering::startOrdering()
{
    // The worker gets the records and a copy of the filter (shared, not copied), picks what it
    // keeps of them itself, and touches nothing of the screen or the session. It also makes
    // the list's rows of the whole ordering (what the list shows without a folder or a
    // search), by the letters the list takes from the filter.
    _ordering = new QFutureWatcher<OrderedRecords>(this);
    connect(_ordering, &QFutureWatcherBase::finished, this, &HomeRecordOrdering::onOrderingFinished);
    _ordering->setFuture(QtConcurrent::run([base = _filter, records = _wantedRecords]() {
        OrderedRecords next{base.keptFor(records), {}};
        next.filter.setRecords(records);
        next.filter.makeSearchTexts();
        const HomeRecordFilter& filter = next.filter;
        next.rows.rebuild(filter.ordered(), [&filter](const TotpRecord& record) { return filter.letterOf(record); });
        return next;
    }));
}

void HomeRecordOrdering::onOrderingFinished()
{
    OrderedRecords ordered = _ordering->future().takeResult();
    _ordering->deleteLater();
    _ordering = nullptr;
    if (ordered.filter.holds(_wantedRecords)) {
        _filter = std::move(ordered.filter);
        _orderedRows = std::move(ordered.rows);
        emit changed();
        _orderedRows.reset();
    } else if (!_filter.holds(_wantedRecords)) {
        // The records changed again meanwhile.
        emit changed();
    }
}
