#pragma once

#include "native/auto_typer.h"
#include "native/quick_fill_hotkey.h"

class QuickFillBackend;

// The desktop's hotkey and typing (X11) as the device channel's services. Without a backend,
// or on a desktop that offers neither (Wayland), everything answers "no".
class LinuxQuickFill : public QuickFillHotkey, public AutoTyper
{
public:
    explicit LinuxQuickFill(QuickFillBackend* backend);

    bool supported() const override;
    bool registered() const override;
    bool setEnabled(bool enabled) override;
    bool startAutoType(std::string_view username, std::string_view password, bool pressEnter) override;

private:
    QuickFillBackend* _backend;
};
