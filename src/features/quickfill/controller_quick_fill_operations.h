#pragma once

#include "features/quickfill/quick_fill_operations.h"

#include <QPointer>

class SessionController;

// The palette's operations on the session controller and the device services.
class ControllerQuickFillOperations : public QuickFillOperations
{
    Q_OBJECT
public:
    explicit ControllerQuickFillOperations(SessionController& controller, QObject* parent = nullptr);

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
};
