#pragma once

#include <QCoro/QCoroTask>

class QWidget;

// What the empty vault guide asks of the app: the two imports (each answers how many records
// it imported; 0 when cancelled) and the restore of an offline backup (whether one was
// restored). ControllerEmptyVaultGuideOperations is the app's; tests use a fake.
class EmptyVaultGuideOperations
{
public:
    virtual ~EmptyVaultGuideOperations() = default;
    virtual QCoro::Task<int> importFromGoogleAuthenticatorQr(QWidget* context) = 0;
    virtual QCoro::Task<int> importFromThirdPartyApps(QWidget* context) = 0;
    virtual QCoro::Task<bool> restoreFromSystemBackupFile() = 0;
};
