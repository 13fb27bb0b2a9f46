#pragma once

#include "widgets/surface_box.h"

#include <functional>

// The first card of the AI agents page: whether the authorisation service runs, is paused or
// is off, three metrics, and the start, stop and bind buttons. It shows what it is given and
// reports the buttons through the operations.
class AiServiceControlCard : public SurfaceBox
{
    Q_OBJECT
public:
    struct Values
    {
        bool running = false;
        bool frozen = false;
        bool toggling = false;
        int agentCount = 0;
        int activeAgentCount = 0;
        int auditCount = 0;
    };

    AiServiceControlCard(Values values, std::function<void(bool enable)> setEnabled, std::function<void()> bind,
                         QWidget* parent = nullptr);
};
