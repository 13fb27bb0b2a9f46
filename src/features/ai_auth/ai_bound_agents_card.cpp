/*
 * Builds the list of bound agents once, in the constructor, from the agents, the service flag and
 * the callbacks it is given. An empty list gives a placeholder; otherwise agentRow() makes one row
 * per agent inside a shared AiBlockCard. Nothing is kept for later updates, so a changed agent,
 * service state or language needs a new widget. Clicks change nothing here: they only call the
 * matching callback with a copy of the agent.
 */
#include "features/ai_auth/ai_bound_agents_card.h"

#include "core/localization/app_localizations.h"
#include "features/ai_auth/ai_block_card.h"
#include "features/ai_auth/ai_empty_block_state.h"
#include "features/ai_auth/ai_mini_tag.h"
#include "features/ai_auth/ai_service_look.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/elided_label.h"
#include "widgets/icon_square.h"
#include "widgets/plain_label.h"
#include "widgets/status_pill.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// Returns a widget without a parent; the layout the caller adds it to takes it over. The owner is
// the context object of the click connections, so these end when it is destroyed.
QWidget* agentRow(const AiAgentInfo& agent, bool serviceRunning, const AppLocalizations& texts,
                  const AiBoundAgentsCard::Actions& actions, QObject* owner)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("ai_agent_row_") + QString::number(agent.id));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);

    auto* first = new QHBoxLayout;
    first->setSpacing(10);
    first->addWidget(new IconSquare(AppIcon::Chip, AppColorRole::ActionViolet, 38, 20));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new ElidedLabel;
    name->setObjectName(QStringLiteral("ai_agent_name"));
    name->setFullText(agent.agentName);
    name->setFont(AppFonts::ui(14, QFont::Bold));
    names->addWidget(name);
    // Just the stored prefix is shown, followed by four dots that stand for the rest whatever its
    // length.
    auto* prefix = new PlainLabel(agent.tokenPrefix + QStringLiteral("••••"));
    prefix->setObjectName(QStringLiteral("ai_agent_token_prefix"));
    prefix->setFont(AppFonts::mono(11.5));
    TextColorBinding::bind(prefix, AppColorRole::MutedText);
    names->addWidget(prefix);
    first->addLayout(names, 1);
    const AppColorRole color = AiServiceLook::agentColor(agent.status, serviceRunning);
    auto* pill = new StatusPill;
    pill->setFramed(true);
    pill->setObjectName(QStringLiteral("ai_agent_status"));
    // A revoked agent reads as revoked whether or not the service runs. For an active one the
    // service decides: running gives active, stopped gives paused. The colour comes from the same
    // two inputs, so text and colour must be kept in step.
    pill->setState(!agent.isActive() ? texts.aiAgentStatusRevoked()
                       : serviceRunning ? texts.aiAgentStatusActive()
                                        : texts.aiAgentStatusPaused(),
                   color);
    first->addWidget(pill, 0, Qt::AlignVCenter);
    if (agent.isActive()) {
        auto* revoke = new AppButton(AppButton::Variant::Text);
        revoke->setObjectName(QStringLiteral("btn_revoke_ai_agent"));
        revoke->setLabel(texts.aiAgentRevoke());
        TextColorBinding::bind(revoke, AppColorRole::Error);
        // The lambda holds copies, since the references passed to agentRow() may be gone by the
        // time of the click. The test is needed because calling an empty std::function throws.
        QObject::connect(revoke, &QAbstractButton::clicked, owner, [actions, agent] {
            if (actions.revoke)
                actions.revoke(agent);
        });
        first->addWidget(revoke, 0, Qt::AlignVCenter);
    }
    column->addLayout(first);

    auto* tags = new QHBoxLayout;
    tags->setSpacing(6);
    for (const QString& scope : agent.allowedScopes)
        tags->addWidget(new AiMiniTag(texts.aiScopeLabel(scope)));
    tags->addStretch(1);
    column->addLayout(tags);
    // Each blocked domain gets a line of its own, with the stretch keeping the chip at its natural
    // width. This sits outside the active check above, so a revoked agent's domains can be lifted
    // too.
    for (const QString& domain : agent.blockedDomains) {
        auto* chip = new AppButton(AppButton::Variant::Outlined);
        chip->setObjectName(QStringLiteral("btn_unblock_ai_domain"));
        chip->setLabel(texts.aiAgentBlockedDomain(domain));
        chip->setAppIcon(AppIcon::Close, AppButton::IconPosition::Trailing);
        chip->setPadding(10, 4);
        chip->setCornerRadius(8);
        QObject::connect(chip, &QAbstractButton::clicked, owner, [actions, agent, domain] {
            if (actions.unblock)
                actions.unblock(agent, domain);
        });
        auto* chipRow = new QHBoxLayout;
        chipRow->addWidget(chip);
        chipRow->addStretch(1);
        column->addLayout(chipRow);
    }
    return box;
}
} // namespace

AiBoundAgentsCard::AiBoundAgentsCard(const QList<AiAgentInfo>& agents, bool serviceRunning, Actions actions,
                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ai_bound_agents_card"));
    const AppLocalizations texts = AppLocalizations::of(parent ? parent : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (agents.isEmpty()) {
        // Stays null while the service is stopped, so the empty state then has no bind button and
        // its subtitle switches to the disabled wording.
        AppButton* bind = nullptr;
        if (serviceRunning) {
            bind = new AppButton(AppButton::Variant::Dashed);
            bind->setObjectName(QStringLiteral("btn_bind_ai_agent_empty"));
            bind->setAppIcon(AppIcon::Add);
            bind->setLabel(texts.aiBindAgentNow());
            connect(bind, &QAbstractButton::clicked, this, [actions] {
                if (actions.bind)
                    actions.bind();
            });
        }
        layout->addWidget(new AiEmptyBlockState(AppIcon::Chip, texts.aiEmptyAgentsTitle(),
                                                serviceRunning ? texts.aiEmptyAgentsSubEnabled()
                                                               : texts.aiEmptyAgentsSubDisabled(),
                                                bind));
        return;
    }
    auto* card = new AiBlockCard;
    // The divider goes before every row but the first, so three agents give two dividers and none
    // at the edges.
    for (int i = 0; i < agents.size(); ++i) {
        if (i > 0)
            card->addDivider();
        card->column()->addWidget(agentRow(agents[i], serviceRunning, texts, actions, this));
    }
    layout->addWidget(card);
}
