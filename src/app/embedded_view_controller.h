#pragma once

#include "app/root_session.h"

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <memory>

class EmbeddedEngine;
class QWindow;

// The view controller of the Windows program: the application's root view at a size in
// physical pixels, with a native window of its own that lives inside a native window of the
// host. It owns its engine and destroys it after the view.
class EmbeddedViewController
{
public:
    // `starter` null takes the built-in session. The view is made hidden; when the library
    // cannot make it, view() is null and the engine is kept all the same.
    EmbeddedViewController(QSize pixels, std::unique_ptr<EmbeddedEngine> engine, RootSessionStarter starter = {});
    ~EmbeddedViewController();
    EmbeddedViewController(const EmbeddedViewController&) = delete;
    EmbeddedViewController& operator=(const EmbeddedViewController&) = delete;

    EmbeddedEngine* engine() const { return _engine.get(); }
    QWidget* view() const { return _view; }
    // The view's native window; 0 without a view.
    WId viewWindow() const;
    // The native window the view lives in; 0 until it was placed in one.
    WId parentWindow() const;

    // Places the view in the host's native window `parent`, at its top left corner, and shows
    // it; false without a view or when Qt cannot take that window as a parent.
    bool embedInto(WId parent);
    // The host's window changed its size (physical pixels).
    void resizeToPixels(QSize pixels);
    // Draws the view now, even when nothing changed; a hidden view draws when it shows.
    void forceRedraw();

private:
    std::unique_ptr<EmbeddedEngine> _engine;
    QPointer<QWidget> _view;
    // Qt's stand-in for the host's window; it never destroys that window.
    std::unique_ptr<QWindow> _parent;
    QSize _pixels;
};
