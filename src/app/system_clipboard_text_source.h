#pragma once

#include "core/services/platform/clipboard_text_source.h"

// The desktop's clipboard. On X11 the text is fetched on the import worker over an X
// connection of its own (`X11ClipboardReader`): Qt's clipboard reads a large transfer on the
// UI thread and holds the window until it has it all. Elsewhere (Wayland, Windows, no display
// at all) Qt's clipboard answers on the UI thread.
class SystemClipboardTextSource : public ClipboardTextSource
{
public:
    static SystemClipboardTextSource& instance();

    QCoro::Task<QString> text(Dropped dropped) override;

private:
    SystemClipboardTextSource() = default;
};
