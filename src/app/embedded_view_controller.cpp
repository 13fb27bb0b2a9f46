#include "app/embedded_view_controller.h"

#include "app/app_startup.h"
#include "app/embedded_engine.h"

#include <QDebug>
#include <QWindow>
#include <QtMath>

namespace {
// Physical pixels to the view's own (device-independent) ones, rounded up so that the view
// always covers the host's client area.
QSize logicalSize(const QWidget* view, QSize pixels)
{
    const qreal ratio = view->devicePixelRatioF() > 0 ? view->devicePixelRatioF() : 1.0;
    return {qCeil(pixels.width() / ratio), qCeil(pixels.height() / ratio)};
}
} // namespace

EmbeddedViewController::EmbeddedViewController(QSize pixels, std::unique_ptr<EmbeddedEngine> engine,
                                               RootSessionStarter starter)
    : _engine(std::move(engine)), _pixels(pixels)
{
    try {
        _view = AppStartup::createRootView(_engine->arguments(), std::move(starter));
    } catch (const std::exception& e) {
        qCritical() << "[App] Start-up failed:" << e.what();
        return;
    }
    if (!_view)
        return;
    // No frame of its own: the host's window has the title bar.
    _view->setWindowFlag(Qt::FramelessWindowHint);
    _view->resize(logicalSize(_view, pixels));
    // The native window exists from the start: the host asks for its handle before it shows.
    _view->winId();
    _engine->setView(_view);
}

EmbeddedViewController::~EmbeddedViewController()
{
    // The view first, while the engine and its channel still exist; Qt's stand-in for the
    // host's window after the view, whose window is its child.
    delete _view.data();
    _parent.reset();
    _engine.reset();
}

WId EmbeddedViewController::viewWindow() const
{
    return _view ? _view->winId() : 0;
}

WId EmbeddedViewController::parentWindow() const
{
    return _parent ? _parent->winId() : 0;
}

bool EmbeddedViewController::embedInto(WId parent)
{
    if (!_view || !parent)
        return false;
    if (_parent && _parent->winId() == parent)
        return true;
    std::unique_ptr<QWindow> window(QWindow::fromWinId(parent));
    if (!window)
        return false;
    _view->windowHandle()->setParent(window.get());
    _parent = std::move(window);
    _view->setGeometry(QRect(QPoint(0, 0), logicalSize(_view, _pixels)));
    _view->show();
    return true;
}

void EmbeddedViewController::resizeToPixels(QSize pixels)
{
    _pixels = pixels;
    if (_view)
        _view->resize(logicalSize(_view, pixels));
}

void EmbeddedViewController::forceRedraw()
{
    if (!_view)
        return;
    if (_view->isVisible())
        _view->repaint();
    else
        _view->update();
}
