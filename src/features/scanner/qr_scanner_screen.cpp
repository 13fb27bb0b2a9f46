/*
 * Runs the scanner page from permission to result. checkPermission picks the page to show and
 * starts the camera; a code from the camera or from a picked image goes to finish(), which
 * completes the shared completion that open() waits on and then closes the page. Lifecycle and
 * lock changes stop and restart the camera, and cameraAllowed() is the single test for whether it
 * may run. Much of the work is in coroutines that can outlive the page, so they hold a QPointer to
 * it and test that before touching members again.
 */
#include "features/scanner/qr_scanner_screen.h"

#include "core/localization/app_localizations.h"
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/capture/camera_permission_helper.h"
#include "core/services/capture/qr_scanner_component.h"
#include "core/services/capture/qr_scanner_controller.h"
#include "core/services/capture/qr_scanner_exception.h"
#include "core/utils/error_text.h"
#include "core/utils/platform_utils.h"
#include "core/utils/responsive_layout.h"
#include "features/scanner/camera_permission_denied_dialog.h"
#include "features/scanner/camera_permission_rationale_dialog.h"
#include "features/scanner/qr_scanner_preview.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_completion.h"
#include "widgets/overlay_file_dialogs.h"
#include "widgets/retranslate_hook.h"
#include "widgets/scan_frame_view.h"
#include "widgets/surface_box.h"
#include "widgets/text_color_binding.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
bool isAppleSystem()
{
    const QString os = PlatformUtils::operatingSystem();
    return os == QLatin1String("ios") || os == QLatin1String("macos");
}

// The picker of image files when the opener gives none: the app's in-window file dialog,
// never a separate window the app lock could not cover.
QCoro::Task<std::optional<QString>> pickImageInWindow(QWidget* context)
{
    // A local of the coroutine, so it stays alive until the pick has answered.
    OverlayFileDialogs dialogs(context);
    const QString images = QStringLiteral(" (*.png *.jpg *.jpeg *.bmp *.gif *.webp)");
    auto pick = dialogs.pickFile(AppLocalizations::of(context).selectQrImage(),
                                 {AppLocalizations::of(context).imageFileType() + images});
    co_return co_await std::move(pick);
}

AppButton* iconButton(AppIcon icon, const QString& name)
{
    auto* button = new AppButton(AppButton::Variant::Text);
    button->setObjectName(name);
    button->setAppIcon(icon);
    button->setIconPixels(22);
    // Bound, not inherited: under the window's style sheet a button keeps the palette it was
    // polished with, the light theme's dark text, invisible on this dark page.
    TextColorBinding::bind(button, AppColorRole::ScannerText);
    return button;
}

QLabel* scannerLabel(double size, AppColorRole role, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel;
    label->setFont(AppFonts::ui(size, weight));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    TextColorBinding::bind(label, role);
    return label;
}
} // namespace

// Returns the scanned text, or nothing if the user leaves or there is no navigator to push the
// page on.
QCoro::Task<std::optional<QString>> QrScannerScreen::open(QWidget* context, const DeviceServices& devices,
                                                          ImagePicker picker)
{
    AppNavigator* navigator = AppNavigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto* page = new QrScannerScreen(devices, std::move(picker));
    // Taken before the push and shared with the page: the page may be destroyed as it closes, and
    // the result has to outlive it.
    std::shared_ptr<OverlayCompletion> completion = page->completion();
    navigator->push(page);
    std::any value = co_await *completion;
    co_return OverlayCompletion::cast<QString>(std::move(value));
}

// On OHOS the system's own scan takes over and this page is never created.
QCoro::Task<std::optional<QString>> QrScannerScreen::scan(QWidget* context, const DeviceServices& devices)
{
    if (PlatformUtils::isOhos()) {
        auto system = CameraPermissionHelper::scanBarcodeOnOhos();
        co_return co_await std::move(system);
    }
    auto page = open(context, devices);
    co_return co_await std::move(page);
}

// Members are initialised in the order the class declares them, not in the order written here.
// _scanner has to stand before _controller, _controller before _preview, _cameraPage before
// _overlay, and _overlay before _frame, since each is used to build the next.
QrScannerScreen::QrScannerScreen(const DeviceServices& devices, ImagePicker picker, QWidget* parent)
    : QWidget(parent), _scanner(devices.qrScanner), _appLock(devices.appLock),
      _picker(picker ? std::move(picker) : ImagePicker(pickImageInWindow)), _controller(_scanner.createController()),
      _completion(std::make_shared<OverlayCompletion>()), _back(iconButton(AppIcon::ArrowBack, "btn_scanner_back")),
      _title(scannerLabel(17, AppColorRole::ScannerText, QFont::Bold)),
      _imageButton(iconButton(AppIcon::PhotoLibrary, "btn_scanner_pick_image")),
      _torchButton(iconButton(AppIcon::FlashOff, "btn_scanner_torch")), _body(new QStackedWidget),
      _spinner(new QProgressBar), _cameraPage(new QWidget), _preview(new QrScannerPreview(_controller.get())),
      _overlay(new QWidget(_cameraPage)),
      _hintBox(new SurfaceBox(AppColorRole::ScannerPanel, AppColorRole::ScannerPanelBorder)),
      _hintIcon(new AppIconView(AppIcon::InfoOutline, 20, AppColorRole::Accent)),
      _hintText(scannerLabel(12, AppColorRole::ScannerText)), _frame(new ScanFrameView(_overlay)),
      _supportText(scannerLabel(12, AppColorRole::ScannerMutedText)),
      _sideColumn(new SurfaceBox(AppColorRole::ScannerPanel, AppColorRole::ScannerPanelBorder)),
      _sideImageButton(iconButton(AppIcon::PhotoLibrary, "btn_scanner_side_pick_image")),
      _sideTorchButton(iconButton(AppIcon::FlashOff, "btn_scanner_side_torch")), _permissionPage(new QWidget),
      _permissionTitle(scannerLabel(18, AppColorRole::ScannerText, QFont::Bold)),
      _permissionText(scannerLabel(14, AppColorRole::ScannerMutedText)),
      _grantButton(new AppButton(AppButton::Variant::Primary)),
      _pickButton(new AppButton(AppButton::Variant::Outlined)), _manualButton(new AppButton(AppButton::Variant::Text))
{
    setObjectName(QStringLiteral("qr_scanner_screen"));
    // The page is dark in both themes, as a camera view is; controls on it take light text.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, AppColors::color(AppColorRole::ScannerPage, true));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, AppColors::color(AppColorRole::ScannerText, true));
    setPalette(dark);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    bar->addWidget(_back);
    bar->addWidget(_title, 1);
    // The shared label helper wraps and centres; the bar wants a single line at the left.
    _title->setWordWrap(false);
    _title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _title->setObjectName(QStringLiteral("qr_scanner_title"));
    bar->addWidget(_imageButton);
    bar->addWidget(_torchButton);
    layout->addLayout(bar);
    layout->addWidget(_body, 1);

    // Checking: a busy bar in the accent colour.
    auto* checking = new QWidget;
    auto* checkingLayout = new QVBoxLayout(checking);
    _spinner->setRange(0, 0);
    _spinner->setTextVisible(false);
    _spinner->setFixedWidth(120);
    _spinner->setObjectName(QStringLiteral("qr_scanner_checking"));
    checkingLayout->addStretch(1);
    checkingLayout->addWidget(_spinner, 0, Qt::AlignHCenter);
    checkingLayout->addStretch(1);
    // The order in which pages are added is their index in refreshBody: 0 checking, 1 camera, 2
    // permission.
    _body->addWidget(checking);

    // Camera: the preview with the overlay above it.
    auto* cameraLayout = new QVBoxLayout(_cameraPage);
    cameraLayout->setContentsMargins(0, 0, 0, 0);
    cameraLayout->addWidget(_preview);
    // The overlay and the parts placed on it are in no layout; layoutOverlay sets their geometry
    // by hand.
    _overlay->setObjectName(QStringLiteral("qr_scanner_overlay"));
    _hintBox->setParent(_overlay);
    _hintBox->setCornerRadius(10);
    _hintBox->setObjectName(QStringLiteral("qr_scanner_hint"));
    auto* hintLayout = new QHBoxLayout(_hintBox);
    hintLayout->setContentsMargins(14, 10, 14, 10);
    hintLayout->setSpacing(10);
    hintLayout->addWidget(_hintIcon, 0, Qt::AlignVCenter);
    _hintText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    hintLayout->addWidget(_hintText, 1);
    _frame->setObjectName(QStringLiteral("qr_scanner_frame"));
    _supportText->setParent(_overlay);
    _supportText->setObjectName(QStringLiteral("qr_scanner_support_text"));
    _sideColumn->setParent(_overlay);
    _sideColumn->setCornerRadius(24);
    auto* sideLayout = new QVBoxLayout(_sideColumn);
    sideLayout->setContentsMargins(4, 8, 4, 8);
    sideLayout->setSpacing(6);
    sideLayout->addWidget(_sideImageButton);
    sideLayout->addWidget(_sideTorchButton);
    _body->addWidget(_cameraPage);

    // No permission.
    auto* permissionLayout = new QVBoxLayout(_permissionPage);
    permissionLayout->setContentsMargins(32, 0, 32, 0);
    permissionLayout->setSpacing(0);
    permissionLayout->addStretch(1);
    auto* badge = new QLabel;
    badge->setPixmap(AppIcons::badge(AppIcon::Camera, AppColors::accent(), 104, 56));
    permissionLayout->addWidget(badge, 0, Qt::AlignHCenter);
    permissionLayout->addSpacing(20);
    _permissionTitle->setObjectName(QStringLiteral("qr_scanner_permission_title"));
    permissionLayout->addWidget(_permissionTitle);
    permissionLayout->addSpacing(12);
    _permissionText->setObjectName(QStringLiteral("qr_scanner_permission_text"));
    permissionLayout->addWidget(_permissionText);
    permissionLayout->addSpacing(28);
    _grantButton->setObjectName(QStringLiteral("btn_scanner_grant"));
    _grantButton->setAppIcon(AppIcon::CheckCircle);
    _pickButton->setObjectName(QStringLiteral("btn_scanner_pick_album"));
    _pickButton->setAppIcon(AppIcon::PhotoLibrary);
    _manualButton->setObjectName(QStringLiteral("btn_scanner_manual"));
    for (AppButton* button : {_grantButton, _pickButton, _manualButton}) {
        permissionLayout->addWidget(button, 0, Qt::AlignHCenter);
        if (button != _manualButton)
            permissionLayout->addSpacing(12);
    }
    TextColorBinding::bind(_pickButton, AppColorRole::ScannerText);
    TextColorBinding::bind(_manualButton, AppColorRole::ScannerMutedText);
    permissionLayout->addStretch(1);
    _body->addWidget(_permissionPage);

    connect(_back, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    connect(_manualButton, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    for (AppButton* button : {_imageButton, _sideImageButton, _pickButton})
        connect(button, &QPushButton::clicked, this, [this] { pickImage(); });
    for (AppButton* button : {_torchButton, _sideTorchButton})
        connect(button, &QPushButton::clicked, this, [this] { toggleTorch(); });
    connect(_grantButton, &QPushButton::clicked, this, [this] { requestPermission(); });
    connect(_preview, &QrScannerPreview::detect, this, &QrScannerScreen::onDetect);
    // Goes back through the permission check and not straight to the camera, as the permission may
    // have changed since the failure.
    connect(_preview, &QrScannerPreview::retryRequested, this, [this] {
        _preview->showError(std::nullopt);
        checkPermission();
    });
    connect(_controller.get(), &QrScannerController::stateChanged, this, &QrScannerScreen::refreshTorch);
    connect(_controller.get(), &QrScannerController::cameraFailed, this,
            [this](const QString& reason) { _preview->showError(reason); });
    // The hint and the scan frame would otherwise lie over the error view and its retry button.
    connect(_preview, &QrScannerPreview::errorShown, this, [this](bool shown) { _overlay->setVisible(!shown); });
    // The stack can give the camera page its size after this screen's own resizeEvent has run, so
    // the overlay follows the page's resize too.
    _cameraPage->installEventFilter(this);

    if (AppLifecycle* lifecycle = devices.lifecycle) {
        connect(lifecycle, &AppLifecycle::stateChanged, this, &QrScannerScreen::onLifecycle);
        // A lifecycle that knows no state yet counts as being in the foreground, so the camera is
        // not held back.
        const std::optional<AppLifecycle::State> state = lifecycle->currentState();
        _background = state && *state != AppLifecycle::State::resumed;
    }
    connect(&_appLock, &AppLockState::lockedChanged, this, &QrScannerScreen::onLockChanged);

    refreshBody();
    refreshTorch();
    RetranslateHook::install(this);
    // Last, because it runs at once up to its first suspension and already switches pages and
    // refreshes the buttons.
    checkPermission();
}

// Ends the wait in open() if the page goes without finish(), then decides who takes care of the
// controller.
QrScannerScreen::~QrScannerScreen()
{
    _disposed = true;
    _completion->complete({});
    if (_controller && _controller->state().isStarting) {
        // The start still runs: the start's own continuation stops and releases it.
        _controller->disconnect(this);
        // Gives up ownership and the Qt parent, so neither this object nor its children list
        // deletes the controller in the middle of its start. startCamera then finds the page gone,
        // stops the camera and deletes the controller.
        _controller.release()->setParent(nullptr);
        return;
    }
    if (_controller && _controller->state().isRunning) {
        auto stop = _controller->stop();
        Q_UNUSED(stop);
    }
}

// Takes 72 percent of the shorter side, or 60 percent in landscape, cut to a whole number and held
// between 180 and 320. A 390 by 844 portrait window gives 280.8, so 280; a shorter side of 200
// gives 144 and is raised to 180; one of 1000 gives 720 and is lowered to 320.
int QrScannerScreen::scanFrameSide(const QSize& size)
{
    const double shorter = std::min(size.width(), size.height());
    const double factor = ResponsiveLayout::isLandscape(QSizeF(size)) ? 0.6 : 0.72;
    return std::clamp(int(shorter * factor), 180, 320);
}

// Asked before a start and again after it, because any of the four conditions can change while the
// camera is opening.
bool QrScannerScreen::cameraAllowed() const
{
    return !_disposed && _permissionGranted && !_background && !_appLock.isLocked();
}

// Shows the busy page while it asks, then the camera or the permission page.
QCoro::Task<void> QrScannerScreen::checkPermission()
{
    if (_disposed)
        co_return;
    QPointer<QrScannerScreen> self(this);
    _checking = true;
    refreshBody();
    auto task = CameraPermissionHelper::hasCameraPermission(_scanner);
    const bool granted = co_await std::move(task);
    // The pointer is tested first: _disposed is a member and may be read only while the page
    // exists.
    if (!self || _disposed)
        co_return;
    _permissionGranted = granted;
    _checking = false;
    refreshBody();
    if (granted) {
        auto start = startCamera();
        co_await std::move(start);
    }
}

// Called from the permission paths, the lifecycle and the lock, in any order and possibly while an
// earlier start is under way; the checks at the top turn the surplus calls into nothing.
QCoro::Task<void> QrScannerScreen::startCamera()
{
    if (!cameraAllowed() || !_controller)
        co_return;
    const QrScannerController::State state = _controller->state();
    if (state.isRunning || state.isStarting)
        co_return;
    QPointer<QrScannerScreen> self(this);
    // Held apart from the page, because the destructor may let the controller live on while this
    // start is pending.
    QPointer<QrScannerController> controller = _controller.get();
    try {
        auto start = controller->start();
        co_await std::move(start);
    } catch (const QrScannerException& error) {
        using Code = QrScannerException::Code;
        // These two codes bring up no error view; the checks after the try block still apply.
        if (error.code() != Code::controllerInitializing && error.code() != Code::controllerAlreadyInitialized) {
            qDebug().noquote() << QStringLiteral("启动扫描仪异常: ") + error.message();
            if (self)
                _preview->showError(error.message());
        }
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("启动扫描仪异常: ") + QString::fromUtf8(error.what());
        if (self)
            _preview->showError(QString::fromUtf8(error.what()));
    }
    // A page destroyed when no start was reported takes its controller along, and then nothing is
    // left to stop.
    if (!controller)
        co_return;
    // Left, locked or sent to the background while the camera was starting: stop it again.
    if (!self || !cameraAllowed()) {
        if (controller->state().isRunning) {
            try {
                auto stop = controller->stop();
                co_await std::move(stop);
            } catch (...) {
            }
        }
        // The destructor released the controller, so this is where it gets deleted. It is tested
        // again because stopping it was another wait, and deletion is left to the event loop since
        // this code may be running inside one of the controller's calls.
        if (!self && controller)
            controller->deleteLater();
    }
}

// Leaves a camera that is still starting alone: startCamera repeats the cameraAllowed() test once
// the start is done and stops it there. No member is used after the wait, so no guard is needed.
QCoro::Task<void> QrScannerScreen::stopCamera()
{
    if (_disposed || !_controller || !_controller->state().isRunning)
        co_return;
    try {
        auto stop = _controller->stop();
        co_await std::move(stop);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("暂停相机流异常: ") + QString::fromUtf8(error.what());
    }
}

// Any state but resumed counts as background. Detached sets the flag too, but does not stop the
// camera from here.
void QrScannerScreen::onLifecycle(AppLifecycle::State state)
{
    if (_disposed)
        return;
    // Recorded before the permission test, so that a permission granted later still finds the
    // right value in cameraAllowed().
    _background = state != AppLifecycle::State::resumed;
    if (!_permissionGranted)
        return;
    if (state == AppLifecycle::State::resumed)
        startCamera();
    else if (state != AppLifecycle::State::detached)
        stopCamera();
}

// Works together with onLifecycle through cameraAllowed(). If the app is resumed while still
// locked, that start is refused and the unlock makes the next attempt; if it is unlocked in the
// background, the resume does.
void QrScannerScreen::onLockChanged(bool locked)
{
    if (_disposed || !_permissionGranted)
        return;
    if (locked)
        stopCamera();
    else
        startCamera();
}

// Touches no member of the screen, just the widget and scanner passed in. On iOS and macOS the
// system is asked straight away and a refusal leads to the settings dialog. Elsewhere the
// rationale comes first, declining it ends the matter without a message, and a refusal by the
// system gives a toast.
QCoro::Task<bool> QrScannerScreen::askCameraPermission(QWidget* context, QrScannerComponent& scanner)
{
    QPointer<QWidget> guard(context);
    if (!isAppleSystem()) {
        auto rationale = CameraPermissionRationaleDialog::show(context);
        const bool agreed = co_await std::move(rationale);
        // The widget may have gone while the dialog was open, and the later steps need it as their
        // context.
        if (!guard || !agreed)
            co_return false;
    }
    auto request = CameraPermissionHelper::requestCameraPermission(scanner);
    const bool granted = co_await std::move(request);
    // Even a granted permission is answered with false here, as there is no page left to use it.
    if (!guard)
        co_return false;
    if (granted)
        co_return true;
    if (isAppleSystem()) {
        auto dialog = CameraPermissionDeniedDialog::show(context);
        co_await std::move(dialog);
    } else {
        AppToast::showWarning(context, AppLocalizations::of(context).cameraPermissionDenied());
    }
    co_return false;
}

// A refusal changes nothing, so the permission page stays and the user can try again or pick an
// image.
QCoro::Task<void> QrScannerScreen::requestPermission()
{
    if (_disposed)
        co_return;
    QPointer<QrScannerScreen> self(this);
    auto ask = askCameraPermission(this, _scanner);
    const bool granted = co_await std::move(ask);
    if (!self || _disposed || !granted)
        co_return;
    _permissionGranted = true;
    refreshBody();
    auto start = startCamera();
    co_await std::move(start);
}

// Reads a code from an image file. It works without camera permission, which is why the permission
// page offers it too.
QCoro::Task<void> QrScannerScreen::pickImage()
{
    if (_handled || _disposed)
        co_return;
    QPointer<QrScannerScreen> self(this);
    try {
        auto pick = _picker(this);
        const std::optional<QString> path = co_await std::move(pick);
        // No path means the picker was cancelled, so there is no message.
        if (!self || !path || path->isEmpty())
            co_return;
        auto analyze = _controller->analyzeImage(*path);
        const QrScanCodes codes = co_await std::move(analyze);
        if (!self || _disposed)
            co_return;
        // The camera may have found a code while the image was being picked or analysed; the first
        // result wins.
        if (_handled)
            co_return;
        // Only the first code of the image is looked at, as in onDetect.
        if (!codes.isEmpty() && !codes.first().rawText.isEmpty()) {
            _handled = true;
            finish(codes.first().rawText);
            co_return;
        }
        AppToast::showWarning(this, AppLocalizations::of(this).noQrCodeFoundInImage());
    } catch (...) {
        // A failure after the page has closed is dropped, since the toast needs the page as its
        // context.
        if (self && !_disposed)
            AppToast::showError(
                this, AppLocalizations::of(this).imageRecognitionError(ErrorText::of(std::current_exception())));
    }
}

QCoro::Task<void> QrScannerScreen::toggleTorch()
{
    if (_disposed || !_controller || !_controller->state().isRunning)
        co_return;
    QPointer<QrScannerScreen> self(this);
    try {
        auto toggle = _controller->toggleTorch();
        co_await std::move(toggle);
        if (!self)
            co_return;
        // Flipped after the controller has answered, so a failed switch leaves the button as it
        // was.
        _torchOn = !_torchOn;
        refreshTorch();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("切换手电筒异常: ") + QString::fromUtf8(error.what());
    }
}

// The camera can report the same code again before the page has closed; _handled lets the first
// one through. An empty text does not set it, and scanning goes on.
void QrScannerScreen::onDetect(const QrScanCodes& codes)
{
    if (_handled || _disposed || codes.isEmpty())
        return;
    const QString& text = codes.first().rawText;
    if (text.isEmpty())
        return;
    _handled = true;
    finish(text);
}

// The one way out for a result, the back arrow, the manual button and Escape. A second call finds
// the completion done and returns, so the page is popped once.
void QrScannerScreen::finish(std::optional<QString> text)
{
    if (_completion->isDone())
        return;
    // Completed before the pop: popping may destroy the page, and its destructor would complete
    // with nothing and lose the text.
    if (text)
        _completion->complete(*text);
    else
        _completion->complete({});
    AppNavigator* navigator = AppNavigator::of(this);
    // With another page on top, a pop would close that one instead.
    if (navigator && navigator->top() == this)
        navigator->pop();
}

// Checking takes precedence over a permission granted earlier, so a retry shows the busy bar
// first.
void QrScannerScreen::refreshBody()
{
    if (_checking)
        _body->setCurrentIndex(0);
    else if (_permissionGranted)
        _body->setCurrentIndex(1);
    else
        _body->setCurrentIndex(2);
    refreshTorch();
    layoutOverlay();
}

// Also decides whether the side column is shown, so it has to run after a resize and not just
// after a torch change.
void QrScannerScreen::refreshTorch()
{
    const QrScannerController::State state = _controller ? _controller->state() : QrScannerController::State{};
    const bool on = state.torch == QrScannerController::TorchState::on || _torchOn;
    // Hidden without permission, on desktop systems and where the controller reports no torch.
    const bool shown = _permissionGranted && !PlatformUtils::isDesktop()
                       && state.torch != QrScannerController::TorchState::unavailable;
    const AppLocalizations texts = AppLocalizations::of(this);
    for (AppButton* button : {_torchButton, _sideTorchButton}) {
        button->setVisible(shown);
        button->setAppIcon(on ? AppIcon::FlashOn : AppIcon::FlashOff);
        button->setToolTip(on ? texts.torchOff() : texts.torchOn());
        TextColorBinding::bind(button, on ? AppColorRole::Warning : AppColorRole::ScannerMutedText);
    }
    const bool landscape = ResponsiveLayout::isLandscape(QSizeF(size()));
    // The column also holds an image button, so in landscape it stays even when there is no torch.
    _sideColumn->setVisible(landscape);
    // The loop above made both torch buttons equally visible; the side one is narrowed to
    // landscape here.
    _sideTorchButton->setVisible(shown && landscape);
}

void QrScannerScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _title->setText(texts.scanQrCode());
    for (AppButton* button : {_imageButton, _sideImageButton})
        button->setToolTip(texts.chooseFromAlbum());
    _back->setToolTip(texts.back());
    _hintText->setText(texts.alignQrInFrameHint());
    _supportText->setText(texts.supportsStandardQr());
    _permissionTitle->setText(texts.permissionNeededToScan());
    _permissionText->setText(texts.cameraUsageDesc());
    _grantButton->setLabel(texts.grantCameraPermission());
    _pickButton->setLabel(texts.pickQrFromAlbum());
    _manualButton->setLabel(texts.returnHomeManualInput());
    refreshTorch();
    // Comes last because it writes the hint again in the form the current layout needs, shortened
    // to one line in landscape.
    layoutOverlay();
}

void QrScannerScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshTorch();
    layoutOverlay();
}

void QrScannerScreen::keyPressEvent(QKeyEvent* event)
{
    // Its bar is its own, without the page bar's keys: Escape leaves as the back arrow does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        finish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Watches only for the resize and passes the event on, so the page still handles it itself.
bool QrScannerScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _cameraPage && event->type() == QEvent::Resize)
        layoutOverlay();
    return QWidget::eventFilter(watched, event);
}

// Places everything on the overlay by hand and can be called at any time. Both branches set fonts,
// margins, wrapping and texts in full, because turning the window switches between them and
// nothing may be left over from the other one.
void QrScannerScreen::layoutOverlay()
{
    const QRect area = _cameraPage->rect();
    _overlay->setGeometry(area);
    _overlay->raise();
    const int side = scanFrameSide(size());
    _frame->setFixedSize(side, side);
    const bool landscape = ResponsiveLayout::isLandscape(QSizeF(size()));
    if (landscape) {
        // A one-line pill at the top, the frame in the centre, the buttons at the right edge.
        _hintBox->setCornerRadius(8);
        _hintBox->layout()->setContentsMargins(12, 6, 12, 6);
        _hintIcon->setFixedSize(16, 16);
        _hintText->setFont(AppFonts::ui(11));
        _hintText->setWordWrap(false);
        // The framed hint on one line.
        const QString hint =
            AppLocalizations::of(this).alignQrInFrameHint().replace(QLatin1Char('\n'), QStringLiteral(" · "));
        // Leaves 20 pixels at the left and 88 at the right, where the side column stands. An area
        // 800 wide gives a pill of 692; taking off the padding of 12 on both sides, the icon of 16
        // and the gap of 10 leaves 642 for the text. A narrow area is held at zero.
        const int pillWidth = std::max(0, area.width() - 20 - 88);
        const QFontMetrics metrics(_hintText->font());
        _hintText->setText(metrics.elidedText(hint, Qt::ElideRight, std::max(0, pillWidth - 12 * 2 - 16 - 10)));
        // The text may have been cut with an ellipsis, so the tooltip carries it whole.
        _hintText->setToolTip(hint);
        _hintBox->setGeometry(20, 8, pillWidth, _hintBox->sizeHint().height());
        _frame->move((area.width() - side) / 2, (area.height() - side) / 2);
        _supportText->setFont(AppFonts::ui(11));
        _supportText->setText(AppLocalizations::of(this).supportsStandardQr());
        const int supportHeight = _supportText->heightForWidth(area.width() - 40);
        _supportText->setGeometry(20, area.height() - 12 - supportHeight, area.width() - 40, supportHeight);
        const QSize column = _sideColumn->sizeHint();
        _sideColumn->setGeometry(area.width() - 16 - column.width(), (area.height() - column.height()) / 2,
                                 column.width(), column.height());
    } else {
        _hintBox->setCornerRadius(10);
        _hintBox->layout()->setContentsMargins(14, 10, 14, 10);
        _hintIcon->setFixedSize(20, 20);
        _hintText->setFont(AppFonts::ui(12));
        _hintText->setWordWrap(true);
        // The wrapped text is shown in full here, so the landscape tooltip is taken away.
        _hintText->setToolTip({});
        _hintText->setText(AppLocalizations::of(this).alignQrInFrameHint());
        const int hintWidth = std::max(0, area.width() - 40);
        // heightForWidth is not positive when the layout has no height that depends on its width;
        // the size hint serves then.
        const int hintHeight = _hintBox->heightForWidth(hintWidth) > 0 ? _hintBox->heightForWidth(hintWidth)
                                                                        : _hintBox->sizeHint().height();
        _hintBox->setGeometry(20, 12, hintWidth, hintHeight);
        _supportText->setFont(AppFonts::ui(12));
        _supportText->setText(AppLocalizations::of(this).supportsStandardQr());
        const int supportHeight = _supportText->heightForWidth(area.width() - 40);
        const int supportTop = area.height() - 40 - supportHeight;
        _supportText->setGeometry(20, supportTop, area.width() - 40, supportHeight);
        // Centres the frame between the hint and the support text. In a 390 by 700 area with a
        // hint 50 high, a support text 20 high and a side of 280, top is 74, supportTop is 640 and
        // free is 566, so the frame goes to y = 74 + 143 = 217.
        const int top = 12 + hintHeight + 12;
        // When the gap is smaller than the frame, free equals side and the frame starts right at
        // top, so it keeps clear of the hint and runs into the support text instead.
        const int free = std::max(side, supportTop - top);
        _frame->move((area.width() - side) / 2, top + (free - side) / 2);
    }
}
