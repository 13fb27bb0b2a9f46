/*
 * Declares the sign-in operations backed by a session controller that may be destroyed first. The
 * controller is held weakly, so queries can still be asked afterwards, while requests reach it
 * through session() and fail once it is gone. The rescue prompt's operations live inside this
 * object and are lent out by pointer.
 */
#pragma once

#include "features/account/sign_in_operations.h"
#include "features/backup/controller_rescue_prompt_operations.h"

#include <QPointer>

class SessionController;

// The sign-in pages' operations, run by the session controller. Each call hands back the
// controller's own task, so a sign-in still completes after the page and this object are gone.
class ControllerSignInOperations : public SignInOperations
{
    Q_OBJECT
public:
    explicit ControllerSignInOperations(SessionController& controller, QObject* parent = nullptr);

    bool isBusy() const override;
    std::optional<QString> errorMessage() const override;
    bool isSignedIn() const override;
    QString lastIdentifier() const override;
    int localRecordCount() const override;
    int smsCooldownRemaining(const QString& phone) const override;

    QCoro::Task<std::optional<CaptchaConfig>> getMobileCaptchaConfig() override;
    QCoro::Task<void> sendSmsCode(std::optional<QString> captchaResult, QString phone, QString purpose) override;
    QCoro::Task<void> login(QString identifier, QString password, ConfirmSwitch confirmSwitch) override;
    // Phone first here, code first in the controller: keep the swap in the implementation when
    // changing either signature.
    QCoro::Task<void> loginBySms(QString phone, QString code, ConfirmSwitch confirmSwitch) override;
    QCoro::Task<void> registerByPhone(QString phone, QString code, QString password) override;
    QCoro::Task<void> resetPassword(QString phone, QString code, QString newPassword,
                                    ConfirmSwitch confirmSwitch) override;
    void enterOfflineMode() override;
    QCoro::Task<bool> checkRescueBackup(std::function<bool()> stillShown) override;
    // Points at a member, so the pointer is good only while this object lives; the caller must not
    // delete it.
    RescuePromptOperations* rescuePromptOperations() override { return &_rescuePrompt; }

private:
    SessionController& session() const;

    // Becomes null by itself when the controller is destroyed; test it before each use or go
    // through session().
    QPointer<SessionController> _controller;
    ControllerRescuePromptOperations _rescuePrompt;
};
