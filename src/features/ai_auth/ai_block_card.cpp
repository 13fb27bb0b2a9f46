/*
 * Sets up a rounded surface with one vertical column, which callers fill with rows and dividers in
 * the order they should appear.
 */
#include "features/ai_auth/ai_block_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

AiBlockCard::AiBlockCard(std::optional<AppColorRole> border, QWidget* parent)
    : SurfaceBox(AppColorRole::Card, border.value_or(AppColorRole::CardBorder), parent), _column(new QVBoxLayout(this))
{
    setCornerRadius(14);
    _column->setContentsMargins(0, 4, 0, 4);
    _column->setSpacing(0);
}

void AiBlockCard::addDivider()
{
    // The indent sits on this inner row because the column itself has no side margins.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(14, 0, 14, 0);
    auto* line = new SurfaceBox(AppColorRole::Divider);
    line->setCornerRadius(0);
    line->setFixedHeight(1);
    row->addWidget(line);
    _column->addLayout(row);
}
