#pragma once

#include "features/ai_auth/ai_block_card.h"

// The fixed explanation of the AI authorisation's safeguards: three boxed items.
class AiSecurityGuideCard : public AiBlockCard
{
    Q_OBJECT
public:
    explicit AiSecurityGuideCard(QWidget* parent = nullptr);
};
