#pragma once

#include "features/totp/empty_vault_guide_operations.h"

#include <QPointer>

class SessionController;

// The guide's operations on the session. The import screens come with their own work; until
// then both imports say so on screen and answer 0.
class ControllerEmptyVaultGuideOperations : public EmptyVaultGuideOperations
{
public:
    explicit ControllerEmptyVaultGuideOperations(SessionController* controller);

    QCoro::Task<int> importFromGoogleAuthenticatorQr(QWidget* context) override;
    QCoro::Task<int> importFromThirdPartyApps(QWidget* context) override;
    QCoro::Task<bool> restoreFromSystemBackupFile() override;

private:
    QPointer<SessionController> _controller;
};
