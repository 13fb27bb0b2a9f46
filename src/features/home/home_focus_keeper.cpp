#include "features/home/home_focus_keeper.h"

#include "features/home/grouped_record_list.h"
#include "features/records/totp_record_card.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>

HomeFocusKeeper::HomeFocusKeeper(QWidget* home, QStackedWidget* body, GroupedRecordList* list, QWidget* detailPane,
                                 QWidget* floatingButton)
    : QObject(home), _home(home), _body(body), _list(list), _detailPane(detailPane),
      _tabOrder(home, list, detailPane, floatingButton)
{
    // The shortcuts listen only while the focus is inside the screen. A focused control that
    // goes away (the detail placeholder replaced by the panel) drops the focus to nowhere or
    // out of the screen; the screen takes it back once the change has settled.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (_home && (!now || (now != _home && !_home->isAncestorOf(now))))
            QTimer::singleShot(0, this, &HomeFocusKeeper::keepFocusInside);
    });
}

bool HomeFocusKeeper::moveFocus(bool next)
{
    // A focused control disabled while the session is busy (the add button during a save), or
    // hidden with its card (a record archived from its menu), would throw the focus to the top
    // of the page, the search field; the screen holds the keys instead, where the user was.
    if (QWidget* focused = QApplication::focusWidget();
        focused && (!focused->isEnabled() || !focused->isVisible()) && _home->isAncestorOf(focused)) {
        _home->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return _tabOrder.move(next);
}

void HomeFocusKeeper::takeKeysIfOutside()
{
    if (QWidget* focused = QApplication::focusWidget(); !focused || !_home->isAncestorOf(focused))
        _home->setFocus(Qt::OtherFocusReason);
}

void HomeFocusKeeper::keepKeysAcross(const std::function<void()>& change)
{
    QWidget* before = _body->currentWidget();
    const bool focusInBefore = before && before->isAncestorOf(QApplication::focusWidget());
    change();
    if (focusInBefore && _body->currentWidget() != before)
        _home->setFocus(Qt::OtherFocusReason);
}

void HomeFocusKeeper::keepFocusInside()
{
    if (!_home || !_home->isVisible() || !_home->window()->isActiveWindow())
        return;
    QWidget* focused = QApplication::focusWidget();
    if (focused && (focused == _home || _home->isAncestorOf(focused) || focused->window() != _home->window()))
        return;
    // A dialog, sheet or the lock above the screen holds the keys.
    if (focused && OverlayLayer::of(focused))
        return;
    // So does a toast's action, reached by Tab while the toast shows.
    for (OverlayHost* host : {OverlayHost::of(_home), OverlayHost::rootOf(_home)}) {
        if (host && (host->hasLayers() || host->isInFloating(focused)))
            return;
    }
    _home->setFocus(Qt::OtherFocusReason);
}

void HomeFocusKeeper::archiveStarted(qint64 id, const QList<TotpRecord>& visible)
{
    const auto at = std::find_if(visible.cbegin(), visible.cend(), [id](const TotpRecord& r) { return r.id() == id; });
    if (at != visible.cend())
        _pending = Pending{id, at - visible.cbegin(), false};
}

void HomeFocusKeeper::archiveUndone(qint64 id)
{
    _pending = Pending{id, 0, true};
}

void HomeFocusKeeper::archiveEnded(qint64 id, bool stillActive)
{
    if (_pending && !_pending->restored && _pending->id == id && stillActive)
        _pending.reset();
}

void HomeFocusKeeper::settle(const QList<TotpRecord>& visible, const QList<TotpRecord>& active, bool listShown)
{
    if (!_pending)
        return;
    const Pending pending = *_pending;
    const auto isIt = [&pending](const TotpRecord& r) { return r.id() == pending.id; };
    const bool listed = std::any_of(visible.cbegin(), visible.cend(), isIt);
    // Still listed (the archive not stored yet), or not back yet; one back but kept out of the
    // list by the search or the folder takes no keys.
    if (pending.restored != listed) {
        if (pending.restored && std::any_of(active.cbegin(), active.cend(), isIt))
            _pending.reset();
        return;
    }
    _pending.reset();
    if (!listShown || visible.isEmpty() || !keysFollowTheList())
        return;
    const qint64 target = pending.restored ? pending.id : visible.at(std::min(pending.index, visible.size() - 1)).id();
    _list->ensureRecordVisible(target);
    if (auto* card = qobject_cast<TotpRecordCard*>(_list->itemFor(target)))
        card->focusHeader();
}

bool HomeFocusKeeper::keysFollowTheList() const
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused || focused == _home)
        return true;
    // A layer, a toast's action or another window has them.
    if (!_home->isAncestorOf(focused))
        return false;
    return !focused->isVisible() || _list->isAncestorOf(focused) || _detailPane->isAncestorOf(focused);
}
