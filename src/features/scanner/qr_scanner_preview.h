#pragma once

#include "core/services/capture/qr_scan_code.h"

#include <QPointer>
#include <QVideoFrame>
#include <QWidget>

class AppButton;
class QLabel;
class QrScannerController;

// The camera picture of a scanner controller, scaled to cover its area, and the error view
// shown in its place when the camera cannot start. Only the frame on screen is held.
class QrScannerPreview : public QWidget
{
    Q_OBJECT
public:
    explicit QrScannerPreview(QrScannerController* controller, QWidget* parent = nullptr);

    // Shows the error view with a plain reason; none hides it.
    void showError(const std::optional<QString>& reason);
    void retranslate();

signals:
    void detect(const QrScanCodes& codes);
    void retryRequested();
    // The error view appeared (true) or went (false).
    void errorShown(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeErrorView();

    QPointer<QrScannerController> _controller;
    QVideoFrame _frame;
    QWidget* _errorView;
    QLabel* _errorText;
    AppButton* _retry;
    std::optional<QString> _reason;
};
