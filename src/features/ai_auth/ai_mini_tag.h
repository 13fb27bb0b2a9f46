#pragma once

#include "widgets/surface_box.h"

#include <optional>

class PlainLabel;

// A small rounded tag with a short label: neutral, or in a status colour (a high-risk scope
// in red with a warning mark). Scope ids from the server are shown as written.
class AiMiniTag : public SurfaceBox
{
    Q_OBJECT
public:
    explicit AiMiniTag(const QString& label, std::optional<AppColorRole> color = std::nullopt, bool warning = false,
                       QWidget* parent = nullptr);
    QString text() const;

private:
    PlainLabel* _label;
};
