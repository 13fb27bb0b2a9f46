/*
 * Extends the base header's row with an optional count badge beside the title and one optional
 * item at the far end. A stretch between them takes the free width.
 */
#include "features/ai_auth/ai_section_header.h"

#include "widgets/app_fonts.h"
#include "widgets/surface_box.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QLabel>

AiSectionHeader::AiSectionHeader(const QString& title, std::optional<int> count, const QString& trailing,
                                 QWidget* action, QWidget* parent)
    : SectionHeader(parent)
{
    setText(title);
    // Relies on the base class having installed a QHBoxLayout; another layout type would make this
    // cast invalid.
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Room above, so each section stands apart from the card before it.
    row->setContentsMargins(14, 14, 4, 8);
    // The title gives up its share of spare width, so the badge follows it directly.
    row->setStretchFactor(label(), 0);
    // Tests for presence, not value: a count of 0 still shows a badge.
    if (count) {
        auto* badge = new SurfaceBox(AppColorRole::AccentSoft);
        badge->setObjectName(QStringLiteral("ai_section_count"));
        badge->setCornerRadius(8);
        auto* badgeRow = new QHBoxLayout(badge);
        badgeRow->setContentsMargins(7, 0, 7, 0);
        auto* number = new QLabel(QString::number(*count));
        number->setFont(AppFonts::ui(11.5, QFont::Bold));
        TextColorBinding::bind(number, AppColorRole::Accent);
        badgeRow->addWidget(number);
        row->addWidget(badge, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    // An action wins over the trailing text, which is then ignored.
    if (action) {
        row->addWidget(action);
    } else if (!trailing.isEmpty()) {
        auto* text = new QLabel(trailing);
        text->setObjectName(QStringLiteral("ai_section_trailing"));
        text->setFont(AppFonts::ui(11.5));
        TextColorBinding::bind(text, AppColorRole::MutedText);
        row->addWidget(text);
    }
}
