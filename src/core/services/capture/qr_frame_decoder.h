#pragma once

#include "core/services/capture/qr_scan_code.h"

#include <QFutureWatcher>
#include <QObject>
#include <QVideoFrame>

// Decodes camera frames one at a time on a worker thread. A frame that arrives while one is
// being decoded is dropped, so a slow decode never queues frames up or stalls the window.
// Only the luminance (or the packed pixels) of the frame is copied, and only until decoded.
class QrFrameDecoder : public QObject
{
    Q_OBJECT
public:
    explicit QrFrameDecoder(QObject* parent = nullptr);
    ~QrFrameDecoder() override;

    // False when the frame was dropped (busy, or a pixel format this decoder cannot read).
    bool submit(const QVideoFrame& frame);
    bool isBusy() const { return _busy; }

signals:
    // Every decoded frame that held at least one code.
    void detected(const QrScanCodes& codes);
    // Every decoded frame, found or not (lets a test wait for the decoder to go idle).
    void frameDecoded();

private:
    QFutureWatcher<QrScanCodes> _watcher;
    bool _busy = false;
};
