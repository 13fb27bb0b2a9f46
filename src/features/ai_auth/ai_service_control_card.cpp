/*
 * Lays out the AI service's state and its controls from one set of values: header with status
 * pill, description, three metrics and the buttons. AiServiceLook supplies the shared colour and
 * the presentation, while the running flag picks the icon, wording and buttons. The buttons do not
 * change the card; they call the functions handed in, and it is for the caller to act on them.
 */
#include "features/ai_auth/ai_service_control_card.h"

#include "core/localization/app_localizations.h"
#include "features/ai_auth/ai_service_look.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/busy_spinner.h"
#include "widgets/button_busy_spinner.h"
#include "widgets/icon_square.h"
#include "widgets/paragraph_label.h"
#include "widgets/status_pill.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// Builds one cell of the metrics strip, the value above its caption. It is returned without a
// parent, so the caller must add it to a layout, which then takes it over. The colour applies to
// the value only; the caption is muted in each cell.
QWidget* metricColumn(const QString& label, const QString& value, std::optional<AppColorRole> valueColor)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(2);
    auto* valueLabel = new QLabel(value);
    valueLabel->setObjectName(QStringLiteral("ai_metric_value"));
    valueLabel->setAlignment(Qt::AlignCenter);
    valueLabel->setFont(AppFonts::ui(15, QFont::Bold));
    TextColorBinding::bind(valueLabel, valueColor);
    auto* caption = new QLabel(label);
    caption->setObjectName(QStringLiteral("ai_metric_label"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    caption->setFont(AppFonts::ui(11));
    TextColorBinding::bind(caption, AppColorRole::MutedText);
    layout->addWidget(valueLabel);
    layout->addWidget(caption);
    return column;
}

// The fixed 1 by 24 size keeps the line short and thin however tall the strip grows. Like the
// metric cells, it has no owner until it is added to a layout.
QWidget* verticalDivider()
{
    auto* line = new SurfaceBox(AppColorRole::Divider);
    line->setCornerRadius(0);
    line->setFixedSize(1, 24);
    return line;
}
} // namespace

// The values are read here once. The two callbacks are copied into the click handlers, so they
// must stay callable for as long as the card lives; an empty one makes its button do nothing.
AiServiceControlCard::AiServiceControlCard(Values values, std::function<void(bool enable)> setEnabled,
                                           std::function<void()> bind, QWidget* parent)
    : SurfaceBox(AppColorRole::Card, AppColorRole::CardBorder, parent)
{
    setObjectName(QStringLiteral("ai_service_control_card"));
    setCornerRadius(14);
    const AppLocalizations texts = AppLocalizations::of(parent ? parent : this);
    // The look also weighs the frozen flag and the agent count, so its presentation can tell apart
    // states that the running flag alone cannot.
    const AiServiceLook look = AiServiceLook::of(values.running, values.frozen, values.agentCount);
    // Replaces the neutral border from the initialiser with a faint green one while the service
    // runs.
    if (values.running) {
        setOutline(AppColorRole::Success);
        setOutlineOpacity(0.32);
    }
    // Keeps the presentation readable from outside as a dynamic property, stored as a plain int.
    setProperty("qd_presentation", int(look.presentation));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // The icon depends on the running flag alone, while its colour comes from the look and so
    // matches the pill and the first metric.
    auto* badge = new IconSquare(values.running ? AppIcon::CheckCircle : AppIcon::ShieldOutline, look.color, 44, 24);
    badge->setCornerRadius(12);
    header->addWidget(badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel(texts.aiServiceTitle());
    title->setObjectName(QStringLiteral("ai_service_title"));
    title->setWordWrap(true);
    title->setFont(AppFonts::ui(15, QFont::Bold));
    titles->addWidget(title);
    auto* pill = new StatusPill;
    pill->setFramed(true);
    pill->setObjectName(QStringLiteral("ai_service_status_pill"));
    // Anything other than running or paused is labelled as disabled.
    const QString pillText = look.presentation == AiServicePresentation::running ? texts.aiStatusRunningPill()
        : look.presentation == AiServicePresentation::paused                    ? texts.aiStatusPausedPill()
                                                                                  : texts.aiStatusDisabledPill();
    pill->setState(pillText, look.color);
    // The stretch after the pill keeps it at its own width at the start of the line instead of
    // filling the column.
    auto* pillRow = new QHBoxLayout;
    pillRow->addWidget(pill);
    pillRow->addStretch(1);
    titles->addLayout(pillRow);
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto* description = new ParagraphLabel(1.4);
    description->setObjectName(QStringLiteral("ai_service_description"));
    description->setFont(AppFonts::ui(12.5));
    description->setParagraph(values.running ? texts.aiServiceDescEnabled() : texts.aiServiceDescDisabled());
    column->addWidget(description);

    auto* strip = new SurfaceBox(AppColorRole::PressedOverlay);
    strip->setObjectName(QStringLiteral("ai_service_metrics"));
    auto* metrics = new QHBoxLayout(strip);
    metrics->setContentsMargins(8, 10, 8, 10);
    // The three cells have the same stretch factor, so they share the spare width evenly around
    // the dividers.
    metrics->addWidget(metricColumn(texts.aiMetricChannelStatus(),
                                    values.running ? texts.aiMetricRunning() : texts.aiMetricOff(), look.color),
                       1);
    metrics->addWidget(verticalDivider(), 0, Qt::AlignVCenter);
    // Label and number switch on the same flag and must stay in step. With 5 agents of which 2 are
    // active, a running service shows 2 and a stopped one shows 5.
    metrics->addWidget(metricColumn(texts.aiMetricAgentsLabel(values.running),
                                    texts.aiCountAgents(values.running ? values.activeAgentCount : values.agentCount),
                                    std::nullopt),
                       1);
    metrics->addWidget(verticalDivider(), 0, Qt::AlignVCenter);
    metrics->addWidget(metricColumn(texts.aiMetricAuditLogs(), texts.aiCountRecords(values.auditCount), std::nullopt),
                       1);
    column->addWidget(strip);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // A running service offers binding and stopping; otherwise only starting is offered.
    if (values.running) {
        auto* bindButton = new AppButton(AppButton::Variant::Primary);
        bindButton->setObjectName(QStringLiteral("btn_bind_ai_agent_primary"));
        bindButton->setAppIcon(AppIcon::Add);
        bindButton->setLabel(texts.aiBindAgent());
        // Both buttons are locked while a switch is under way, so no second request can be sent
        // from here in the meantime.
        bindButton->setEnabled(!values.toggling);
        connect(bindButton, &QAbstractButton::clicked, this, [bind] {
            if (bind)
                bind();
        });
        auto* stop = new AppButton(AppButton::Variant::Outlined);
        stop->setObjectName(QStringLiteral("btn_stop_ai_auth_service"));
        stop->setAppIcon(AppIcon::SignOut);
        stop->setLabel(texts.aiBtnStopService());
        TextColorBinding::bind(stop, AppColorRole::Error);
        stop->setOutlineColor(AppColorRole::Error);
        stop->setEnabled(!values.toggling);
        // Inside the handler setEnabled is the captured callback, not QWidget::setEnabled: the
        // call asks for the service to stop and does not disable a widget. Renaming the parameter
        // without the capture would change that.
        connect(stop, &QAbstractButton::clicked, this, [setEnabled] {
            if (setEnabled)
                setEnabled(false);
        });
        // The bind button takes the spare width; the stop button keeps its natural size.
        buttons->addWidget(bindButton, 1);
        buttons->addWidget(stop);
    } else {
        auto* start = new AppButton(AppButton::Variant::Primary);
        start->setObjectName(QStringLiteral("btn_start_ai_auth_service"));
        start->setAppIcon(AppIcon::Rocket);
        start->setEnabled(!values.toggling);
        // While the call runs the shared spinner turns beside "Starting..."; the button keeps
        // its size.
        auto* spinner = new ButtonBusySpinner(start);
        // Needed when idle too: the button gets no setLabel call here, and its normal text is
        // handed over only through this one.
        spinner->setBusy(values.toggling, texts.aiBtnStartService(), texts.aiBtnStarting());
        connect(start, &QAbstractButton::clicked, this, [setEnabled] {
            if (setEnabled)
                setEnabled(true);
        });
        buttons->addWidget(start, 1);
    }
    column->addLayout(buttons);
}
