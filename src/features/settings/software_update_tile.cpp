/*
 * Shows the state of the app updater as one settings row and turns a tap into the step that state
 * allows: a check for updates, or the restart that installs a ready one. Status, progress and
 * release info stay in the update service; its change signals lead to refresh(), which redraws the
 * row from what the service reports at that moment. The row and its restart button share onTap(),
 * which waits on the service and touches the tile afterwards only if both still exist.
 */
#include "features/settings/software_update_tile.h"

#include "config/app_config.h"
#include "core/localization/app_localizations.h"
#include "core/services/auto_update/update_service.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/app_toast.h"
#include "widgets/busy_spinner.h"
#include "widgets/elided_label.h"
#include "widgets/linear_progress_bar.h"
#include "widgets/retranslate_hook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// The role is resolved to a fixed colour here, so the label does not follow a theme change until
// this runs again.
void setTextRole(QLabel* label, AppColorRole role)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, AppColors::of(label, role));
    label->setPalette(pal);
}
} // namespace

// Members are initialised in declaration order, so _apiClient must stay declared before _canCheck,
// which reads the pointer just moved into it. _canCheck is worked out once here and refresh()
// relies on it from then on.
SoftwareUpdateTile::SoftwareUpdateTile(std::shared_ptr<ApiClient> apiClient, UpdateService& service, QWidget* parent)
    : ListTile(AppIcon::Download, AppColorRole::Success, parent), _apiClient(std::move(apiClient)),
      _canCheck(UpdateService::canCheck(_apiClient.get())), _service(&service),
      _badge(new QLabel), _spinner(new BusySpinner(18)), _percent(new QLabel),
      _restart(new AppButton(AppButton::Variant::Primary)),
      _retry(new AppIconView(AppIcon::Refresh, 18, AppColorRole::Error)), _progressBlock(new QWidget),
      _bar(new LinearProgressBar(6)), _sizeLine(new QLabel), _hint(new QLabel)
{
    setObjectName(QStringLiteral("settings_software_update_tile"));
    _badge->setObjectName(QStringLiteral("software_update_badge"));
    _badge->setTextFormat(Qt::PlainText);
    _badge->setFont(AppFonts::ui(10.5, QFont::Bold));
    // A label does not paint its own background by default; without this the accent fill that
    // refresh() puts in the palette would not show.
    _badge->setAutoFillBackground(true);
    _badge->setContentsMargins(6, 1, 6, 1);
    _badge->hide();
    titleRow()->insertWidget(1, _badge, 0, Qt::AlignVCenter);

    _percent->setObjectName(QStringLiteral("software_update_percent"));
    _percent->setFont(AppFonts::mono(13, QFont::Bold));
    _restart->setObjectName(QStringLiteral("software_update_restart"));
    _restart->setPadding(12, 6);
    _retry->setObjectName(QStringLiteral("software_update_retry"));
    // All four parts stay in the row and refresh() shows at most one: the spinner while checking
    // or installing, the percentage while downloading, the button when ready, the retry icon after
    // a failure.
    trailingRow()->addWidget(_spinner);
    trailingRow()->addWidget(_percent);
    trailingRow()->addWidget(_restart);
    trailingRow()->addWidget(_retry);

    _progressBlock->setObjectName(QStringLiteral("software_update_progress"));
    auto* block = new QVBoxLayout(_progressBlock);
    block->setContentsMargins(0, 6, 0, 0);
    block->setSpacing(4);
    _bar->setObjectName(QStringLiteral("software_update_bar"));
    _sizeLine->setObjectName(QStringLiteral("software_update_size"));
    _sizeLine->setFont(AppFonts::mono(11.5));
    _hint->setObjectName(QStringLiteral("software_update_hint"));
    _hint->setWordWrap(true);
    _hint->setFont(AppFonts::ui(11.5));
    block->addWidget(_bar);
    block->addWidget(_sizeLine);
    block->addWidget(_hint);
    textColumn()->addWidget(_progressBlock);

    connect(this, &QAbstractButton::clicked, this, [this] { onTap(); });
    // The button takes its own clicks, so they do not reach the row and need this second
    // connection.
    connect(_restart, &QPushButton::clicked, this, [this] { onTap(); });
    if (_service) {
        connect(_service, &UpdateService::statusChanged, this, &SoftwareUpdateTile::refresh);
        connect(_service, &UpdateService::progressChanged, this, &SoftwareUpdateTile::refresh);
        connect(_service, &UpdateService::infoChanged, this, &SoftwareUpdateTile::refresh);
    }
    RetranslateHook::install(this);
}

// Counts 1024 * 1024 bytes as one MB and keeps one decimal: 1572864 bytes give "1.5 MB".
QString SoftwareUpdateTile::formatMb(double bytes)
{
    return QString::number(bytes / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// Rounds down so that 100 appears only once progress reaches 1: 0.999 gives 99. Values outside 0
// to 1 are clamped first.
int SoftwareUpdateTile::percent(double progress)
{
    return int(std::floor(std::clamp(progress, 0.0, 1.0) * 100.0));
}

// readyToRestart does not count as busy, since onTap() must let that tap through to the installer.
bool SoftwareUpdateTile::isBusy() const
{
    if (!_service)
        return false;
    const UpdateStatus status = _service->status();
    return status == UpdateStatus::checking || status == UpdateStatus::downloading
        || status == UpdateStatus::installing;
}

QCoro::Task<void> SoftwareUpdateTile::onTap()
{
    if (!_service || isBusy())
        co_return;
    // The tile or the service may be destroyed while the coroutine waits; these guarded locals can
    // still be tested when it resumes, whereas reading a member would need a living tile.
    QPointer<SoftwareUpdateTile> self(this);
    QPointer<UpdateService> service = _service;
    // Comes before the _canCheck test so that a downloaded update can be installed even when no
    // check is possible.
    if (service->status() == UpdateStatus::readyToRestart) {
        auto install = service->restartAndInstall();
        co_await std::move(install);
        co_return;
    }
    if (!_canCheck)
        co_return;
    const QString upToDate = AppLocalizations::of(this).alreadyLatestVersion();
    auto check = service->checkForUpdates(_apiClient);
    co_await std::move(check);
    if (!self || !service)
        co_return;
    // Only this result needs a toast; the other states are told by the row itself through
    // refresh().
    if (service->status() == UpdateStatus::noUpdate)
        AppToast::show(self, upToDate);
}

// Colours were written into palettes as fixed values, so a new palette means resolving them again.
void SoftwareUpdateTile::changeEvent(QEvent* event)
{
    ListTile::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

// Sets the two texts that do not depend on the status and leaves the rest to refresh().
void SoftwareUpdateTile::retranslate()
{
    _restart->setLabel(AppLocalizations::of(this).restartNow());
    _hint->setText(AppLocalizations::of(this).updateDownloadingHint());
    refresh();
}

void SoftwareUpdateTile::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // Without a service the row is drawn as idle, with no progress and no release info.
    const UpdateStatus status = _service ? _service->status() : UpdateStatus::idle;
    const double progress = _service ? std::clamp(_service->progress(), 0.0, 1.0) : 0.0;
    const std::optional<UpdateInfo> info = _service ? _service->info() : std::nullopt;
    const QString current = QString::fromLatin1(AppConfig::versionName);
    const QString version = info && !info->latestVersionName.isEmpty()
        ? QStringLiteral("v") + info->latestVersionName
        : QString();

    setTitle(texts.softwareUpdate());
    QString subtitle;
    AppIcon icon = AppIcon::Download;
    AppColorRole iconRole = AppColorRole::Success;
    std::optional<QString> badge;
    AppColorRole subtitleRole = AppColorRole::MutedText;
    bool emphasised = false;
    switch (status) {
    case UpdateStatus::idle:
        subtitle = _canCheck ? texts.currentVersionTapToCheck(current) : texts.updateCheckUnavailable(current);
        break;
    case UpdateStatus::checking:
        subtitle = texts.checkingForUpdates();
        break;
    case UpdateStatus::noUpdate:
        subtitle = texts.latestVersionLabel(current);
        break;
    case UpdateStatus::downloading:
        subtitle = texts.updateDownloadingTitle(version);
        icon = AppIcon::Hourglass;
        iconRole = AppColorRole::Accent;
        badge = texts.updateDownloadingBadge();
        subtitleRole = AppColorRole::Accent;
        emphasised = true;
        break;
    case UpdateStatus::readyToRestart:
        subtitle = texts.updateReadyTitle(version);
        icon = AppIcon::Rocket;
        iconRole = AppColorRole::Accent;
        badge = texts.updateReadyBadge();
        subtitleRole = AppColorRole::Accent;
        emphasised = true;
        break;
    case UpdateStatus::installing:
        subtitle = texts.updateInstalling();
        break;
    case UpdateStatus::failed:
        subtitle = texts.updateFailedRetry();
        subtitleRole = AppColorRole::Error;
        break;
    }
    setIcon(icon, iconRole);
    setSubtitle(subtitle);
    setSubtitleRole(subtitleRole);
    setSubtitleFont(12, emphasised ? QFont::DemiBold : QFont::Normal);
    // Only downloading and readyToRestart set a badge; in the other states the label is hidden and
    // keeps its old text.
    _badge->setVisible(badge.has_value());
    if (badge) {
        _badge->setText(*badge);
        QPalette pal = _badge->palette();
        pal.setColor(QPalette::Window, AppColors::of(this, AppColorRole::Accent));
        pal.setColor(QPalette::WindowText, AppColors::of(this, AppColorRole::OnAccent));
        _badge->setPalette(pal);
    }

    // Narrower than isBusy(): a download has the percentage and the bar, so it gets no spinner.
    const bool busy = status == UpdateStatus::checking || status == UpdateStatus::installing;
    _spinner->setVisible(busy);
    _percent->setVisible(status == UpdateStatus::downloading);
    _percent->setText(QString::number(percent(progress)) + QStringLiteral("%"));
    setTextRole(_percent, AppColorRole::Accent);
    _restart->setVisible(status == UpdateStatus::readyToRestart);
    _retry->setVisible(status == UpdateStatus::failed);
    const bool offersCheck = status == UpdateStatus::idle || status == UpdateStatus::noUpdate;
    setChevronVisible(offersCheck && _canCheck);
    // Without a server only an installer that is ready takes a tap.
    setTappable(_canCheck || status == UpdateStatus::readyToRestart);
    // A tile that can check stays tappable during work although onTap() ignores the tap, so the
    // arrow cursor signals that nothing will happen.
    if (isTappable())
        setCursor(isBusy() ? Qt::ArrowCursor : Qt::PointingHandCursor);

    _progressBlock->setVisible(status == UpdateStatus::downloading);
    // Until the first progress arrives the bar has no fraction to show and runs as indeterminate.
    _bar->setIndeterminate(progress <= 0);
    _bar->setValue(progress, AppColors::of(this, AppColorRole::Accent));
    const qint64 size = info ? info->sizeBytes : 0;
    _sizeLine->setVisible(size > 0);
    // The downloaded amount is worked out from the fraction: 10485760 bytes at 0.25 show 2.5 MB of
    // 10.0 MB. An unknown size counts as 0 and hides the line.
    if (size > 0)
        _sizeLine->setText(texts.updateDownloadedSize(formatMb(double(size) * progress), formatMb(double(size))));
    setTextRole(_sizeLine, AppColorRole::MutedText);
    setTextRole(_hint, AppColorRole::MutedText);
}
