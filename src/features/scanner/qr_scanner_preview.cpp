/*
 * Paints the latest frame of a scanner controller and passes the codes it detects on to the owner.
 * The frame is dropped as soon as the controller stops or an error is shown, so no stale picture
 * stays on screen. While an error reason is set, painting stops at the background and the error
 * view covers the area. Retrying is left to the owner: the button emits a signal and starts
 * nothing itself.
 */
#include "features/scanner/qr_scanner_preview.h"

#include "core/localization/app_localizations.h"
#include "core/services/capture/qr_scanner_controller.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_icon_view.h"
#include "widgets/retranslate_hook.h"
#include "widgets/text_color_binding.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// The error view is a direct child without a layout around it, so resizeEvent has to keep it at
// full size.
QrScannerPreview::QrScannerPreview(QrScannerController* controller, QWidget* parent)
    : QWidget(parent), _controller(controller), _errorView(new QWidget(this)), _errorText(new QLabel),
      _retry(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("qr_scanner_preview"));
    connect(controller, &QrScannerController::detected, this, &QrScannerPreview::detect);
    connect(controller, &QrScannerController::frameChanged, this, [this](const QVideoFrame& frame) {
        _frame = frame;
        update();
    });
    connect(controller, &QrScannerController::stateChanged, this, [this] {
        // A state change while the camera runs leaves the picture alone; only a stopped camera
        // clears it.
        if (_controller && !_controller->state().isRunning && _frame.isValid()) {
            _frame = QVideoFrame();
            update();
        }
    });

    _errorView->setObjectName(QStringLiteral("qr_scanner_error_view"));
    auto* layout = new QVBoxLayout(_errorView);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(new AppIconView(AppIcon::ErrorOutline, 48, AppColorRole::Warning), 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    _errorText->setObjectName(QStringLiteral("qr_scanner_error_text"));
    _errorText->setWordWrap(true);
    _errorText->setAlignment(Qt::AlignCenter);
    TextColorBinding::bind(_errorText, AppColorRole::ScannerText);
    layout->addWidget(_errorText);
    layout->addSpacing(16);
    _retry->setObjectName(QStringLiteral("btn_scanner_retry"));
    layout->addWidget(_retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    _errorView->hide();
    connect(_retry, &QPushButton::clicked, this, &QrScannerPreview::retryRequested);
    RetranslateHook::install(this);
}

// An empty optional returns to the picture. The old frame is already gone by then, so the plain
// background shows until the controller delivers the next one.
void QrScannerPreview::showError(const std::optional<QString>& reason)
{
    _reason = reason;
    _errorView->setVisible(reason.has_value());
    if (reason) {
        _frame = QVideoFrame();
        _errorView->raise();
    }
    // The message is composed there from the stored reason, so a later language change can compose
    // it again.
    retranslate();
    update();
    emit errorShown(reason.has_value());
}

void QrScannerPreview::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _retry->setLabel(texts.retry());
    if (_reason)
        _errorText->setText(texts.cameraStartFailed(*_reason));
}

// A frame can still arrive after an error and be stored, hence the check of the reason as well as
// of the frame.
void QrScannerPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::of(this, AppColorRole::ScannerPage));
    if (!_frame.isValid() || _reason)
        return;
    // Cover the area: scale up until both sides are filled, centred, the rest cut off.
    QSizeF picture = _frame.size();
    if (picture.isEmpty())
        return;
    // A 640 by 480 frame in a 400 by 600 area grows by 1.25 to 800 by 600. The target then starts
    // at x = -200, and 200 pixels are cut off on either side.
    picture.scale(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - picture.width()) / 2, (height() - picture.height()) / 2, picture.width(),
                        picture.height());
    painter.setClipRect(rect());
    _frame.paint(&painter, target, QVideoFrame::PaintOptions{});
}

void QrScannerPreview::resizeEvent(QResizeEvent*)
{
    placeErrorView();
}

void QrScannerPreview::placeErrorView()
{
    _errorView->setGeometry(rect());
}
