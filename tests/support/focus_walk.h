#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

// Walks the focus chain of a page or dialog by Tab, as a keyboard user does, and reports each
// stop the user could not see or use: the focus on a hidden, clipped-away or disabled widget,
// or on one that looks the same with and without the focus (no focus mark), and a Tab that
// leaves the scope. The key presses are offscreen key events; an X11 walk that moves the focus
// by its own means checks each stop with stopFaults().
//
//   FocusWalk walk(layer);                 // only stops inside `layer` count
//   const QStringList faults = walk.run(); // Tab from the focus until it comes back round
//   QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
class FocusWalk
{
public:
    explicit FocusWalk(QWidget* scope);

    // Tabs from the widget that has the focus (or, with none inside the scope, from the scope)
    // until the focus comes back to a stop already visited, and answers the faults found on
    // the way. Gives up after `maxStops` stops.
    QStringList run(int maxStops = 150);
    // The stops reached, in order.
    QList<QWidget*> stops() const;

    // Why the focused `widget` is not a usable stop: empty when it shows, is enabled and draws
    // a focus mark. The focus stays on it.
    static QStringList stopFaults(QWidget* widget);
    // Whether the window's pixels around `widget` (a small margin included, for rings drawn
    // outside it) differ visibly with the focus on it and with no focus in the window. The
    // focus is put back with a Tab reason.
    static bool showsFocusMark(QWidget* widget);
    // The object name, or the class name with the names of the nearest named ancestor.
    static QString describe(const QWidget* widget);

private:
    QPointer<QWidget> _scope;
    QList<QPointer<QWidget>> _stops;
};
