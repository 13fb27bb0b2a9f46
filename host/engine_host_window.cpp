/*
 * A top-level window that shows the single view made by the loaded application library.
 * createContent() fills the window, and the other methods place, raise or minimize it without
 * touching the view.
 */
#include "engine_host_window.h"

#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

EngineHostWindow::EngineHostWindow(QString libraryPath, QWidget* parent)
    : QWidget(parent), _loader(std::move(libraryPath))
{
    setObjectName(QStringLiteral("engine_host_window"));
    setWindowTitle(QString::fromLatin1(title));
    setMinimumSize(WindowPlacement::minimumSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

EngineHostWindow::~EngineHostWindow()
{
    // The view goes before the window's own members, while everything it uses still exists.
    delete _content.data();
}

bool EngineHostWindow::createContent(const QStringList& arguments, const QdChannelMessenger* messenger)
{
    QWidget* view = _loader.createView(arguments, messenger);
    if (!view)
        return false;
    // The old view is deleted only once the new one exists, so a failed load leaves the current
    // content in place.
    delete _content.data();
    _content = view;
    view->setParent(this);
    layout()->addWidget(view);
    view->setFocus();
    return true;
}

void EngineHostWindow::placeOnPrimaryScreen()
{
    // Stays empty when there is no primary screen, and origin() is then asked for a position
    // without a work area.
    std::optional<QRect> workArea;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        workArea = screen->availableGeometry();
    resize(WindowPlacement::initialSize);
    move(WindowPlacement::origin(workArea));
}

void EngineHostWindow::bringToForeground()
{
    // showNormal() would also undo a maximized state, so it is used only to leave the minimized
    // one.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void EngineHostWindow::minimizeToBackground()
{
    showMinimized();
}
