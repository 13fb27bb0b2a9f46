/*
 * Builds a centred column on a block card with no accent colour: icon badge, bold title, muted
 * subtitle, then an optional control. Everything is set once in the constructor.
 */
#include "features/ai_auth/ai_empty_block_state.h"

#include "widgets/app_fonts.h"
#include "widgets/icon_square.h"
#include "widgets/paragraph_label.h"
#include "widgets/text_color_binding.h"

#include <QLabel>
#include <QVBoxLayout>

AiEmptyBlockState::AiEmptyBlockState(AppIcon icon, const QString& title, const QString& subtitle, QWidget* action,
                                     QWidget* parent)
    : AiBlockCard(std::nullopt, parent)
{
    setObjectName(QStringLiteral("ai_empty_block_state"));
    column()->setContentsMargins(20, 20, 20, 20);
    column()->setSpacing(8);
    auto* badge = new IconSquare(icon, AppColorRole::Accent, 48, 24);
    // Half of the 48 pixel side, which turns the square into a circle.
    badge->setCornerRadius(24);
    column()->addWidget(badge, 0, Qt::AlignHCenter);
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("ai_empty_title"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    titleLabel->setFont(AppFonts::ui(14.5, QFont::Bold));
    column()->addWidget(titleLabel);
    auto* sub = new QLabel(subtitle);
    sub->setObjectName(QStringLiteral("ai_empty_subtitle"));
    // Markup in the subtitle is shown as typed, not rendered.
    sub->setTextFormat(Qt::PlainText);
    sub->setAlignment(Qt::AlignCenter);
    sub->setWordWrap(true);
    sub->setFont(AppFonts::ui(12.5));
    TextColorBinding::bind(sub, AppColorRole::MutedText);
    column()->addWidget(sub);
    // Null leaves the subtitle as the last item; otherwise the layout takes the widget into the
    // card.
    if (action)
        column()->addWidget(action, 0, Qt::AlignHCenter);
}
