#include "widgets/idle_page_warmer.h"

#include "core/utils/one_shot_timer.h"
#include "widgets/first_paint_hook.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLayout>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QWidget>

namespace {
// What showing does for each widget, parents before children, so that a scroll area sizes
// its contents from its own new size and each layout places children its parent has sized.
void sendPendingAndActivate(QWidget* widget)
{
    if (widget->testAttribute(Qt::WA_PendingMoveEvent)) {
        QMoveEvent moved(widget->pos(), QPoint());
        QCoreApplication::sendEvent(widget, &moved);
        widget->setAttribute(Qt::WA_PendingMoveEvent, false);
    }
    if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
        QResizeEvent resized(widget->size(), QSize());
        QCoreApplication::sendEvent(widget, &resized);
        widget->setAttribute(Qt::WA_PendingResizeEvent, false);
    }
    if (QLayout* layout = widget->layout())
        layout->activate();
    // A resize may add or remove parts.
    QList<QPointer<QWidget>> parts;
    for (QObject* child : widget->children()) {
        if (child->isWidgetType())
            parts.append(static_cast<QWidget*>(child));
    }
    for (const QPointer<QWidget>& part : parts) {
        if (part && !part->isWindow() && !part->isHidden())
            sendPendingAndActivate(part);
    }
}
} // namespace

IdlePageWarmer::IdlePageWarmer(QWidget* anchor, std::function<QWidget*()> build, IdlePageWarmerOptions options)
    : QObject(anchor), _anchor(anchor), _build(std::move(build)), _quiet(options.quiet),
      _timers(options.timers ? std::move(options.timers) : IdlePageWarmerOptions::TimerFactory(&OneShotTimer::start)),
      _isLoopBusy(std::move(options.isLoopBusy))
{
    // Nothing before the anchor's first frame: the window shows first.
    QPointer<IdlePageWarmer> self(this);
    FirstPaintHook::install(
        anchor,
        [self] {
            if (self)
                self->start();
        },
        FirstPaintHook::defaultFallback, _timers);
}

IdlePageWarmer* IdlePageWarmer::install(QWidget* anchor, std::function<QWidget*()> build, IdlePageWarmerOptions options)
{
    return new IdlePageWarmer(anchor, std::move(build), std::move(options));
}

void IdlePageWarmer::start()
{
    // Watched only until the page is ready: every event of the application passes here.
    QCoreApplication::instance()->installEventFilter(this);
    waitQuiet();
}

void IdlePageWarmer::waitQuiet()
{
    _probing = false;
    arm(_quiet);
}

void IdlePageWarmer::arm(std::chrono::milliseconds delay)
{
    _timer = _timers(delay, [this] {
        // The timer that fired goes later: this call runs inside its own signal.
        _timer.release()->deleteLater();
        step();
    });
}

bool IdlePageWarmer::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::ShortcutOverride:
        // The user is at work: no step may stand between an input and its answer.
        waitQuiet();
        break;
    case QEvent::Show:
        if (watched == _anchor->window())
            waitQuiet();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void IdlePageWarmer::step()
{
    // Not for a window put away (to the tray, or hidden by its owner): a page made under a
    // hidden parent would show with it, and nobody is waiting for it. Its next show starts the
    // wait again (eventFilter); nothing wakes meanwhile.
    if (!_anchor->window()->isVisible())
        return;
    // Each step first asks the event loop for a turn. One that comes late means the loop is
    // busy with work in slices (an import, a sync, a list being rebuilt): a step between two
    // slices would lengthen the pause the user may feel, so it waits for quiet again.
    if (!_probing) {
        askForTurn();
        return;
    }
    _probing = false;
    if (_isLoopBusy ? _isLoopBusy() : _probe.elapsed() > busyLoopMs) {
        waitQuiet();
        return;
    }

    switch (_done++) {
    case 0:
        _page = _build ? _build() : nullptr;
        _build = nullptr;
        // Hidden for good until pushed, whatever its parent does.
        if (_page && !_page->isVisible())
            _page->hide();
        break;
    case 1:
        if (_page && !_page->isVisible()) {
            // Built inside its window it is styled already; one built outside is styled now.
            _page->ensurePolished();
            // Pages of a navigator all take the size of the one it shows.
            _page->resize(_anchor->size());
            layOutHidden(_page);
        }
        break;
    default:
        if (_page && !_page->isVisible()) {
            // Painting once loads the fonts, glyphs and icons its first frame would.
            const qreal ratio = _page->devicePixelRatioF();
            QImage image(_page->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            _page->render(&image);
            emit warmed(_page);
        }
        finish();
        return;
    }
    if (!_page || _page->isVisible()) {
        finish();
        return;
    }
    askForTurn();
}

void IdlePageWarmer::askForTurn()
{
    _probing = true;
    _probe.start();
    arm(std::chrono::milliseconds(0));
}

void IdlePageWarmer::finish()
{
    _timer.reset();
    QCoreApplication::instance()->removeEventFilter(this);
    deleteLater();
}

void IdlePageWarmer::layOutHidden(QWidget* widget)
{
    sendPendingAndActivate(widget);
    // A scroll area shows or hides its scroll bars in a call it queues when its range changes;
    // taken now, its viewport and contents get their final size here as well.
    const QList<QAbstractScrollArea*> areas = widget->findChildren<QAbstractScrollArea*>();
    if (areas.isEmpty())
        return;
    for (QAbstractScrollArea* area : areas)
        QCoreApplication::sendPostedEvents(area, QEvent::MetaCall);
    sendPendingAndActivate(widget);
}
