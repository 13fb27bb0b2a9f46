/*
 * Maps the service's state to a look, a yes or no and a row colour, each worked out from the
 * arguments alone.
 */
#include "features/ai_auth/ai_service_look.h"

AiServiceLook AiServiceLook::of(bool running, bool frozen, int agentCount)
{
    if (running)
        return {AiServicePresentation::running, AppColorRole::Success};
    // Frozen counts only with an agent to pause: of(false, true, 1) is paused, of(false, true, 0)
    // falls through to off.
    if (frozen && agentCount >= 1)
        return {AiServicePresentation::paused, AppColorRole::Warning};
    return {AiServicePresentation::off, AppColorRole::StatusSlate};
}

bool AiServiceLook::isServiceRunning(bool frozen, bool hasActiveAgent, bool startedWithoutAgents)
{
    if (frozen)
        return false;
    return hasActiveAgent || startedWithoutAgents;
}

AppColorRole AiServiceLook::agentColor(const QString& status, bool serviceRunning)
{
    if (status != QLatin1String("active"))
        return AppColorRole::StatusGrey;
    return serviceRunning ? AppColorRole::Success : AppColorRole::Warning;
}
