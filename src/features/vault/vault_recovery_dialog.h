#pragma once

#include "widgets/dialog_card.h"

#include <QCoro/QCoroTask>
#include <optional>

class AppButton;
class InlineMessage;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;
class SecretLineEdit;
class SessionController;
class VaultUnlockOperations;

// The one dialog that opens an end-to-end encrypted vault: with the master password, with
// the device-bound key, or, when the password is lost, by setting a new master password
// with the 24-character recovery key. It keeps only form state; the session does the work.
class VaultRecoveryDialog : public DialogCard
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 420;
    static constexpr int minNewPasswordLength = 8;

    VaultRecoveryDialog(VaultUnlockOperations* operations, bool initialRecoveryMode, QWidget* parent = nullptr);
    ~VaultRecoveryDialog() override;

    // True after an unlock or reset, false after Cancel or the close button, none when
    // dismissed from outside.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, VaultUnlockOperations* operations,
                                                 bool initialRecoveryMode = false);
    // The same over the session controller's unlock and recovery operations.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, SessionController& session,
                                                 bool initialRecoveryMode = false);

    bool isRecoveryMode() const { return _isRecoveryMode; }
    bool isSubmitting() const { return _isSubmitting; }
    std::optional<QString> errorText() const { return _errorText; }

    void setRecoveryMode(bool recovery);
    QCoro::Task<void> submitPasswordUnlock();
    QCoro::Task<void> submitBiometricUnlock();
    QCoro::Task<void> submitRecoveryReset();

    // The text a failure shows: the message of the product's own failures (AppException),
    // else the failure's text with every "Exception:" removed and trimmed.
    static QString failureMessage(std::exception_ptr failure);

private:
    void build();
    void retranslate();
    void refresh();
    void setError(std::optional<QString> text);
    void closeWith(bool value);

    VaultUnlockOperations* _operations;
    bool _isRecoveryMode;
    bool _isSubmitting = false;
    std::optional<QString> _errorText;

    QWidget* _unlockForm = nullptr;
    QLabel* _passwordLabel = nullptr;
    SecretLineEdit* _passwordField = nullptr;
    QToolButton* _biometricButton = nullptr;
    AppButton* _forgotLink = nullptr;
    QWidget* _recoveryForm = nullptr;
    QLabel* _recoveryKeyLabel = nullptr;
    QLineEdit* _recoveryKeyField = nullptr;
    QLabel* _newPasswordLabel = nullptr;
    SecretLineEdit* _newPasswordField = nullptr;
    AppButton* _backLink = nullptr;
    InlineMessage* _error = nullptr;
    AppButton* _cancelButton = nullptr;
    AppButton* _primaryButton = nullptr;
};
