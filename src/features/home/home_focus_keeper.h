#pragma once

#include "core/models/totp_record.h"
#include "features/home/home_tab_order.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class GroupedRecordList;
class QStackedWidget;
class QWidget;

// Where the home keeps the keys. The screen itself holds them for its shortcuts whenever no
// control of it has them (also when a focused control goes away or out of sight); Tab walks
// its stops as the eye reads (HomeTabOrder); a body switched under the focus leaves them with
// the screen; a record archived from its menu hands them to the card that takes its place
// (or the last card) once it left the list, and one an Undo brought back takes them again
// once it is back.
class HomeFocusKeeper : public QObject
{
    Q_OBJECT
public:
    HomeFocusKeeper(QWidget* home, QStackedWidget* body, GroupedRecordList* list, QWidget* detailPane,
                    QWidget* floatingButton);

    // Tab (next) or Shift+Tab inside the home; false when the home has no stop.
    bool moveFocus(bool next);
    // The home shown: it takes the keys unless a control of it has them.
    void takeKeysIfOutside();
    // Runs `change` on the body; a focused control of the body that went with it leaves the
    // keys with the screen rather than with the first stop of the next body (the record
    // list, which shows no focus).
    void keepKeysAcross(const std::function<void()>& change);

    // A record archived from its menu, at its place in `visible`.
    void archiveStarted(qint64 id, const QList<TotpRecord>& visible);
    // Its Undo brought it back.
    void archiveUndone(qint64 id);
    // The archive's end: one that failed (the record still active) leaves the keys where they are.
    void archiveEnded(qint64 id, bool stillActive);
    // After every change of the list: `visible` on screen, `active` every active record,
    // `listShown` whether the body is the list.
    void settle(const QList<TotpRecord>& visible, const QList<TotpRecord>& active, bool listShown);

private:
    // The keys are where a change of the list leaves them (the screen itself, nowhere, a
    // control that went, or a card or the detail), not where the user took them since.
    bool keysFollowTheList() const;
    void keepFocusInside();

    struct Pending
    {
        qint64 id = 0;
        qsizetype index = 0;
        bool restored = false;
    };

    QPointer<QWidget> _home;
    QPointer<QStackedWidget> _body;
    QPointer<GroupedRecordList> _list;
    QPointer<QWidget> _detailPane;
    HomeTabOrder _tabOrder;
    std::optional<Pending> _pending;
};
