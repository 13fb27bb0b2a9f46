#pragma once

#include "core/services/capture/qr_scanner_component.h"
#include "core/services/capture/qr_scanner_exception.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

// A scanner controller whose camera a test drives: starts can be held open, fail, or
// succeed; detections and image results are injected. Counts what the page asked for.
class FakeQrScannerController : public QrScannerController
{
    Q_OBJECT
public:
    // Counts kept by the component, so they outlive a controller the page released.
    struct Counts
    {
        int starts = 0;
        int stops = 0;
    };
    std::shared_ptr<Counts> counts = std::make_shared<Counts>();

    State state() const override { return _state; }
    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> toggleTorch() override;
    QCoro::Task<QrScanCodes> analyzeImage(QString path) override;

    // Lets a held start finish (successfully unless startFailure is set).
    void releaseStart();
    void emitDetection(const QStringList& texts);

    bool holdStart = false;
    std::optional<QrScannerException> startFailure;
    std::optional<QrScannerException> analyzeFailure;
    QStringList analyzeTexts;
    TorchState torchWhenRunning = TorchState::unavailable;
    int startCalls = 0;
    int stopCalls = 0;
    int torchCalls = 0;
    QStringList analyzedPaths;

signals:
    void startReleased();

private:
    State _state;
};

// The scanner a test hands to the page (TestDeviceServices::qrScanner).
class FakeQrScannerComponent : public QrScannerComponent
{
public:
    QCoro::Task<int> permissionState() override;
    QCoro::Task<bool> requestPermission() override;
    std::unique_ptr<QrScannerController> createController() override;

    int state = 1;
    bool requestAnswer = true;
    // Set by a granted request, as a platform would remember it.
    bool grantOnRequest = true;
    int stateCalls = 0;
    int requestCalls = 0;
    // Applied to every controller it creates.
    std::function<void(FakeQrScannerController&)> configure;
    QPointer<FakeQrScannerController> lastController;
    std::shared_ptr<FakeQrScannerController::Counts> counts = std::make_shared<FakeQrScannerController::Counts>();
};
