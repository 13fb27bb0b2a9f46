#pragma once

#include "app_library_loader.h"

#include <QPointer>
#include <QWidget>

// The top-level window: hosts the application library's root view.
class EngineHostWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char* title = "Quendrel";

    explicit EngineHostWindow(QString libraryPath, QWidget* parent = nullptr);
    ~EngineHostWindow() override;

    // Loads the library and attaches its view; false with errorString() on failure.
    bool createContent(const QStringList& arguments, const QdChannelMessenger* messenger);
    const QString& errorString() const { return _loader.errorString(); }

    // Size, minimum size and position: centred in the primary screen's work area.
    void placeOnPrimaryScreen();

    void bringToForeground();
    void minimizeToBackground();

private:
    AppLibraryLoader _loader;
    QPointer<QWidget> _content;
};
