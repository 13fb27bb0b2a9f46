#pragma once

#include "features/ai_auth/ai_block_card.h"
#include "widgets/app_icons.h"

// An empty list of the AI pages inside a block card: the icon in a tinted circle, the title,
// the centred subtitle and, when given, an action below.
class AiEmptyBlockState : public AiBlockCard
{
    Q_OBJECT
public:
    AiEmptyBlockState(AppIcon icon, const QString& title, const QString& subtitle, QWidget* action = nullptr,
                      QWidget* parent = nullptr);
};
