#pragma once

#include "widgets/section_header.h"

#include <optional>

class QLabel;

// A section title of the AI pages: the accent bar and title, a count badge when a count is
// given, and at the far end an action control, else a trailing text.
class AiSectionHeader : public SectionHeader
{
    Q_OBJECT
public:
    explicit AiSectionHeader(const QString& title, std::optional<int> count = std::nullopt,
                             const QString& trailing = {}, QWidget* action = nullptr, QWidget* parent = nullptr);
};
