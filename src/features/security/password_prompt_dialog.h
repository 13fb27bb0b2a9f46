#pragma once

#include "core/services/app_lock/pam_local_auth.h"
#include "widgets/dialog_card.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <memory>
#include <optional>

class AppButton;
class InlineMessage;
class OverlayHost;
class QLabel;
class SecretLineEdit;
class SecurityService;

// The in-window prompt that verifies the user with the password of their account on this
// computer (the stand-in for the system's own verification dialog). It opens as a prompt
// layer, so it sits above the app lock, also one that engages after it opened; Escape or
// Cancel answers "not verified".
// Each attempt runs on PAM's worker thread while the prompt shows "Verifying..."; the field
// is emptied after every attempt, and PAM's own messages are shown under it.
class PasswordPromptDialog : public DialogCard
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 440;

    PasswordPromptDialog(QString reason, std::shared_ptr<PamAuthenticator> pam, QWidget* parent = nullptr);

    // Opens the prompt in `host` and answers whether the user was verified. A cancel
    // through the backend (the window went away) closes it unverified.
    static QCoro::Task<bool> ask(OverlayHost* host, QString reason, std::shared_ptr<PamLocalAuth> backend);
    // The prompt of the PAM backend, opened in `host`.
    static PamLocalAuth::PasswordPrompt presenter(OverlayHost* host);
    // Gives the security service's PAM backend, when it has one, its prompt in `host`.
    static void installFor(OverlayHost* host, SecurityService& security);

    bool isVerifying() const { return _verifying; }
    void retranslate();

private:
    QCoro::Task<void> verify();
    void setVerifying(bool verifying);

    QString _reason;
    std::shared_ptr<PamAuthenticator> _pam;
    bool _verifying = false;
    // The last attempt's failure, shown in the current language.
    enum class Failure { none, wrong, unanswerable, unavailable };
    Failure _failure = Failure::none;
    QString _unavailableReason;
    QStringList _pamMessages;
    QLabel* _account;
    SecretLineEdit* _field;
    InlineMessage* _info;
    InlineMessage* _errorBox;
    AppButton* _cancel;
    AppButton* _verify;
};
