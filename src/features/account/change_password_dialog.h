#pragma once

#include "widgets/dialog_card.h"

#include <QCoro/QCoroTask>
#include <optional>

class AccountDialogOperations;
class AppButton;
class ButtonBusySpinner;
class CaptchaService;
class ChoiceChip;
class FormFieldBox;
class InlineMessage;
class QLabel;
class QLineEdit;
class SecretLineEdit;
class SmsCodeSequence;

// Changes the cloud login password, proven with an SMS code to the account's phone or with
// the current password. The vault master password, its keys and the local records are not
// touched; the user stays signed in.
class ChangePasswordDialog : public DialogCard
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 420;
    static constexpr int minPasswordLength = 6;

    enum class Method { sms, oldPassword };

    // `captcha` opens the server's captcha step before an SMS where the platform has one.
    ChangePasswordDialog(AccountDialogOperations* operations, CaptchaService& captcha, QWidget* parent = nullptr);

    // True after a successful change, false from Cancel, none from Escape.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, AccountDialogOperations* operations,
                                                 CaptchaService& captcha);

    // Shorter than 11 characters as it is; else the first 3, "****" and the last 4.
    static QString maskPhone(const QString& phone);

    Method method() const { return _method; }
    void setMethod(Method method);
    bool isSubmitting() const { return _submitting; }
    std::optional<QString> errorText() const { return _errorText; }
    // The larger of the dialog's own countdown and the session's cooldown for the phone.
    int smsCooldown() const;

    QCoro::Task<void> sendSmsCode();
    QCoro::Task<void> submitChangePassword();

private:
    void retranslate();
    void refresh();
    // Runs every field check; true when all pass.
    bool validate();

    AccountDialogOperations* _operations;
    QString _phone;
    Method _method;
    bool _submitting = false;
    std::optional<QString> _errorText;
    SmsCodeSequence* _sms = nullptr;

    InlineMessage* _error = nullptr;
    QWidget* _methodRow = nullptr;
    ChoiceChip* _smsTab = nullptr;
    ChoiceChip* _oldTab = nullptr;
    QWidget* _smsBlock = nullptr;
    QLabel* _phoneLine = nullptr;
    QLineEdit* _code = nullptr;
    FormFieldBox* _codeBox = nullptr;
    AppButton* _sendButton = nullptr;
    ButtonBusySpinner* _sendSpinner = nullptr;
    SecretLineEdit* _current = nullptr;
    FormFieldBox* _currentBox = nullptr;
    SecretLineEdit* _new = nullptr;
    FormFieldBox* _newBox = nullptr;
    SecretLineEdit* _confirm = nullptr;
    FormFieldBox* _confirmBox = nullptr;
    AppButton* _cancelButton = nullptr;
    AppButton* _submitButton = nullptr;
    ButtonBusySpinner* _submitSpinner = nullptr;
};
