/*
 * Stands in for a scanner by failing the calls that would need one, while stop() completes quietly
 * and state() gives the default state. The failures come out when the task is awaited.
 */
#include "core/services/capture/null_qr_scanner_component.h"

#include "core/services/capture/qr_scanner_exception.h"

namespace {
class NullQrScannerController : public QrScannerController
{
public:
    State state() const override { return {}; }
    QCoro::Task<void> start() override
    {
        throw QrScannerException::make(QrScannerException::Code::unsupported);
        // Not reached, but the co_return makes this a coroutine, so the exception is stored in the
        // task and thrown at co_await instead of at the call.
        co_return;
    }
    QCoro::Task<void> stop() override { co_return; }
    QCoro::Task<void> toggleTorch() override
    {
        throw QrScannerException::make(QrScannerException::Code::torchUnavailable);
        co_return;
    }
    QCoro::Task<QrScanCodes> analyzeImage(QString) override
    {
        throw QrScannerException::make(QrScannerException::Code::unsupported);
        co_return QrScanCodes{};
    }
};
} // namespace

QCoro::Task<int> NullQrScannerComponent::permissionState()
{
    throw QrScannerException::make(QrScannerException::Code::unsupported);
    co_return 0;
}

QCoro::Task<bool> NullQrScannerComponent::requestPermission()
{
    throw QrScannerException::make(QrScannerException::Code::unsupported);
    co_return false;
}

std::unique_ptr<QrScannerController> NullQrScannerComponent::createController()
{
    return std::make_unique<NullQrScannerController>();
}
