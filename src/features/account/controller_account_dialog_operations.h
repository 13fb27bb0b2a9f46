#pragma once

#include "features/account/account_dialog_operations.h"
#include "features/account/controller_sign_in_operations.h"

class SessionController;

// The account dialogs' operations, run by the session controller. Each call hands back the
// controller's own task, so an operation still completes after the dialog and this object are gone.
class ControllerAccountDialogOperations : public AccountDialogOperations
{
public:
    explicit ControllerAccountDialogOperations(SessionController& session);

    QString phone() const override;
    bool isOffline() const override;
    LocalDataCounts localDataCounts() const override;
    QCoro::Task<void> changePassword(QString newPassword, std::optional<QString> oldPassword,
                                     std::optional<QString> smsCode) override;
    SignInOperations* smsOperations() override { return &_signIn; }
    QCoro::Task<void> clearLocalData() override;
    QCoro::Task<void> deleteAccount(QString password) override;
    int deletionsSettled() const override;
    void onSessionChanged(QObject* receiver, std::function<void()> callback) override;

private:
    SessionController& _session;
    ControllerSignInOperations _signIn;
};
