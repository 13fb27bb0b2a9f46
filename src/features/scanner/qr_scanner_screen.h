#pragma once

#include "core/services/capture/qr_scan_code.h"
#include "core/services/platform/app_lifecycle.h"
#include "features/device/device_services.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AppButton;
class AppIconView;
class OverlayCompletion;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QrScannerComponent;
class QrScannerController;
class QrScannerPreview;
class ScanFrameView;
class SurfaceBox;

// The full page that reads one QR code from the camera or from a picked image and answers
// its raw text (none when the user leaves without one). It does not interpret the text.
// The camera runs only while permission is granted, the application is in front, the app
// lock is off and the page lives.
class QrScannerScreen : public QWidget
{
    Q_OBJECT
public:
    // Lets the user pick one image file; none when cancelled.
    using ImagePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;

    // Pushes the page on the navigator of `context` and completes with the text read.
    static QCoro::Task<std::optional<QString>> open(QWidget* context, const DeviceServices& devices,
                                                    ImagePicker picker = {});
    // The text of one code as the app reads it: the system scanner on HarmonyOS, this page
    // elsewhere. A scanner that cannot start fails.
    static QCoro::Task<std::optional<QString>> scan(QWidget* context, const DeviceServices& devices);
    // Asks for the camera: a rationale first except on Apple's systems, then the system's
    // request; a refusal is explained (Apple's systems: the way to the settings, elsewhere a
    // toast). Answers whether it was granted; false, silently, once `context` is gone.
    static QCoro::Task<bool> askCameraPermission(QWidget* context, QrScannerComponent& scanner);

    // Takes the QR scanner, the app lock and the lifecycle of `devices`.
    explicit QrScannerScreen(const DeviceServices& devices, ImagePicker picker = {}, QWidget* parent = nullptr);
    ~QrScannerScreen() override;

    std::shared_ptr<OverlayCompletion> completion() const { return _completion; }
    // Side of the scan frame in a window of `size`.
    static int scanFrameSide(const QSize& size);

    bool isPermissionGranted() const { return _permissionGranted; }
    bool isChecking() const { return _checking; }
    bool isHandled() const { return _handled; }
    QrScannerController* controller() const { return _controller.get(); }

    QCoro::Task<void> checkPermission();
    QCoro::Task<void> requestPermission();
    QCoro::Task<void> pickImage();
    QCoro::Task<void> toggleTorch();
    void retranslate();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> startCamera();
    QCoro::Task<void> stopCamera();
    void onLifecycle(AppLifecycle::State state);
    void onLockChanged(bool locked);
    void onDetect(const QrScanCodes& codes);
    void finish(std::optional<QString> text);
    void refreshBody();
    void refreshTorch();
    void layoutOverlay();
    bool cameraAllowed() const;

    QrScannerComponent& _scanner;
    AppLockState& _appLock;
    ImagePicker _picker;
    std::unique_ptr<QrScannerController> _controller;
    std::shared_ptr<OverlayCompletion> _completion;
    bool _permissionGranted = false;
    bool _checking = true;
    bool _handled = false;
    bool _torchOn = false;
    bool _disposed = false;
    bool _background = false;

    AppButton* _back;
    QLabel* _title;
    AppButton* _imageButton;
    AppButton* _torchButton;
    QStackedWidget* _body;
    QProgressBar* _spinner;
    QWidget* _cameraPage;
    QrScannerPreview* _preview;
    QWidget* _overlay;
    SurfaceBox* _hintBox;
    AppIconView* _hintIcon;
    QLabel* _hintText;
    ScanFrameView* _frame;
    QLabel* _supportText;
    SurfaceBox* _sideColumn;
    AppButton* _sideImageButton;
    AppButton* _sideTorchButton;
    QWidget* _permissionPage;
    QLabel* _permissionTitle;
    QLabel* _permissionText;
    AppButton* _grantButton;
    AppButton* _pickButton;
    AppButton* _manualButton;
};
