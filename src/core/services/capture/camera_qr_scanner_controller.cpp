/*
 * Drives the default camera through a cycle of start, run and release. start() builds the camera,
 * session and sink, then waits until a camera signal, a stop or the timeout ends the wait. Only a
 * successful outcome sets _running, which lets frames through to the preview and the decoder.
 * Decoded codes come back through the decoder's own signal. Stopping, a failed start, a camera
 * lost while running and destruction all go through release().
 */
#include "core/services/capture/camera_qr_scanner_controller.h"

#include "core/services/capture/qr_image_decoder.h"
#include "core/services/capture/qr_scanner_exception.h"

#include <QCamera>
#include <QCoroSignal>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoSink>
#include <chrono>

namespace {
// A camera that neither starts nor fails within this time counts as not responding.
constexpr std::chrono::seconds startTimeout{15};
} // namespace

CameraQrScannerController::CameraQrScannerController(QObject* parent) : QrScannerController(parent)
{
    connect(&_decoder, &QrFrameDecoder::detected, this, [this](const QrScanCodes& codes) {
        // A decode begun before a stop can finish after it; its codes are then dropped.
        if (_running)
            emit detected(codes);
    });
}

CameraQrScannerController::~CameraQrScannerController()
{
    release();
}

QrScannerController::State CameraQrScannerController::state() const
{
    State state;
    state.isRunning = _running;
    state.isStarting = _starting;
    if (_camera && _running && _camera->isTorchModeSupported(QCamera::TorchOn))
        state.torch = _camera->torchMode() == QCamera::TorchOn ? TorchState::on : TorchState::off;
    return state;
}

QCoro::Task<void> CameraQrScannerController::start()
{
    using Code = QrScannerException::Code;
    if (_starting)
        throw QrScannerException::make(Code::controllerInitializing);
    if (_running)
        throw QrScannerException::make(Code::controllerAlreadyInitialized);
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull())
        throw QrScannerException::make(Code::cameraNotFound);

    // Set before the signal and the wait, so a second start() made meanwhile is refused with
    // controllerInitializing.
    _starting = true;
    emit stateChanged();
    _camera = std::make_unique<QCamera>(device);
    _session = std::make_unique<QMediaCaptureSession>();
    _sink = std::make_unique<QVideoSink>();
    _session->setCamera(_camera.get());
    _session->setVideoSink(_sink.get());
    connect(_sink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (!_running)
            return;
        emit frameChanged(frame);
        _decoder.submit(frame);
    });
    connect(_camera.get(), &QCamera::activeChanged, this, [this](bool active) {
        // While starting, a change to inactive is ignored; an error, a stop or the timeout is what
        // fails the start.
        if (_starting) {
            if (active)
                settleStart(true, {});
            return;
        }
        if (!active && _running) {
            release();
            emit cameraFailed(QrScannerException::make(Code::cameraError).message());
            emit stateChanged();
        }
    });
    connect(_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
        if (error == QCamera::NoError)
            return;
        if (_starting) {
            settleStart(false, text);
            return;
        }
        if (_running) {
            release();
            emit cameraFailed(QrScannerException::make(Code::cameraError, text).message());
            emit stateChanged();
        }
    });

    QPointer<CameraQrScannerController> self(this);
    // A leftover outcome would make settleStart ignore the new one.
    _startOutcome.reset();
    _camera->start();
    if (_camera->isActive())
        settleStart(true, {});
    // The camera may settle inside start(); only an unsettled start waits for its signal.
    if (!_startOutcome) {
        auto settled = qCoro(this, &CameraQrScannerController::startSettled, startTimeout);
        co_await std::move(settled);
        // The controller may be destroyed during the wait, so no member is touched before this
        // check.
        if (!self)
            co_return;
    }
    _starting = false;
    const std::optional<std::pair<bool, QString>> outcome = std::exchange(_startOutcome, std::nullopt);
    // After 15 seconds without a signal the outcome is still empty, which fails the start with an
    // empty reason.
    if (!outcome || !outcome->first) {
        const QString reason = outcome ? outcome->second : QString();
        release();
        emit stateChanged();
        throw QrScannerException::make(Code::cameraError, reason);
    }
    _running = true;
    emit stateChanged();
}

void CameraQrScannerController::settleStart(bool active, const QString& reason)
{
    // The first outcome wins: an error that follows before start() has taken the outcome does not
    // overwrite it.
    if (_startOutcome)
        return;
    _startOutcome = std::pair<bool, QString>(active, reason);
    emit startSettled(active, reason);
}

QCoro::Task<void> CameraQrScannerController::stop()
{
    // A stop during a start ends the start as failed instead of leaving it to time out.
    if (_starting)
        settleStart(false, {});
    // The waiting start() also calls release() once it resumes with the failed outcome; the null
    // checks there let it run twice.
    release();
    emit stateChanged();
    co_return;
}

QCoro::Task<void> CameraQrScannerController::toggleTorch()
{
    if (!_camera || !_running || !_camera->isTorchModeSupported(QCamera::TorchOn))
        throw QrScannerException::make(QrScannerException::Code::torchUnavailable);
    _camera->setTorchMode(_camera->torchMode() == QCamera::TorchOn ? QCamera::TorchOff : QCamera::TorchOn);
    emit stateChanged();
    co_return;
}

QCoro::Task<QrScanCodes> CameraQrScannerController::analyzeImage(QString path)
{
    // Uses neither the camera nor the running state, so no start() is needed first.
    return QrImageDecoder::analyzeFile(std::move(path));
}

void CameraQrScannerController::release()
{
    _running = false;
    if (_camera) {
        // Cut off first, so signals raised by stop() do not re-enter the handlers connected in
        // start().
        _camera->disconnect(this);
        _camera->stop();
    }
    if (_sink)
        _sink->disconnect(this);
    // The session goes first, since it refers to the sink and the camera without owning them.
    _session.reset();
    _sink.reset();
    _camera.reset();
}
