/*
 * Shows a health report on the vault's records: an overall verdict, a score and one row per
 * finding, with a button that repairs the rescue copy. The constructor builds all widgets and
 * queues runCheck(), which waits for the report, stores it, rebuilds the rows and calls refresh().
 * refresh() draws from three pieces of state, _loading, _healing and _report, and shows either the
 * spinner or the report with its buttons. handleSelfHeal() runs the repair and, when something was
 * healed, goes through runCheck() again. Both coroutines watch the dialog through a QPointer,
 * since it may be closed while they wait.
 */
#include "features/vault/vault_health_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/vault/vault_health_operations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_toast.h"
#include "widgets/busy_spinner.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/icon_square.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/surface_box.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// Pairs a strong role with its pale background. Any role other than Success and Warning falls to
// the error fill.
AppColorRole softFillOf(AppColorRole role)
{
    switch (role) {
    case AppColorRole::Success:
        return AppColorRole::SuccessSoft;
    case AppColorRole::Warning:
        return AppColorRole::WarningSoft;
    default:
        return AppColorRole::ErrorSoft;
    }
}
} // namespace

VaultHealthDialog::VaultHealthDialog(VaultHealthOperations* operations, bool vaultEncrypted, QList<TotpRecord> records,
                                     QWidget* parent)
    : DialogCard(parent), _operations(operations), _vaultEncrypted(vaultEncrypted), _records(std::move(records))
{
    setObjectName(QStringLiteral("vault_health_dialog"));
    // show() centres the layer with the same sum, so the two have to change together.
    setMaximumWidth(contentWidth + 44);
    setHeaderIcon(AppIcon::Heartbeat);
    setHeaderIconRole(AppColorRole::Success);
    titleLabel()->setObjectName(QStringLiteral("vault_health_title"));

    // The spinner area and the report area both sit in the body for good; refresh() makes one of
    // them visible at a time.
    _spinnerArea = new QWidget;
    _spinnerArea->setObjectName(QStringLiteral("vault_health_loading"));
    _spinnerArea->setFixedHeight(spinnerAreaHeight);
    auto* spinnerRow = new QVBoxLayout(_spinnerArea);
    spinnerRow->addWidget(new BusySpinner(32), 0, Qt::AlignCenter);
    body()->addWidget(_spinnerArea);

    _reportArea = new QWidget;
    auto* column = new QVBoxLayout(_reportArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _summary = new SurfaceBox(AppColorRole::SuccessSoft);
    _summary->setObjectName(QStringLiteral("vault_health_summary"));
    auto* summaryRow = new QHBoxLayout(_summary);
    summaryRow->setContentsMargins(14, 12, 12, 12);
    summaryRow->setSpacing(12);
    _summaryIcon = new IconSquare(AppIcon::ShieldOutline, AppColorRole::Success, 36, 20);
    summaryRow->addWidget(_summaryIcon, 0, Qt::AlignVCenter);
    auto* summaryTexts = new QVBoxLayout;
    summaryTexts->setSpacing(2);
    _headline = new PlainLabel;
    _headline->setObjectName(QStringLiteral("vault_health_headline"));
    _headline->setWordWrap(true);
    _headline->setFont(AppFonts::ui(15, QFont::Bold));
    _countLine = new PlainLabel;
    _countLine->setObjectName(QStringLiteral("vault_health_count"));
    _countLine->setWordWrap(true);
    _countLine->setFont(AppFonts::ui(12.5));
    TextColorBinding::bind(_countLine, AppColorRole::MutedText);
    summaryTexts->addWidget(_headline);
    summaryTexts->addWidget(_countLine);
    summaryRow->addLayout(summaryTexts, 1);
    _scoreBadge = new SurfaceBox(AppColorRole::Card, AppColorRole::Success);
    _scoreBadge->setObjectName(QStringLiteral("vault_health_score_badge"));
    auto* badge = new QVBoxLayout(_scoreBadge);
    badge->setContentsMargins(10, 6, 10, 6);
    badge->setSpacing(0);
    _scoreValue = new PlainLabel;
    _scoreValue->setObjectName(QStringLiteral("vault_health_score"));
    _scoreValue->setAlignment(Qt::AlignCenter);
    _scoreValue->setFont(AppFonts::ui(22, QFont::Bold));
    _scoreLabel = new PlainLabel;
    _scoreLabel->setAlignment(Qt::AlignCenter);
    _scoreLabel->setFont(AppFonts::ui(10.5));
    badge->addWidget(_scoreValue);
    badge->addWidget(_scoreLabel);
    summaryRow->addWidget(_scoreBadge, 0, Qt::AlignVCenter);
    column->addWidget(_summary);

    auto* rowsBox = new QWidget;
    _rows = new QVBoxLayout(rowsBox);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(8);
    column->addWidget(rowsBox);
    _reportScroll = new DialogScrollBody(_reportArea);
    body()->addWidget(_reportScroll, 1);

    _closeButton = new AppButton(AppButton::Variant::Outlined);
    _closeButton->setObjectName(QStringLiteral("vault_health_close"));
    _closeButton->setMinimumHeight(44);
    _healButton = new AppButton(AppButton::Variant::Primary);
    _healButton->setObjectName(QStringLiteral("btn_vault_self_heal"));
    _healButton->setAppIcon(AppIcon::Refresh);
    _healButton->setMinimumHeight(44);
    _healSpinner = new BusySpinner(16, AppColorRole::OnAccent);
    // A layout set on the button itself places the spinner inside it, at the left edge, where it
    // stands in for the icon during a heal.
    auto* healRow = new QHBoxLayout(_healButton);
    healRow->setContentsMargins(14, 0, 0, 0);
    healRow->addWidget(_healSpinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
    _healSpinner->hide();
    setButtonsFill(true);
    addButton(_closeButton);
    addButton(_healButton);
    connect(_closeButton, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    connect(_healButton, &QPushButton::clicked, this, [this] { handleSelfHeal(); });

    RetranslateHook::install(this, [this] { retranslate(); });
    // Once placed in the window, so the report comes in the window's language.
    QPointer<VaultHealthDialog> self(this);
    // Queued, the check starts from the event loop, after the constructor has returned and show()
    // has had the chance to place the dialog.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->runCheck();
        },
        Qt::QueuedConnection);
}

// The lower bounds belong to the better band: 85 is Success, 84 and 60 are Warning, 59 is Error.
AppColorRole VaultHealthDialog::scoreRole(int score)
{
    if (score >= 85)
        return AppColorRole::Success;
    if (score >= 60)
        return AppColorRole::Warning;
    return AppColorRole::Error;
}

// Judged from the counts alone, not from the score, so one weak password is enough for the warning
// verdict even beside a score of 90 in green. A rescue copy that is out of step counts only when
// one is kept at all.
bool VaultHealthDialog::needsAttention(const VaultHealthReport& report)
{
    return report.duplicateGroups > 0 || report.nonStandardKeys > 0 || report.weakPasswords > 0
        || report.reusedPasswordGroups > 0 || report.passwordOnlyEntries > 0
        || (report.rescueBackupKept && !report.rescueBackupInSync);
}

void VaultHealthDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    setTitle(texts.vaultHealthTitle());
    setSubtitle(texts.vaultHealthSubtitle());
    _scoreLabel->setText(texts.healthScoreLabel());
    _closeButton->setLabel(texts.close());
    _closeButton->setFont(AppFonts::ui(14));
    _healButton->setFont(AppFonts::ui(14, QFont::Bold));
    refresh();
}

void VaultHealthDialog::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // A report from an earlier check stays stored during a new one, so its presence is not enough:
    // while _loading is set, the old report and both buttons give way to the spinner.
    const bool showing = !_loading && _report;
    _spinnerArea->setVisible(!showing);
    _reportScroll->setVisible(showing);
    _closeButton->setVisible(showing);
    _healButton->setVisible(showing);
    _healButton->setEnabled(!_healing);
    _healButton->setLabel(_healing ? texts.vaultHealthHealing() : texts.vaultHealthSelfHeal());
    // The icon is taken off while healing, so that it does not share the button with the spinner.
    _healButton->setAppIcon(_healing ? std::nullopt : std::optional<AppIcon>(AppIcon::Refresh));
    _healSpinner->setVisible(_healing);
    // Before the first report there is no verdict or score to draw; the widgets above are set by
    // then.
    if (!_report)
        return;
    const bool attention = needsAttention(*_report);
    // The verdict has only two colours, Warning and Success; the score badge below gets its own
    // from scoreRole() and can also be Error.
    const AppColorRole summaryRole = attention ? AppColorRole::Warning : AppColorRole::Success;
    _summary->setFill(softFillOf(summaryRole));
    _summaryIcon->setIcon(attention ? AppIcon::InfoOutline : AppIcon::ShieldOutline, summaryRole);
    TextColorBinding::bind(_headline, summaryRole);
    _headline->setText(attention ? texts.vaultHealthNeedsAttention() : texts.vaultHealthOptimal());
    _countLine->setText(texts.vaultHealthProtectedCount(_report->recordCount));
    const AppColorRole role = scoreRole(_report->score);
    _scoreBadge->setProperty("scoreRole", int(role));
    _scoreBadge->setOutline(role);
    TextColorBinding::bind(_scoreValue, role);
    TextColorBinding::bind(_scoreLabel, role);
    _scoreValue->setText(QString::number(_report->score));
}

// Makes the rows anew from _report. It has to run after a new report is stored, because refresh()
// leaves the rows alone.
void VaultHealthDialog::rebuildRows()
{
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!_report)
        return;
    int index = 0;
    for (const VaultHealthItem& item : _report->items) {
        auto* row = new QWidget;
        // Rows are named by position, starting at vault_health_row_0, and the count starts over
        // with each rebuild.
        row->setObjectName(QStringLiteral("vault_health_row_") + QString::number(index++));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        line->setSpacing(10);
        // A line that only states what is so is neither a green pass nor a warning.
        const AppIcon glyph = item.informational ? AppIcon::InfoOutline
            : item.ok                            ? AppIcon::CheckCircle
                                                 : AppIcon::WarningTriangle;
        // Tested in the same order as the glyph: informational comes before ok, so an
        // informational line gets StatusOff even when its ok is false.
        const AppColorRole role = item.informational ? AppColorRole::StatusOff
            : item.ok                                ? AppColorRole::Success
                                                     : AppColorRole::Warning;
        auto* icon = new IconSquare(glyph, role, 28, 16);
        icon->setObjectName(QStringLiteral("vault_health_row_icon"));
        icon->setProperty("role", int(role));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        // Report lines are the app's own texts, shown plain all the same.
        auto* title = new PlainLabel(item.title);
        title->setWordWrap(true);
        title->setFont(AppFonts::ui(13.5, QFont::DemiBold));
        auto* description = new PlainLabel(item.description);
        description->setWordWrap(true);
        description->setFont(AppFonts::ui(12));
        TextColorBinding::bind(description, AppColorRole::MutedText);
        texts->addWidget(title);
        texts->addWidget(description);
        line->addLayout(texts, 1);
        _rows->addWidget(row);
    }
}

// Runs once after the dialog opens and again after a successful heal, each time on the records
// given at the start.
QCoro::Task<void> VaultHealthDialog::runCheck()
{
    if (!_operations)
        co_return;
    _loading = true;
    refresh();
    // Read before the wait: the report's lines are written in this language by the check itself.
    const bool zh = AppLocalizations::of(this).isZh();
    QPointer<VaultHealthDialog> self(this);
    // The records are passed as a copy, because a later heal and the check after it need them
    // again.
    auto examine = _operations->examine(_vaultEncrypted, zh, _records);
    // The report lands in a local first; the members may be written only once the dialog is known
    // to be still there.
    VaultHealthReport report = co_await std::move(examine);
    if (!self)
        co_return;
    // The report is stored and its rows built before refresh() reveals them, so no stale rows show
    // under a new score.
    _report = std::move(report);
    _loading = false;
    rebuildRows();
    refresh();
}

QCoro::Task<void> VaultHealthDialog::handleSelfHeal()
{
    // One heal at a time, and none while a check is running. The flag is set before the first
    // wait, so a second press already finds it.
    if (_healing || _loading || !_operations)
        co_return;
    _healing = true;
    refresh();
    QPointer<VaultHealthDialog> self(this);
    auto heal = _operations->selfHeal(_records);
    const VaultSelfHealOutcome outcome = co_await std::move(heal);
    // Closed during the heal: the heal has finished, but there is no dialog left to redraw or to
    // hold a toast.
    if (!self)
        co_return;
    // Reset before the outcome is looked at, so the button is usable again on each of the paths
    // below, including a failure.
    _healing = false;
    refresh();
    // Every press ends in a word: what was done, or why there was nothing to do.
    const AppLocalizations texts = AppLocalizations::of(this);
    // Only healed leaves the switch and goes on to the success toast and the new check. The other
    // outcomes show their own message and return, keeping the present report on screen.
    switch (outcome) {
    case VaultSelfHealOutcome::healed:
        break;
    case VaultSelfHealOutcome::nothingToHeal:
        AppToast::showInfo(this, texts.vaultHealthNothingToHealEmpty());
        co_return;
    case VaultSelfHealOutcome::notKept:
        AppToast::showInfo(this, texts.vaultHealthNothingToHealNotKept());
        co_return;
    case VaultSelfHealOutcome::failed:
        AppToast::showError(this, texts.vaultHealthHealFailed());
        co_return;
    }
    AppToast::showSuccess(this, texts.vaultHealthHealed());
    // The report on screen dates from before the heal, so it is made again. Nothing follows this
    // wait, so the dialog may be closed during it.
    auto check = runCheck();
    co_await std::move(check);
}

// Opens the dialog in its own layer and finishes when that layer closes. The layer's bool result
// is dropped, as the dialog has no answer to give. The dialog keeps `operations` as a plain
// pointer, so it has to stay valid while the dialog is open.
QCoro::Task<void> VaultHealthDialog::show(QWidget* context, VaultHealthOperations* operations, bool vaultEncrypted,
                                          QList<TotpRecord> records)
{
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("vault_health_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(contentWidth + 44);
    auto task = OverlayHost::show<bool>(
        context, new VaultHealthDialog(operations, vaultEncrypted, std::move(records)), std::move(options));
    co_await std::move(task);
}
