#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// The home's Tab order as the eye reads it: the stops above the records (app bar, banners,
// folder chips) top to bottom and left to right, then the list's rows from the first down,
// then the detail pane beside them, the floating button last. Widgets are made at different
// moments (chips and cards again on every change), so the order is worked out from where the
// stops are at each press rather than kept in Qt's focus chain. Containers (the home itself,
// the list) are no stops.
class HomeTabOrder
{
public:
    HomeTabOrder(QWidget* home, QWidget* list, QWidget* detailPane, QWidget* floatingButton);

    // The stops in order: shown, enabled, reached by Tab.
    QList<QWidget*> stops() const;
    // Moves the focus to the next (or previous) stop, round at both ends; false when the home
    // has none.
    bool move(bool next) const;

private:
    QPointer<QWidget> _home;
    QPointer<QWidget> _list;
    QPointer<QWidget> _detailPane;
    QPointer<QWidget> _floatingButton;
};
