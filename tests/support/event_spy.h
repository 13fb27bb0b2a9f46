#pragma once

#include <QObject>
#include <functional>

// Hands each event of the objects it filters to a callback and lets it through: what a widget
// saw, and in which state the rest was at that moment.
class EventSpy : public QObject
{
public:
    explicit EventSpy(std::function<void(QObject*, QEvent*)> seen) : _seen(std::move(seen)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        _seen(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> _seen;
};
