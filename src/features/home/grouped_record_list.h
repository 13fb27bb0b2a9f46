#pragma once

#include "core/models/totp_record.h"
#include "core/utils/record_sorter.h"
#include "features/home/record_list_entries.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QMargins>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class AlphabetIndexBar;
class QLabel;

// The scrolling list of the home screen's records, in the groups of RecordListEntries, with the
// letter index along its right edge from 8 records on. Only the rows near the viewport exist
// as widgets; a record's widget is kept by record id while it stays near the viewport (and
// a bounded number of recently used ones hidden beside them, for a search erased again or a
// scroll back), and a new object for the same record is handed to the kept widget (so its
// marks, timers and code caches survive), never rebuilt. The entries are rebuilt only when the
// records are not the very same objects as before.
class GroupedRecordList : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Makes the widget of one record; the list owns it.
    using ItemBuilder = std::function<QWidget*(const TotpRecord& record)>;
    // Hands a new object of the same record to its kept widget.
    using ItemUpdater = std::function<void(QWidget* item, const TotpRecord& record)>;

    explicit GroupedRecordList(ItemBuilder builder, QWidget* parent = nullptr);
    ~GroupedRecordList() override;

    void setItemUpdater(ItemUpdater updater) { _updater = std::move(updater); }
    // Letters of the records (a caller that keeps them computed saves the sort keys).
    void setLetterOf(RecordSorter::LetterOf letterOf) { _letterOf = std::move(letterOf); }
    // Insets of the content (their top and bottom also bound the index bar), insets of the
    // pinned heading, and the room kept free at the right while the index bar shows.
    void setContentPadding(const QMargins& padding);
    void setHeaderPadding(const QMargins& padding);
    void setIndexBarGutter(int gutter);

    // The records, filtered and in display order.
    void setRecords(const QList<TotpRecord>& records);
    // The same with their rows made elsewhere (a worker) for exactly these records, by the
    // letters this list would take: taken in one move rather than built here.
    void setRecords(const QList<TotpRecord>& records, RecordListEntries rows);
    const QList<TotpRecord>& records() const { return _records; }
    const RecordListEntries& entries() const { return _entries; }
    // How many times the entries were built (tests).
    int rebuildCount() const { return _rebuildCount; }

    std::optional<QString> activeLetter() const { return _activeLetter; }
    // Puts a letter's first entry at the top of the viewport; nothing for a letter without records.
    void jumpToLetter(const QString& letter);
    // Scrolls the least needed to show a record's row.
    void ensureRecordVisible(qint64 id);
    AlphabetIndexBar* indexBar() const { return _indexBar; }
    bool showsIndexBar() const;

    // Drops every row widget; the rows near the viewport are built again at the next layout.
    void dropItems();
    // The widget of a record while it is in use; the number of row widgets in use.
    QWidget* itemFor(qint64 id) const;
    int itemWidgetCount() const;
    // Where an entry lies in the content (top and height; estimated until it was shown).
    QRect entryGeometry(int index) const;

signals:
    void activeLetterChanged(const std::optional<QString>& letter);
    // The wheel pulled on past the top: the owner refreshes.
    void pulledPastTop();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildEntries();
    // Scrolls the least needed to show a focused control of a row.
    void keepInView(QWidget* control);
    void takeEntries();
    struct Item;
    void retire(qint64 id, const Item& item);
    void layoutRows();
    void scheduleLayout();
    void recomputeOffsets();
    int contentWidth() const;
    int heightOf(int index) const;
    int firstEntryBelow(int y) const;
    QWidget* widgetFor(int index);
    void placeIndexBar();
    void followScroll();
    void setActiveLetter(const std::optional<QString>& letter);
    QLabel* makeHeading();
    void updateScrollRange();

    ItemBuilder _builder;
    ItemUpdater _updater;
    RecordSorter::LetterOf _letterOf;
    QMargins _padding;
    QMargins _headerPadding{6, 6, 0, 6};
    int _gutter = 0;
    QList<TotpRecord> _records;
    RecordListEntries _entries;
    int _rebuildCount = 0;
    std::optional<QString> _activeLetter;
    // The letter last picked on the index bar, kept marked while the list rests at its end.
    std::optional<QString> _jumpedLetter;
    AlphabetIndexBar* _indexBar;

    // Row widgets that exist: records by id, the heading apart.
    struct Item
    {
        QPointer<QWidget> widget;
        const TotpRecordFields* data = nullptr;
    };
    QHash<qint64, Item> _items;
    // Row widgets out of use, hidden, by record id; the oldest first in _spareOrder.
    QHash<qint64, Item> _spare;
    QList<qint64> _spareOrder;
    QPointer<QLabel> _heading;
    // Measured heights by record id (the heading under id 0); the rest are estimated.
    QHash<qint64, int> _measured;
    int _measuredWidth = -1;
    int _estimate = 72;
    std::vector<int> _offsets;
    bool _offsetsDirty = true;
    bool _layoutScheduled = false;
    bool _inLayout = false;
    int _wheelPull = 0;
    QElapsedTimer _wheelPullClock;
};
