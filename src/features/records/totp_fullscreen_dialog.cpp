/*
 * Shows one record's code large, or its link as a QR code, in an overlay above the window. The
 * constructor builds one of two bodies according to the mode, which stays fixed for the dialog's
 * life. In code mode the clock ticker drives onTick, which generates the code and passes it with
 * the countdown to the boxes, status line and bar. Copying goes through copyCode, which awaits the
 * clipboard service and then sets a timed copied mark that the button and the boxes share. Widgets
 * of the other mode are not built, so shared methods test for them first.
 */
#include "features/records/totp_fullscreen_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/platform/totp_clock_ticker.h"
#include "core/utils/brand/brand_helper.h"
#include "core/utils/codes/totp_code.h"
#include "features/records/totp_countdown.h"
#include "features/records/totp_digit_boxes.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/brand_icon_widget.h"
#include "widgets/dialog_card.h"
#include "widgets/elided_label.h"
#include "widgets/linear_progress_bar.h"
#include "widgets/overlay_host.h"
#include "widgets/qr_code_view.h"
#include "widgets/retranslate_hook.h"
#include "widgets/surface_box.h"
#include "widgets/tap_area.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

int& TotpFullscreenDialog::copiedDurationMs()
{
    // Returned by reference, so a caller can change the value for the whole process. copyCode
    // reads it at each successful copy, which means a change also reaches dialogs already open.
    static int duration = 2000;
    return duration;
}

std::function<QDateTime()>& TotpFullscreenDialog::clockForTesting()
{
    // Empty by default. The constructor reads it once to choose its ticker, so a replacement clock
    // has to be set before the dialog is created.
    static std::function<QDateTime()> clock;
    return clock;
}

QCoro::Task<void> TotpFullscreenDialog::show(QWidget* context, ClipboardGuardService& clipboard, TotpRecord record,
                                             bool initialQrMode)
{
    // The context is used to find the host and not touched after that. Without a host nothing is
    // shown and the coroutine simply finishes.
    OverlayHost* root = OverlayHost::rootOf(context);
    if (!root)
        co_return;
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("totp_fullscreen_layer");
    // The width follows the window as it turns: 400 upright, 660 in landscape.
    const auto portrait = AdaptiveModalSheet::centeredPlacement(400);
    const auto landscape = AdaptiveModalSheet::centeredPlacement(660);
    // Both placements are captured by value because the layer calls this function after the local
    // variables here may be gone. The test uses the window area, as resizeEvent does for the QR
    // side card, so the wide placement and the side card appear together.
    options.placement = [portrait, landscape](const QRect& area, QWidget* content) {
        return isLandscapeWindow(area.size()) ? landscape(area, content) : portrait(area, content);
    };
    auto shown =
        root->show<bool>(new TotpFullscreenDialog(std::move(record), clipboard, initialQrMode), std::move(options));
    co_await std::move(shown);
}

namespace {
QLabel* specTag(const QString& text)
{
    auto* tag = new QLabel(text);
    tag->setObjectName(QStringLiteral("fullscreen_spec_tag"));
    tag->setFont(AppFonts::ui(11, QFont::DemiBold));
    tag->setForegroundRole(QPalette::PlaceholderText);
    return tag;
}
} // namespace

// The clipboard service is held by reference and must outlive the dialog. The ticker and the timer
// are children of the dialog, so Qt deletes them with it. The ticker is created in both modes but
// started only in code mode.
TotpFullscreenDialog::TotpFullscreenDialog(TotpRecord record, ClipboardGuardService& clipboard, bool initialQrMode,
                                           QWidget* parent)
    : QWidget(parent), _record(std::move(record)), _clipboard(clipboard),
      _clockTicker(clockForTesting() ? new TotpClockTicker(clockForTesting(), nullptr, this)
                                     : new TotpClockTicker(this)),
      _copiedTimer(new QTimer(this)), _isQrMode(initialQrMode)
{
    setObjectName(_isQrMode ? QStringLiteral("totp_qr_dialog") : QStringLiteral("totp_fullscreen_dialog"));
    _copiedTimer->setSingleShot(true);
    // Single shot: each successful copy starts the timer again, and its timeout takes the copied
    // mark off.
    connect(_copiedTimer, &QTimer::timeout, this, [this] { setCopied(false); });

    auto* card = new DialogCard;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    card->setPadding(QMargins(20, 18, 20, 20));
    QVBoxLayout* body = card->body();
    body->setSpacing(14);

    // Header: tile, title, subtitle, tags, close.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new BrandIconWidget(BrandHelper::resolve(_record.issuer(), _record.name(), _record.iconKey(),
                                                               _record.websiteUrl(), _record.folder()),
                                          44, 12),
                      0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    auto* title = new ElidedLabel;
    title->setObjectName(QStringLiteral("fullscreen_title"));
    title->setFont(AppFonts::ui(16, QFont::ExtraBold));
    title->setFullText(_record.displayTitle());
    lines->addWidget(title);
    const QString subtitleText = _record.displaySubtitle();
    if (!subtitleText.isEmpty()) {
        auto* subtitle = new ElidedLabel;
        subtitle->setFont(AppFonts::ui(12));
        subtitle->setForegroundRole(QPalette::PlaceholderText);
        subtitle->setFullText(subtitleText);
        lines->addWidget(subtitle);
    }
    auto* tags = new QHBoxLayout;
    tags->setSpacing(4);
    tags->addWidget(specTag(totpAlgorithmDisplayText(_record.algorithm())));
    // These two tags start empty because their wording depends on the language; retranslate fills
    // them in both modes.
    _digitsTag = specTag(QString());
    _periodTag = specTag(QString());
    tags->addWidget(_digitsTag);
    tags->addWidget(_periodTag);
    tags->addStretch(1);
    lines->addLayout(tags);
    header->addLayout(lines, 1);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("fullscreen_close_button"));
    close->setAutoRaise(true);
    _closeIcon = close;
    close->setIcon(AppIcons::icon(AppIcon::Close, palette().color(QPalette::WindowText), 20));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, [this] { OverlayLayer::pop(this); });
    header->addWidget(close, 0, Qt::AlignTop);
    body->addLayout(header);

    // The same otpauth link feeds whichever QR view is built: the large one in QR mode or the side
    // card in code mode.
    const QString link = _record.otpauthUrl();
    if (_isQrMode) {
        auto* tile = new SurfaceBox(AppColorRole::QrTile, AppColorRole::CardBorder);
        tile->setCornerRadius(18);
        auto* tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(16, 16, 16, 16);
        auto* qr = new QrCodeView(190);
        qr->setObjectName(QStringLiteral("fullscreen_qr_code"));
        qr->setText(link);
        tileLayout->addWidget(qr, 0, Qt::AlignCenter);
        body->addWidget(tile, 0, Qt::AlignHCenter);
        auto* hint = new SurfaceBox(AppColorRole::AccentSoft);
        hint->setCornerRadius(10);
        auto* hintRow = new QHBoxLayout(hint);
        hintRow->setContentsMargins(12, 10, 12, 10);
        hintRow->addWidget(new AppIconView(AppIcon::InfoOutline, 16, AppColorRole::Accent));
        auto* hintText = new QLabel;
        _hint = hintText;
        hintText->setWordWrap(true);
        hintText->setAlignment(Qt::AlignCenter);
        hintText->setFont(AppFonts::ui(12.5));
        hintRow->addWidget(hintText, 1);
        body->addWidget(hint);
        body->addSpacing(6);
        auto* closeButton = new AppButton(AppButton::Variant::Outlined);
        _closeButton = closeButton;
        closeButton->setObjectName(QStringLiteral("fullscreen_qr_close"));
        closeButton->setAppIcon(AppIcon::Close);
        closeButton->setCornerRadius(14);
        connect(closeButton, &QAbstractButton::clicked, this, [this] { OverlayLayer::pop(this); });
        body->addWidget(closeButton);
        RetranslateHook::install(this);
        // Ends construction for QR mode before the ticker is connected or started. The boxes,
        // status line, bar, copy button and side card don't exist from here on, which is why
        // onTick returns at once in this mode and the other methods check their pointers.
        return;
    }

    // Code mode: boxes, dashboard, copy button; the QR card beside them in landscape.
    auto* section = new QWidget;
    auto* sectionColumn = new QVBoxLayout(section);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    sectionColumn->setSpacing(14);
    auto* tap = new TapArea;
    tap->setObjectName(QStringLiteral("fullscreen_code_area"));
    tap->setCornerRadius(16);
    tap->row()->setContentsMargins(6, 20, 6, 20);
    _boxes = new TotpDigitBoxes;
    _boxes->setObjectName(QStringLiteral("fullscreen_digit_boxes"));
    tap->row()->addWidget(_boxes);
    // Passes no code, so copyCode generates one from the ticker's value at the click. The returned
    // task can be dropped because a QCoro task starts at once and runs on without its handle.
    connect(tap, &QAbstractButton::clicked, this, [this] { copyCode(); });
    sectionColumn->addWidget(tap);

    auto* dashboard = new SurfaceBox(AppColorRole::AccentSoft);
    dashboard->setCornerRadius(14);
    auto* dashColumn = new QVBoxLayout(dashboard);
    dashColumn->setContentsMargins(16, 12, 16, 12);
    dashColumn->setSpacing(8);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    _status = new QLabel;
    _status->setObjectName(QStringLiteral("fullscreen_status"));
    _status->setFont(AppFonts::ui(13, QFont::DemiBold));
    _seconds = new QLabel;
    _seconds->setObjectName(QStringLiteral("fullscreen_seconds"));
    QFont secondsFont = AppFonts::ui(13, QFont::DemiBold);
    _seconds->setFont(secondsFont);
    statusRow->addWidget(new AppIconView(AppIcon::Clock, 16, AppColorRole::Accent));
    statusRow->addWidget(_status, 1);
    statusRow->addWidget(_seconds);
    dashColumn->addLayout(statusRow);
    _bar = new LinearProgressBar(5);
    _bar->setObjectName(QStringLiteral("fullscreen_progress"));
    dashColumn->addWidget(_bar);
    sectionColumn->addWidget(dashboard);

    _copyButton = new AppButton(AppButton::Variant::Primary);
    _copyButton->setObjectName(QStringLiteral("fullscreen_copy_button"));
    _copyButton->setCornerRadius(14);
    _copyButton->setPadding(16, 14);
    // Passes the code last stored by onTick, so what is copied is what the boxes show, even when a
    // click falls right at the change of period.
    connect(_copyButton, &QAbstractButton::clicked, this, [this] { copyCode(_code); });
    sectionColumn->addWidget(_copyButton);

    {
        // Built once; shown only while the window is wider than high.
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        row->addWidget(section, 6);
        auto* side = new SurfaceBox(AppColorRole::QrSideCard);
        side->setObjectName(QStringLiteral("fullscreen_qr_side_card"));
        _qrSideCard = side;
        // Starts hidden; resizeEvent decides once the dialog has been given a size.
        side->setVisible(false);
        side->setCornerRadius(16);
        auto* sideColumn = new QVBoxLayout(side);
        sideColumn->setContentsMargins(12, 12, 12, 12);
        sideColumn->setSpacing(8);
        auto* tile = new SurfaceBox(AppColorRole::QrTile);
        tile->setCornerRadius(12);
        auto* tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(10, 10, 10, 10);
        auto* qr = new QrCodeView(130);
        qr->setObjectName(QStringLiteral("fullscreen_side_qr_code"));
        qr->setText(link);
        tileLayout->addWidget(qr, 0, Qt::AlignCenter);
        sideColumn->addWidget(tile, 0, Qt::AlignHCenter);
        auto* caption = new QLabel;
        _sideCaption = caption;
        caption->setWordWrap(true);
        caption->setAlignment(Qt::AlignCenter);
        caption->setFont(AppFonts::ui(11));
        sideColumn->addWidget(caption);
        row->addWidget(side, 4);
        body->addLayout(row);
    }
    // Comes after every widget that onTick writes to has been built, since that method uses the
    // status line, seconds, bar and boxes without checking them.
    connect(_clockTicker, &TotpClockTicker::valueChanged, this, &TotpFullscreenDialog::onTick);
    _clockTicker->start();
    RetranslateHook::install(this);
    // Fills the display straight away instead of leaving it blank until the ticker first signals.
    onTick();
}

void TotpFullscreenDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The card is missing in QR mode. The shape tested is the window's and not the dialog's, which
    // can be higher than wide inside a wide window.
    if (_qrSideCard)
        _qrSideCard->setVisible(isLandscapeWindow(window()->size()));
}

TotpFullscreenDialog::~TotpFullscreenDialog()
{
    // Runs while the record and the other members still exist. The ticker object itself is deleted
    // later, by the base class destructor, when those members are already gone.
    _clockTicker->dispose();
}

void TotpFullscreenDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _digitsTag->setText(texts.digitsUnit(_record.digits()));
    _periodTag->setText(texts.periodText(_record.period()));
    _closeIcon->setToolTip(texts.close());
    _closeIcon->setAccessibleName(texts.close());
    if (_hint)
        _hint->setText(texts.scanQrToImportOther());
    if (_closeButton)
        _closeButton->setLabel(texts.close());
    if (_sideCaption)
        _sideCaption->setText(texts.scanQrToImportOther());
    // The status wording is chosen by the time left, so the tick is run again to write it in the
    // new language. The null test skips this in QR mode.
    if (_status)
        onTick();
    syncCopyButton();
}

// Derives label, icon and colour variant from _copied alone, so it can be called at any time and
// as often as needed: after a language change as well as after the mark is set or cleared.
void TotpFullscreenDialog::syncCopyButton()
{
    if (!_copyButton)
        return;
    const AppLocalizations texts = AppLocalizations::of(this);
    _copyButton->setLabel(_copied ? texts.copied() : texts.copyCode());
    _copyButton->setAppIcon(_copied ? AppIcon::CheckCircle : AppIcon::Copy);
    _copyButton->setVariant(_copied ? AppButton::Variant::Success : AppButton::Variant::Primary);
}

void TotpFullscreenDialog::onTick()
{
    if (_isQrMode)
        return;
    // Code and countdown are worked out from one reading of the clock, so a change of period
    // between two readings can't pair an old code with a new countdown.
    const QDateTime now = _clockTicker->value();
    _code = generateTotpCode(_record, now);
    const TotpCountdown countdown = TotpCountdown::at(_record.period(), totpMilliseconds(now));
    _remaining = countdown.remainingSeconds;
    // The limit is inclusive: with 6 seconds left the line still says valid in the accent colour,
    // with 5 it turns to the urgent wording and colour. The bar takes the same colour.
    const bool urgent = countdown.remainingSeconds <= 5;
    const QColor color = urgent ? AppColors::of(this, AppColorRole::CountdownUrgent) : AppColors::accent();
    const AppLocalizations texts = AppLocalizations::of(this);
    _status->setText(urgent ? texts.codeExpiringSoon() : texts.codeValid());
    QPalette pal = _status->palette();
    // A label draws its text in the WindowText colour. The palette is copied, changed and set
    // back, which keeps its other colours.
    pal.setColor(QPalette::WindowText, color);
    _status->setPalette(pal);
    _seconds->setText(QString::number(countdown.remainingSeconds) + QStringLiteral("s / ")
                      + QString::number(countdown.period) + QStringLiteral("s"));
    _bar->setValue(countdown.fraction, color);
    // Passing the current mark along keeps the boxes green if the code changes while the mark is
    // on. With the same code and mark setCode returns without repainting.
    _boxes->setCode(_code, _copied);
}

QCoro::Task<void> TotpFullscreenDialog::copyCode(std::optional<QString> overrideCode)
{
    // The dialog can be closed while the clipboard write is pending. This pointer turns null then,
    // and after the await it must be tested before any member is touched. The code is a local
    // copy, so it stays valid across the wait.
    QPointer<TotpFullscreenDialog> self(this);
    const QString code = overrideCode ? *overrideCode : generateTotpCode(_record, _clockTicker->value());
    auto write = _clipboard.copySensitive(code);
    const bool landed = co_await std::move(write);
    // A write that didn't land leaves the display as it was, with no copied mark.
    if (!self || !landed)
        co_return;
    _copiedTimer->stop();
    setCopied(true);
    // A further copy restarts the full time. With 2000 ms, copies that land at 0 and 1500 clear
    // the mark at 3500, not at 2000.
    _copiedTimer->start(copiedDurationMs());
}

void TotpFullscreenDialog::setCopied(bool copied)
{
    _copied = copied;
    syncCopyButton();
    // The code is passed unchanged, so the boxes see just the new mark and fade towards or away
    // from green.
    if (_boxes)
        _boxes->setCode(_code, _copied);
}
