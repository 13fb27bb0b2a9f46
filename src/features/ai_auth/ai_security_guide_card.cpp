/*
 * Fills a block card with a fixed set of explanations, each an icon beside a bold title and a
 * paragraph. A local table holds the content and one loop builds a box per entry, so the items
 * share the same look.
 */
#include "features/ai_auth/ai_security_guide_card.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/paragraph_label.h"
#include "widgets/surface_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

AiSecurityGuideCard::AiSecurityGuideCard(QWidget* parent) : AiBlockCard(std::nullopt, parent)
{
    setObjectName(QStringLiteral("ai_security_guide_card"));
    // The translated strings are copied into the table below during construction.
    const AppLocalizations texts = AppLocalizations::of(parent ? parent : this);
    column()->setContentsMargins(12, 12, 12, 12);
    column()->setSpacing(10);
    // Table order is display order. An entry added here gets its box from the loop without further
    // changes.
    const struct
    {
        AppIcon icon;
        QString title;
        QString description;
    } items[] = {{AppIcon::Rocket, texts.aiGuideTitle1(), texts.aiGuideDesc1()},
                 {AppIcon::Lock, texts.aiGuideTitle2(), texts.aiGuideDesc2()},
                 {AppIcon::Fingerprint, texts.aiGuideTitle3(), texts.aiGuideDesc3()}};
    for (const auto& item : items) {
        auto* box = new SurfaceBox(AppColorRole::PressedOverlay);
        box->setObjectName(QStringLiteral("ai_security_guide_item"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        // Aligned to the top, so the icon stays beside the title when the description wraps over
        // several lines.
        row->addWidget(new AppIconView(item.icon, 20, AppColorRole::Accent), 0, Qt::AlignTop);
        auto* texts_ = new QVBoxLayout;
        texts_->setSpacing(4);
        auto* title = new QLabel(item.title);
        title->setWordWrap(true);
        title->setFont(AppFonts::ui(13, QFont::Bold));
        texts_->addWidget(title);
        auto* description = new ParagraphLabel(1.4);
        description->setFont(AppFonts::ui(12));
        description->setParagraph(item.description);
        texts_->addWidget(description);
        // The text column takes the width left by the icon.
        row->addLayout(texts_, 1);
        column()->addWidget(box);
    }
}
