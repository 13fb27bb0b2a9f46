#pragma once

#include "features/quickfill/quick_fill_operations.h"

#include <QPointer>

class ClipboardGuardService;
class DesktopAutofillService;
class SessionController;

// The palette's operations on the session controller and the device services.
class ControllerQuickFillOperations : public QuickFillOperations
{
    Q_OBJECT
public:
    // `clipboard` takes the palette's copies; `autofill` types and keeps the auto-type choice.
    ControllerQuickFillOperations(SessionController& controller, ClipboardGuardService& clipboard,
                                  DesktopAutofillService& autofill, QObject* parent = nullptr);

    QList<TotpRecord> activeRecords() const override;
    bool isVaultLocked() const override;
    QCoro::Task<bool> copySensitive(QString text) override;
    bool copyPlain(const QString& text) override;
    QCoro::Task<bool> isAutoTypeEnabled() override;
    QCoro::Task<DesktopAutofillCapabilities> getCapabilities() override;
    QCoro::Task<bool> performAutoType(QString username, QString password) override;
    QCoro::Task<void> unlockVault(QWidget* context) override;

private:
    QPointer<SessionController> _controller;
    ClipboardGuardService& _clipboard;
    DesktopAutofillService& _autofill;
};
