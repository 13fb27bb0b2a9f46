/*
 * Turns a list of requests into rows of icon, title, reason, scope tags and review button. The
 * rows are built once in the constructor, and the card keeps no list of its own. A click passes
 * that row's request to the callback, which decides what happens next.
 */
#include "features/ai_auth/ai_pending_requests_card.h"

#include "core/localization/app_localizations.h"
#include "core/services/ai_auth/ai_grant_crypto_service.h"
#include "features/ai_auth/ai_mini_tag.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/elided_lines_label.h"
#include "widgets/icon_square.h"
#include "widgets/plain_label.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// An empty list gives a card without rows. The callback may be empty too; the buttons then do
// nothing.
AiPendingRequestsCard::AiPendingRequestsCard(const QList<AiAuthRequestInfo>& requests,
                                             std::function<void(const AiAuthRequestInfo&)> review, QWidget* parent)
    : AiBlockCard(AppColorRole::Accent, parent)
{
    setObjectName(QStringLiteral("ai_pending_requests_card"));
    // A softened accent frame: the card draws the eye without competing with its buttons.
    setOutlineOpacity(0.45);
    // The texts are looked up through the parent when there is one, otherwise through the card
    // itself.
    const AppLocalizations texts = AppLocalizations::of(parent ? parent : this);
    for (int i = 0; i < requests.size(); ++i) {
        const AiAuthRequestInfo& request = requests[i];
        // Dividers go between rows only: three requests get two.
        if (i > 0)
            addDivider();
        auto* rowBox = new QWidget;
        rowBox->setObjectName(QStringLiteral("ai_pending_request_row"));
        auto* row = new QHBoxLayout(rowBox);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        row->addWidget(new IconSquare(AppIcon::Hourglass, AppColorRole::Accent, 38, 20), 0, Qt::AlignTop);
        auto* texts_ = new QVBoxLayout;
        texts_->setSpacing(4);
        // A missing and an empty agent name both give the default, so the optional is dereferenced
        // only when it holds a value.
        const QString agent = request.agentName.value_or(QString()).isEmpty() ? texts.aiAgentDefaultName()
                                                                               : *request.agentName;
        auto* title = new PlainLabel(texts.aiPendingRowTitle(agent, request.targetDomain));
        title->setObjectName(QStringLiteral("ai_pending_request_title"));
        title->setWordWrap(true);
        title->setFont(AppFonts::ui(13.5, QFont::Bold));
        texts_->addWidget(title);
        auto* reason = new ElidedLinesLabel(2);
        reason->setObjectName(QStringLiteral("ai_pending_request_reason"));
        reason->setFont(AppFonts::ui(12));
        reason->setFullText(request.reason);
        TextColorBinding::bind(reason, AppColorRole::MutedText);
        texts_->addWidget(reason);
        auto* tags = new QHBoxLayout;
        tags->setSpacing(6);
        // The tags follow what sealedScopes returns for the request, not the raw requested list.
        // They are neutral, as no colour is passed.
        for (const QString& scope : AiGrantCryptoService::sealedScopes(request.requestedScopes))
            tags->addWidget(new AiMiniTag(texts.aiScopeLabel(scope)));
        // Takes the spare width, so the tags stay together at the start of the line.
        tags->addStretch(1);
        texts_->addLayout(tags);
        row->addLayout(texts_, 1);
        auto* button = new AppButton(AppButton::Variant::Primary);
        button->setObjectName(QStringLiteral("btn_review_ai_request"));
        button->setLabel(texts.aiBtnReview());
        // The loop's reference points into the caller's list, which may be gone by the time of a
        // click, so the handler keeps its own copy.
        const AiAuthRequestInfo copy = request;
        connect(button, &QAbstractButton::clicked, this, [review, copy] {
            if (review)
                review(copy);
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
        column()->addWidget(rowBox);
    }
}
