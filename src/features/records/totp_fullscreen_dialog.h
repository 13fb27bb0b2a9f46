#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QDateTime>
#include <QWidget>
#include <functional>

class AppButton;
class ClipboardGuardService;
class QLabel;
class QTimer;
class TotpClockTicker;
class TotpDigitBoxes;
class LinearProgressBar;

// One record's code in large digit boxes with a countdown and a copy button (code mode),
// or its otpauth link as a QR code for another authenticator (QR mode). It runs a clock of
// its own, started only in code mode. The QR code holds the secret: it is never logged.
class TotpFullscreenDialog : public QWidget
{
    Q_OBJECT
public:
    // The code is copied through `clipboard`.
    static QCoro::Task<void> show(QWidget* context, ClipboardGuardService& clipboard, TotpRecord record,
                                  bool initialQrMode = false);

    TotpFullscreenDialog(TotpRecord record, ClipboardGuardService& clipboard, bool initialQrMode,
                         QWidget* parent = nullptr);
    ~TotpFullscreenDialog() override;

    bool isQrMode() const { return _isQrMode; }
    bool isCopied() const { return _copied; }
    TotpClockTicker* clockTicker() const { return _clockTicker; }
    // The code the boxes show now.
    QString shownCode() const { return _code; }

    // Copies `overrideCode`, or the code of this instant.
    QCoro::Task<void> copyCode(std::optional<QString> overrideCode = std::nullopt);

    // How long the copied state lasts; tests shorten it.
    static int& copiedDurationMs();
    // The dialog's clock reads this when set (tests), else the system time.
    static std::function<QDateTime()>& clockForTesting();
    // Wider than high: the QR code stands beside the code.
    static bool isLandscapeWindow(const QSize& window) { return window.width() > window.height(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onTick();
    void setCopied(bool copied);
public:
    void retranslate();

private:
    void syncCopyButton();

    TotpRecord _record;
    ClipboardGuardService& _clipboard;
    TotpClockTicker* _clockTicker;
    QTimer* _copiedTimer;
    bool _copied = false;
    const bool _isQrMode;
    QString _code;
    int _remaining = 0;
    TotpDigitBoxes* _boxes = nullptr;
    QLabel* _status = nullptr;
    QLabel* _seconds = nullptr;
    LinearProgressBar* _bar = nullptr;
    AppButton* _copyButton = nullptr;
    QWidget* _qrSideCard = nullptr;
    QLabel* _digitsTag = nullptr;
    QLabel* _periodTag = nullptr;
    QWidget* _closeIcon = nullptr;
    QLabel* _hint = nullptr;
    AppButton* _closeButton = nullptr;
    QLabel* _sideCaption = nullptr;
};

// The dialog in QR mode.
class TotpQrDialog
{
public:
    static QCoro::Task<void> show(QWidget* context, ClipboardGuardService& clipboard, TotpRecord record)
    {
        return TotpFullscreenDialog::show(context, clipboard, std::move(record), true);
    }
};
