/*
 * Builds a fixed snapshot of audit entries as a column of rows in one card, or a placeholder when
 * there are none. All the work happens in the constructor: each entry's status is turned into an
 * icon, colour and label, and its row is laid out from left to right as badge, texts and status
 * pill. Nothing is kept or updated afterwards, so changed entries or another language need a new
 * widget.
 */
#include "features/ai_auth/ai_audit_logs_card.h"

#include "core/localization/app_localizations.h"
#include "core/services/ai_auth/ai_grant_crypto_service.h"
#include "features/ai_auth/ai_block_card.h"
#include "features/ai_auth/ai_empty_block_state.h"
#include "features/ai_auth/ai_status_meta.h"
#include "widgets/app_fonts.h"
#include "widgets/elided_label.h"
#include "widgets/elided_lines_label.h"
#include "widgets/icon_square.h"
#include "widgets/status_pill.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

AiAuditLogsCard::AiAuditLogsCard(const QList<AiAuthRequestInfo>& entries, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ai_audit_logs_card"));
    const AppLocalizations texts = AppLocalizations::of(parent ? parent : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // An empty list ends here with the placeholder alone, so no empty card frame is drawn.
    if (entries.isEmpty()) {
        layout->addWidget(new AiEmptyBlockState(AppIcon::Table, texts.aiEmptyAuditTitle(), texts.aiEmptyAuditSub()));
        return;
    }
    auto* card = new AiBlockCard;
    for (int i = 0; i < entries.size(); ++i) {
        const AiAuthRequestInfo& entry = entries[i];
        // Dividers go only between rows: three entries get two, a single entry none.
        if (i > 0)
            card->addDivider();
        const AiStatusMeta meta = AiStatusMeta::of(entry.status, texts);
        auto* rowBox = new QWidget;
        rowBox->setObjectName(QStringLiteral("ai_audit_row"));
        auto* row = new QHBoxLayout(rowBox);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(10);
        auto* badge = new IconSquare(meta.icon, meta.color, 34, 18);
        badge->setCornerRadius(9);
        row->addWidget(badge, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* title = new ElidedLabel;
        title->setObjectName(QStringLiteral("ai_audit_title"));
        // A missing name and an empty one both fall back to the default, so the dereference is
        // reached only when the optional holds text.
        const QString agent = entry.agentName.value_or(QString()).isEmpty() ? texts.aiAgentDefaultName()
                                                                             : *entry.agentName;
        title->setFullText(entry.targetDomain + QStringLiteral(" · ") + agent);
        title->setFont(AppFonts::ui(13.5, QFont::DemiBold));
        column->addWidget(title);
        QStringList scopes;
        for (const QString& scope : AiGrantCryptoService::sealedScopes(entry.requestedScopes))
            scopes.append(texts.aiScopeLabel(scope));
        auto* detail = new ElidedLinesLabel(2);
        detail->setObjectName(QStringLiteral("ai_audit_detail"));
        detail->setFont(AppFonts::ui(11.5));
        detail->setFullText(scopes.join(texts.listItemSeparator()) + QStringLiteral(" · ") + entry.reason);
        TextColorBinding::bind(detail, AppColorRole::MutedText);
        column->addWidget(detail);
        // The labels get their parent here, when the column joins the row's layout. Stretch 1
        // gives the texts the spare width, which keeps the pill at the right edge.
        row->addLayout(column, 1);
        auto* pill = new StatusPill;
        pill->setFramed(true);
        pill->setObjectName(QStringLiteral("ai_audit_status"));
        pill->setState(meta.label, meta.color);
        row->addWidget(pill, 0, Qt::AlignVCenter);
        card->column()->addWidget(rowBox);
    }
    layout->addWidget(card);
}
