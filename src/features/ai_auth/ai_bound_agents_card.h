#pragma once

#include "core/models/ai_agent_info.h"

#include <QWidget>
#include <functional>

// The bound agents of the AI agents page: an empty state (with the bind button while the
// service runs), or one row per agent with its status, token prefix, scopes, blocked domains
// (each can be lifted) and, for an active agent, the revoke button.
class AiBoundAgentsCard : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> bind;
        std::function<void(const AiAgentInfo&)> revoke;
        std::function<void(const AiAgentInfo&, const QString& domain)> unblock;
    };

    AiBoundAgentsCard(const QList<AiAgentInfo>& agents, bool serviceRunning, Actions actions,
                      QWidget* parent = nullptr);
};
