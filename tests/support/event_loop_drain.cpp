#include "support/event_loop_drain.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {
// Counts every event the application delivers, whatever its receiver.
class EventCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++count;
        return false;
    }
};
} // namespace

void EventLoopDrain::run()
{
    EventCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    // Bounded, so a timer that re-arms itself at zero delay cannot hang the test.
    for (int pass = 0; pass < 10000; ++pass) {
        counter.count = 0;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->processEvents(QEventLoop::AllEvents);
        if (counter.count == 0)
            break;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
}
