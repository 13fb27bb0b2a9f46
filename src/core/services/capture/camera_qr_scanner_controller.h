#pragma once

#include "core/services/capture/qr_frame_decoder.h"
#include "core/services/capture/qr_scanner_controller.h"

#include <memory>
#include <optional>
#include <utility>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;

// A scanner page's camera through Qt Multimedia: the default video input, its frames shown
// by the preview and decoded one at a time. The camera is released on stop.
class CameraQrScannerController : public QrScannerController
{
    Q_OBJECT
public:
    explicit CameraQrScannerController(QObject* parent = nullptr);
    ~CameraQrScannerController() override;

    State state() const override;
    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> toggleTorch() override;
    QCoro::Task<QrScanCodes> analyzeImage(QString path) override;

signals:
    // Internal: the camera became active (true) or failed (false) while starting.
    void startSettled(bool active, const QString& reason);

private:
    void release();
    void settleStart(bool active, const QString& reason);

    std::unique_ptr<QMediaCaptureSession> _session;
    std::unique_ptr<QVideoSink> _sink;
    std::unique_ptr<QCamera> _camera;
    QrFrameDecoder _decoder;
    std::optional<std::pair<bool, QString>> _startOutcome;
    bool _starting = false;
    bool _running = false;
};
