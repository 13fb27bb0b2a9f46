/*
 * Scripts a QR scanner without a camera: the component creates controllers, shares its counts with
 * them and keeps a guarded pointer to the latest. Each controller moves its state as the test's
 * switches say and emits stateChanged() after a change, so a page sees the same sequence of states
 * on each run.
 */
#include "support/fake_qr_scanner_component.h"

#include <QCoroSignal>
#include <QPointer>

QCoro::Task<void> FakeQrScannerController::start()
{
    ++startCalls;
    ++counts->starts;
    _state.isStarting = true;
    emit stateChanged();
    // The page may destroy the controller while the start is held; after the wait no member may be
    // read until this guard is checked.
    QPointer<FakeQrScannerController> self(this);
    if (holdStart) {
        co_await qCoro(this, &FakeQrScannerController::startReleased);
        if (!self)
            co_return;
    }
    // Cleared before the outcome is chosen, so a failed start does not leave the state at
    // starting.
    _state.isStarting = false;
    if (startFailure) {
        emit stateChanged();
        throw *startFailure;
    }
    _state.isRunning = true;
    _state.torch = torchWhenRunning;
    emit stateChanged();
}

void FakeQrScannerController::releaseStart()
{
    // Cleared first, so a start made in answer to the signal is not held again.
    holdStart = false;
    emit startReleased();
}

QCoro::Task<void> FakeQrScannerController::stop()
{
    ++stopCalls;
    ++counts->stops;
    _state.isRunning = false;
    emit stateChanged();
    co_return;
}

QCoro::Task<void> FakeQrScannerController::toggleTorch()
{
    ++torchCalls;
    if (_state.torch == TorchState::unavailable)
        throw QrScannerException::make(QrScannerException::Code::torchUnavailable);
    _state.torch = _state.torch == TorchState::on ? TorchState::off : TorchState::on;
    emit stateChanged();
    co_return;
}

QCoro::Task<QrScanCodes> FakeQrScannerController::analyzeImage(QString path)
{
    analyzedPaths.append(path);
    if (analyzeFailure)
        throw *analyzeFailure;
    QrScanCodes codes;
    for (const QString& text : analyzeTexts)
        codes.append(QrScanCode{text});
    co_return codes;
}

void FakeQrScannerController::emitDetection(const QStringList& texts)
{
    QrScanCodes codes;
    for (const QString& text : texts)
        codes.append(QrScanCode{text});
    emit detected(codes);
}

QCoro::Task<int> FakeQrScannerComponent::permissionState()
{
    ++stateCalls;
    co_return state;
}

QCoro::Task<bool> FakeQrScannerComponent::requestPermission()
{
    ++requestCalls;
    if (requestAnswer && grantOnRequest)
        state = 1;
    co_return requestAnswer;
}

std::unique_ptr<QrScannerController> FakeQrScannerComponent::createController()
{
    auto controller = std::make_unique<FakeQrScannerController>();
    // Replaced before configure runs, so the hook already sees the shared counts.
    controller->counts = counts;
    if (configure)
        configure(*controller);
    lastController = controller.get();
    return controller;
}
