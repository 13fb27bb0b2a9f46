#pragma once

#include "widgets/app_colors.h"

#include <QString>

// The service control card's three looks.
enum class AiServicePresentation { running, paused, off };

struct AiServiceLook
{
    AiServicePresentation presentation;
    AppColorRole color;

    // Running when running; paused when not running, frozen and with at least one agent;
    // off otherwise.
    static AiServiceLook of(bool running, bool frozen, int agentCount);
    // Whether the agents screen presents the service as running: never while frozen, else
    // when an agent is active, else when the user started it without agents.
    static bool isServiceRunning(bool frozen, bool hasActiveAgent, bool startedWithoutAgents);
    // The status of one agent row: active while the service runs, paused while it does not,
    // revoked for every other status.
    static AppColorRole agentColor(const QString& status, bool serviceRunning);
};
