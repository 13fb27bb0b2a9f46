#pragma once

#include "core/models/ai_agent_info.h"

#include <QString>

// A newly bound agent with its bearer token. The server shows the token once; the app hands
// it to the user and never stores it.
struct AiCreatedAgent
{
    AiAgentInfo agent;
    QString agentToken;
};
