/*
 * Draws a small label whose fill, outline and text colour all follow from one optional role. The
 * softer fill comes from softOf, and without a role neutral colours stand in.
 */
#include "features/ai_auth/ai_mini_tag.h"

#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/plain_label.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>

namespace {
// Roles without a case of their own fall back to the info tint.
AppColorRole softOf(AppColorRole role)
{
    switch (role) {
    case AppColorRole::Error:
        return AppColorRole::ErrorSoft;
    case AppColorRole::Success:
        return AppColorRole::SuccessSoft;
    case AppColorRole::Warning:
        return AppColorRole::WarningSoft;
    case AppColorRole::Accent:
        return AppColorRole::AccentSoft;
    default:
        return AppColorRole::InfoSoft;
    }
}
} // namespace

// Error, for example, gives an ErrorSoft fill with Error outline and text; no colour gives
// PressedOverlay, CardBorder and MutedText.
AiMiniTag::AiMiniTag(const QString& label, std::optional<AppColorRole> color, bool warning, QWidget* parent)
    : SurfaceBox(color ? softOf(*color) : AppColorRole::PressedOverlay, color ? color : AppColorRole::CardBorder, parent),
      _label(new PlainLabel(label))
{
    setObjectName(QStringLiteral("ai_mini_tag"));
    setCornerRadius(6);
    // Maximum keeps the tag from growing past its size hint in a wide row.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 2, 7, 2);
    row->setSpacing(3);
    // Without a colour the mark is still Error, while the text stays muted.
    if (warning)
        row->addWidget(new AppIconView(AppIcon::WarningTriangle, 12, color.value_or(AppColorRole::Error)));
    _label->setFont(AppFonts::ui(11.5, warning ? QFont::Bold : QFont::Medium));
    TextColorBinding::bind(_label, color ? color : std::optional<AppColorRole>(AppColorRole::MutedText));
    row->addWidget(_label);
}

QString AiMiniTag::text() const
{
    return _label->text();
}
