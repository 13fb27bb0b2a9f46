#pragma once

#include "core/models/ai_auth_request_info.h"
#include "features/ai_auth/ai_block_card.h"

#include <functional>

// The pending requests of the AI agents page, one row each with a review button.
class AiPendingRequestsCard : public AiBlockCard
{
    Q_OBJECT
public:
    AiPendingRequestsCard(const QList<AiAuthRequestInfo>& requests,
                          std::function<void(const AiAuthRequestInfo&)> review, QWidget* parent = nullptr);
};
