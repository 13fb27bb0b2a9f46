#pragma once

#include <string_view>

// Types a user name and password into the window that was in front at the last hotkey press.
class AutoTyper
{
public:
    virtual ~AutoTyper() = default;
    virtual bool supported() const = 0;
    // True when typing was started (it runs later, on a worker thread). The texts are UTF-8;
    // the typer keeps its own copies and zero-fills them when done.
    virtual bool startAutoType(std::string_view username, std::string_view password, bool pressEnter) = 0;
};
