#pragma once

#include "core/services/capture/qr_scan_code.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVideoFrame>

// The camera of one scanner page and its still-image analysis. Start, stop and the torch
// throw a QrScannerException on failure; the state tells what runs now.
class QrScannerController : public QObject
{
    Q_OBJECT
public:
    enum class TorchState { unavailable, off, on };
    Q_ENUM(TorchState)

    struct State
    {
        bool isRunning = false;
        bool isStarting = false;
        TorchState torch = TorchState::unavailable;
    };

    using QObject::QObject;

    virtual State state() const = 0;
    virtual QCoro::Task<void> start() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> toggleTorch() = 0;
    // The codes of an image file; throws a QrScannerException when it cannot be read.
    virtual QCoro::Task<QrScanCodes> analyzeImage(QString path) = 0;

signals:
    void stateChanged();
    // A camera frame held at least one code.
    void detected(const QrScanCodes& codes);
    // A camera frame to show; nothing keeps it beyond the next one.
    void frameChanged(const QVideoFrame& frame);
    // The camera stopped on its own or failed while running.
    void cameraFailed(const QString& reason);
};
