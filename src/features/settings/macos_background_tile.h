#pragma once

#include "widgets/list_tile.h"

class MacosWindowService;
class ToggleSwitch;

// The macOS switch that makes closing the window hide the app instead of quitting it. The
// value is read once when the tile is made; a change shows at once and is stored (and handed
// to the native side) without waiting.
class MacosBackgroundTile : public ListTile
{
    Q_OBJECT
public:
    // `window` keeps the setting and hands it to the native side.
    explicit MacosBackgroundTile(MacosWindowService& window, QWidget* parent = nullptr);
    bool isOn() const { return _enabled; }
    void retranslate();

private:
    void setEnabledValue(bool enabled);

    MacosWindowService& _window;
    ToggleSwitch* _switch;
    bool _enabled;
};
