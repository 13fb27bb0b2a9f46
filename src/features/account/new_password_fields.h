#pragma once

#include <QString>
#include <QWidget>

class FormFieldBox;
class QLineEdit;
class SecretLineEdit;

// A new password typed twice, as the registration and reset pages ask for it: at least six
// characters taken as typed (blanks count), and the second the same as the first. Enter in
// the first moves to the second; Enter in the second asks the page to submit.
class NewPasswordFields : public QWidget
{
    Q_OBJECT
public:
    // `passwordName` and `confirmName` name the two fields.
    NewPasswordFields(const QString& passwordName, const QString& confirmName, QWidget* parent = nullptr);

    SecretLineEdit* passwordEdit() const { return _password; }
    SecretLineEdit* confirmEdit() const { return _confirm; }
    QString password() const;

    // The page's captions and its text for a password too short.
    void setTexts(const QString& passwordLabel, const QString& confirmLabel, const QString& tooShort);
    // Shows what is wrong under each field; the first field at fault, or none.
    QLineEdit* validate();

signals:
    void submitted();

private:
    SecretLineEdit* _password;
    FormFieldBox* _passwordBox;
    SecretLineEdit* _confirm;
    FormFieldBox* _confirmBox;
    QString _tooShort;
};
