#include "features/home/grouped_record_list.h"

#include "core/localization/app_localizations.h"
#include "features/home/home_record_filter.h"
#include "widgets/alphabet_index_bar.h"
#include "widgets/app_colors.h"
#include "widgets/record_list_colors.h"
#include "widgets/text_color_binding.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

namespace {
// Rows are kept this far beyond each edge of the viewport.
constexpr double overscanRatio = 0.5;
// Wheel travel past the top (in eighths of a degree) that asks for a refresh, within this time.
constexpr int pullThreshold = 360;
constexpr int pullWindowMs = 800;
constexpr qint64 headingKey = 0;
// Rows that left the list or the viewport are kept hidden, up to this many, for a search that
// is erased again or a scroll back.
constexpr qsizetype spareLimit = 64;
} // namespace

GroupedRecordList::GroupedRecordList(ItemBuilder builder, QWidget* parent)
    : QAbstractScrollArea(parent), _builder(std::move(builder)), _indexBar(new AlphabetIndexBar(this))
{
    setObjectName(QStringLiteral("grouped_record_list"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    viewport()->installEventFilter(this);
    verticalScrollBar()->setSingleStep(40);
    _indexBar->hide();
    connect(_indexBar, &AlphabetIndexBar::letterRequested, this, &GroupedRecordList::jumpToLetter);
    // A control of a row that Tab reaches out of view (a row built ahead of the scroll) is
    // scrolled into it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && viewport()->isAncestorOf(now))
            keepInView(now);
    });
}

GroupedRecordList::~GroupedRecordList() = default;

void GroupedRecordList::setContentPadding(const QMargins& padding)
{
    if (_padding == padding)
        return;
    _padding = padding;
    _measuredWidth = -1;
    scheduleLayout();
}

void GroupedRecordList::setHeaderPadding(const QMargins& padding)
{
    if (_headerPadding == padding)
        return;
    _headerPadding = padding;
    _measured.remove(headingKey);
    delete _heading;
    scheduleLayout();
}

void GroupedRecordList::setIndexBarGutter(int gutter)
{
    if (_gutter == gutter)
        return;
    _gutter = gutter;
    _measuredWidth = -1;
    scheduleLayout();
}

void GroupedRecordList::setRecords(const QList<TotpRecord>& records)
{
    if (_rebuildCount > 0 && HomeRecordFilter::sameRecords(_records, records))
        return;
    _records = records;
    rebuildEntries();
}

void GroupedRecordList::setRecords(const QList<TotpRecord>& records, RecordListEntries rows)
{
    if (_rebuildCount > 0 && HomeRecordFilter::sameRecords(_records, records))
        return;
    _records = records;
    _entries = std::move(rows);
    takeEntries();
}

void GroupedRecordList::dropItems()
{
    for (Item& item : _items) {
        if (item.widget) {
            item.widget->hide();
            item.widget->deleteLater();
        }
    }
    _items.clear();
    for (Item& item : _spare)
        delete item.widget;
    _spare.clear();
    _spareOrder.clear();
    _measured.clear();
    _offsetsDirty = true;
    scheduleLayout();
}

void GroupedRecordList::retire(qint64 id, const Item& item)
{
    if (!item.widget)
        return;
    item.widget->hide();
    _spare.insert(id, item);
    _spareOrder.append(id);
    while (_spareOrder.size() > spareLimit) {
        const qint64 oldest = _spareOrder.takeFirst();
        // Hidden already: it goes when the event loop is idle, not in the keystroke that
        // pushed it out.
        if (QWidget* widget = _spare.take(oldest).widget)
            widget->deleteLater();
    }
}

void GroupedRecordList::rebuildEntries()
{
    _entries.rebuild(_records, _letterOf);
    takeEntries();
}

void GroupedRecordList::takeEntries()
{
    ++_rebuildCount;
    // Rows whose record left the list go; kept ones get the new object of their record. Only
    // the few rows near the viewport exist, so the records are looked up among them.
    QSet<qint64> stillListed;
    if (!_items.isEmpty()) {
        for (const TotpRecord& record : std::as_const(_records)) {
            const auto found = _items.find(record.id());
            if (found == _items.end() || !found->widget)
                continue;
            stillListed.insert(record.id());
            if (found->data != &record.fields()) {
                found->data = &record.fields();
                if (_updater)
                    _updater(found->widget, record);
            }
        }
    }
    for (auto it = _items.begin(); it != _items.end();) {
        if (!stillListed.contains(it.key())) {
            retire(it.key(), *it);
            it = _items.erase(it);
            continue;
        }
        ++it;
    }
    _offsetsDirty = true;
    const std::optional<QString> kept = _entries.keptActiveLetter(_activeLetter);
    _indexBar->setLetters(_entries.indexLetters(), _entries.presentLetters());
    setActiveLetter(kept);
    layoutRows();
}

bool GroupedRecordList::showsIndexBar() const
{
    return _entries.recordCount() >= RecordListEntries::indexBarThreshold;
}

int GroupedRecordList::contentWidth() const
{
    const int gutter = showsIndexBar() ? _gutter : 0;
    return std::max(0, viewport()->width() - _padding.left() - _padding.right() - gutter);
}

int GroupedRecordList::heightOf(int index) const
{
    const RecordListEntry& entry = _entries.entries().at(index);
    const qint64 key = entry.isHeading ? headingKey : entry.record.id();
    return _measured.value(key, _estimate);
}

void GroupedRecordList::recomputeOffsets()
{
    const int count = int(_entries.entries().size());
    _offsets.resize(std::size_t(count) + 1);
    int y = 0;
    for (int i = 0; i < count; ++i) {
        _offsets[std::size_t(i)] = y;
        y += heightOf(i);
    }
    _offsets[std::size_t(count)] = y;
    _offsetsDirty = false;
}

QRect GroupedRecordList::entryGeometry(int index) const
{
    if (index < 0 || index >= int(_entries.entries().size()) || _offsets.size() <= std::size_t(index))
        return {};
    return QRect(_padding.left(), _padding.top() + _offsets[std::size_t(index)], contentWidth(), heightOf(index));
}

int GroupedRecordList::firstEntryBelow(int y) const
{
    // The first entry whose bottom lies below y (content coordinates without the top inset).
    const int count = int(_entries.entries().size());
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (_offsets[std::size_t(mid) + 1] > y)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

QLabel* GroupedRecordList::makeHeading()
{
    auto* label = new QLabel(viewport());
    label->setObjectName(QStringLiteral("group_header_") + RecordListEntries::pinnedLetter);
    label->setAccessibleName(QStringLiteral("★ ") + AppLocalizations::of(this).pinnedGroupLabel());
    label->setText(QStringLiteral("★ ") + AppLocalizations::of(this).pinnedGroupLabel());
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(font);
    // Bound, not set once: a theme switch re-polishes the list and would leave the heading in
    // the plain text colour.
    TextColorBinding::bind(label, AppColorRole::MenuAmber);
    return label;
}

QWidget* GroupedRecordList::widgetFor(int index)
{
    const RecordListEntry& entry = _entries.entries().at(index);
    if (entry.isHeading) {
        if (!_heading)
            _heading = makeHeading();
        // The very first entry sits close under the top.
        QMargins margins = _headerPadding;
        if (index == 0)
            margins.setTop(std::min(margins.top(), 2));
        _heading->setContentsMargins(margins);
        return _heading;
    }
    Item& item = _items[entry.record.id()];
    if (!item.widget) {
        if (auto spare = _spare.find(entry.record.id()); spare != _spare.end()) {
            item = *spare;
            _spare.erase(spare);
            _spareOrder.removeOne(entry.record.id());
        }
    }
    if (!item.widget) {
        item.widget = _builder(entry.record);
        item.data = &entry.record.fields();
        if (item.widget) {
            item.widget->setParent(viewport());
            item.widget->installEventFilter(this);
        }
    } else if (item.data != &entry.record.fields()) {
        item.data = &entry.record.fields();
        if (_updater)
            _updater(item.widget, entry.record);
    }
    return item.widget;
}

void GroupedRecordList::updateScrollRange()
{
    const int total = _padding.top() + (_offsets.empty() ? 0 : _offsets.back()) + _padding.bottom();
    QScrollBar* bar = verticalScrollBar();
    const int viewportHeight = viewport()->height();
    bar->setPageStep(viewportHeight);
    bar->setRange(0, std::max(0, total - viewportHeight));
}

void GroupedRecordList::scheduleLayout()
{
    if (_layoutScheduled)
        return;
    _layoutScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _layoutScheduled = false;
        layoutRows();
    });
}

void GroupedRecordList::layoutRows()
{
    if (_inLayout)
        return;
    _inLayout = true;
    const int width = contentWidth();
    if (width != _measuredWidth) {
        // Heights depend on the width: estimates again, except the rows measured below.
        _measured.clear();
        _measuredWidth = width;
        _offsetsDirty = true;
    }
    if (_offsetsDirty)
        recomputeOffsets();
    updateScrollRange();

    QScrollBar* bar = verticalScrollBar();
    const int count = int(_entries.entries().size());
    const int viewportHeight = viewport()->height();
    const int overscan = int(viewportHeight * overscanRatio);
    QSet<QWidget*> used;

    for (int pass = 0; pass < 3 && count > 0; ++pass) {
        const int value = bar->value();
        const int top = value - _padding.top();
        // The entry at the top of the viewport stays where it is while rows above get measured.
        const int anchor = std::min(firstEntryBelow(top), count - 1);
        const int anchorShift = _offsets[std::size_t(anchor)] - top;
        const int first = firstEntryBelow(std::max(0, top - overscan));
        bool changed = false;
        used.clear();
        for (int i = first; i < count && _offsets[std::size_t(i)] < top + viewportHeight + overscan; ++i) {
            QWidget* widget = widgetFor(i);
            if (!widget)
                continue;
            used.insert(widget);
            const int h = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
            const RecordListEntry& entry = _entries.entries().at(i);
            const qint64 key = entry.isHeading ? headingKey : entry.record.id();
            if (_measured.value(key, -1) != h) {
                _measured.insert(key, h);
                changed = true;
            }
        }
        if (!changed)
            break;
        // Later estimates follow what the rows really measure.
        qint64 sum = 0;
        int n = 0;
        for (auto it = _measured.cbegin(); it != _measured.cend(); ++it) {
            if (it.key() != headingKey) {
                sum += it.value();
                ++n;
            }
        }
        if (n > 0)
            _estimate = int(sum / n);
        recomputeOffsets();
        updateScrollRange();
        const QSignalBlocker block(bar);
        bar->setValue(_offsets[std::size_t(anchor)] - anchorShift + _padding.top());
    }

    const int value = bar->value();
    for (int i = 0; i < count; ++i) {
        // Walk only the rows in use; the list is sorted by offset.
        if (_offsets[std::size_t(i) + 1] <= value - _padding.top() - overscan)
            continue;
        if (_offsets[std::size_t(i)] >= value - _padding.top() + viewportHeight + overscan)
            break;
        QWidget* widget = widgetFor(i);
        if (!widget)
            continue;
        used.insert(widget);
        widget->setGeometry(_padding.left(), _padding.top() + _offsets[std::size_t(i)] - value, width, heightOf(i));
        widget->show();
    }
    for (auto it = _items.begin(); it != _items.end();) {
        if (!it->widget || !used.contains(it->widget)) {
            retire(it.key(), *it);
            it = _items.erase(it);
        } else {
            ++it;
        }
    }
    if (_heading && !used.contains(_heading))
        delete _heading;
    placeIndexBar();
    _inLayout = false;
    followScroll();
}

void GroupedRecordList::placeIndexBar()
{
    if (!showsIndexBar()) {
        _indexBar->hide();
        return;
    }
    const QRect area = viewport()->geometry();
    const int top = area.top() + _padding.top();
    const int height = std::max(0, area.height() - _padding.top() - _padding.bottom());
    _indexBar->setGeometry(area.right() + 1 - AlphabetIndexBar::barWidth, top, AlphabetIndexBar::barWidth, height);
    _indexBar->show();
    _indexBar->raise();
}

void GroupedRecordList::followScroll()
{
    if (!showsIndexBar() || _entries.entries().isEmpty() || !isVisible())
        return;
    QScrollBar* bar = verticalScrollBar();
    // A letter picked on the index bar near the end of the list cannot scroll to the top: the
    // list stops at its end with an earlier group topmost. The picked letter stays marked while
    // the list rests there with its group in view.
    if (_jumpedLetter) {
        const int start = _entries.startOf(*_jumpedLetter);
        if (start >= 0 && bar->value() >= bar->maximum()) {
            const int groupTop = _padding.top() + _offsets[std::size_t(start)] - bar->value();
            if (groupTop >= 0 && groupTop < viewport()->height()) {
                setActiveLetter(*_jumpedLetter);
                return;
            }
        }
        _jumpedLetter.reset();
    }
    const int top = bar->value() - _padding.top();
    const int index = std::min(firstEntryBelow(top), int(_entries.entries().size()) - 1);
    const QString letter = _entries.letterAt(index);
    if (_activeLetter != letter)
        setActiveLetter(letter);
}

void GroupedRecordList::setActiveLetter(const std::optional<QString>& letter)
{
    if (_activeLetter == letter)
        return;
    _activeLetter = letter;
    _indexBar->setActiveLetter(letter);
    emit activeLetterChanged(letter);
}

void GroupedRecordList::jumpToLetter(const QString& letter)
{
    const int start = _entries.startOf(letter);
    if (start < 0)
        return;
    if (_offsetsDirty)
        recomputeOffsets();
    setActiveLetter(letter);
    QScrollBar* bar = verticalScrollBar();
    {
        const QSignalBlocker block(bar);
        bar->setValue(_padding.top() + _offsets[std::size_t(start)]);
    }
    layoutRows();
    // The measured rows may have moved the group: put it at the top again.
    const QSignalBlocker block(bar);
    bar->setValue(_padding.top() + _offsets[std::size_t(start)]);
    layoutRows();
    _jumpedLetter = letter;
    setActiveLetter(letter);
}

void GroupedRecordList::ensureRecordVisible(qint64 id)
{
    const auto& entries = _entries.entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).isHeading || entries.at(i).record.id() != id)
            continue;
        if (_offsetsDirty)
            recomputeOffsets();
        QScrollBar* bar = verticalScrollBar();
        const int top = _padding.top() + _offsets[std::size_t(i)];
        const int bottom = top + heightOf(i);
        if (top < bar->value())
            bar->setValue(top);
        else if (bottom > bar->value() + viewport()->height())
            bar->setValue(bottom - viewport()->height());
        layoutRows();
        return;
    }
}

void GroupedRecordList::keepInView(QWidget* control)
{
    constexpr int room = 8;
    // The content's bottom inset is the room of what floats over the list's end (the quick
    // action button): a control is not left under it.
    const int bottom = viewport()->height() - std::min(_padding.bottom(), viewport()->height() / 3);
    const QRect at(control->mapTo(viewport(), QPoint(0, 0)), control->size());
    QScrollBar* bar = verticalScrollBar();
    if (at.top() < 0)
        bar->setValue(bar->value() + at.top() - room);
    else if (at.bottom() >= bottom)
        bar->setValue(bar->value() + std::min(at.top() - room, at.bottom() - bottom + 1 + room));
}

QWidget* GroupedRecordList::itemFor(qint64 id) const
{
    const auto found = _items.constFind(id);
    return found == _items.cend() ? nullptr : found->widget.data();
}

int GroupedRecordList::itemWidgetCount() const
{
    int count = _heading ? 1 : 0;
    for (const Item& item : _items)
        count += item.widget ? 1 : 0;
    return count;
}

void GroupedRecordList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

void GroupedRecordList::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    layoutRows();
}

void GroupedRecordList::scrollContentsBy(int, int)
{
    layoutRows();
}

bool GroupedRecordList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int dy = wheel->angleDelta().y();
        if (dy > 0 && verticalScrollBar()->value() == verticalScrollBar()->minimum()) {
            if (!_wheelPullClock.isValid() || _wheelPullClock.elapsed() > pullWindowMs)
                _wheelPull = 0;
            _wheelPullClock.start();
            _wheelPull += dy;
            if (_wheelPull >= pullThreshold) {
                _wheelPull = 0;
                emit pulledPastTop();
            }
        } else {
            _wheelPull = 0;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool GroupedRecordList::eventFilter(QObject* watched, QEvent* event)
{
    // A row that changes its size (a card that expands) asks its parent, the viewport, for a
    // new layout.
    if (event->type() == QEvent::LayoutRequest && (watched == viewport() || watched->parent() == viewport()))
        scheduleLayout();
    return QAbstractScrollArea::eventFilter(watched, event);
}
