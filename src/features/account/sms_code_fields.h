#pragma once

#include "features/account/sms_code_sequence.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class AppButton;
class CaptchaService;
class FormFieldBox;
class PlaceholderFit;
class QLineEdit;
class SignInOperations;
class WrappedLabel;

// The phone and SMS code fields with the send button between them, as every page that signs
// in or proves a number by SMS shows them: "+86" before the number, the code field with
// "Get Code" (or the seconds left) beside it, the checks of both fields and the one SMS
// sequence behind the button. Controls are named after the page:
// input_<page>_phone, input_<page>_sms_code, btn_<page>_get_code.
class SmsCodeFields : public QWidget
{
    Q_OBJECT
public:
    // `captcha` opens the server's captcha step where the platform has one.
    SmsCodeFields(SignInOperations* operations, CaptchaService& captcha, const QString& purpose,
                  const QString& pageName, QWidget* page);

    QLineEdit* phoneEdit() const { return _phone; }
    QLineEdit* codeEdit() const { return _code; }
    AppButton* sendButton() const { return _send; }
    FormFieldBox* codeBox() const { return _codeBox; }
    SmsCodeSequence* sequence() const { return _sequence; }

    // The note beside the phone label (the sign-in page's "created automatically").
    void setPhoneNoteVisible(bool visible);
    // Whether the focus moves to the code field once a code was sent.
    void setFocusCodeAfterSend(bool focus) { _focusCodeAfterSend = focus; }

    // Each shows its message under the field; true when it passed.
    bool validatePhone();
    bool validateCode();

    QCoro::Task<SmsCodeSequence::Outcome> sendCode();
    void retranslate();
    void refresh();

signals:
    // Enter in the code field.
    void submitRequested();

private:
    QPointer<SignInOperations> _operations;
    QLineEdit* _phone;
    QLineEdit* _code;
    FormFieldBox* _phoneBox;
    FormFieldBox* _codeBox;
    WrappedLabel* _phoneNote;
    // The number's hint drawn smaller, or on two lines, where one line would cut it off.
    PlaceholderFit* _phoneHintFit;
    AppButton* _send;
    SmsCodeSequence* _sequence;
    bool _focusCodeAfterSend = true;
};
