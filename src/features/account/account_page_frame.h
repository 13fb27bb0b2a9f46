#pragma once

#include "widgets/app_icons.h"

#include <QMargins>
#include <QString>
#include <QWidget>
#include <optional>

class AppButton;
class InlineMessage;
class NewPasswordFields;
class QLabel;
class QVBoxLayout;
class SmsCodeFields;

// The frame of the account pages (sign-in, registration, password reset): a bar with a back
// arrow, then a centred column with the page's badge, title and muted subtitle, the page's own
// form and a centred "question? link" row, scrolling when the window is low. A tap outside the
// fields takes the keyboard focus away; Escape goes back as the arrow does.
// The registration and reset pages share the number, code and new-password form as well.
class AccountPageFrame : public QWidget
{
    Q_OBJECT
public:
    struct Names
    {
        QString page;
        QString appBar;
        QString back;
        QString logo;
        QString title;
        QString subtitle;
    };

    // The number and code fields of the phone-and-password form; null on a page without it.
    SmsCodeFields* smsFields() const { return _smsFields; }

protected:
    explicit AccountPageFrame(const Names& names, QWidget* parent = nullptr);

    QWidget* appBar() const { return _appBar; }
    AppButton* backButton() const { return _back; }
    // The form column below the header; the page adds its form to it.
    QVBoxLayout* column() const { return _layout; }
    // Puts the column into the page's scroll body; once, after it is filled.
    void placeColumn(const QMargins& margins, bool fillsWidth);

    // The page's failure banner, added to the column; the form's state shows in it.
    InlineMessage* addErrorBanner(const QString& name);
    // The centred row of a prompt and its link, added to the column.
    AppButton* addLinkRow(const QString& promptName, const QString& linkName);
    void setLinkRow(const QString& prompt, const QString& link);
    // The badge, title and subtitle, in the page's language.
    void setHeader(AppIcon icon, int badgeSize, double titleSize, const QString& title, const QString& subtitle);

    // The number, code and new-password form with its submit button and then the link row,
    // added to the column in Tab order after the back arrow; Enter in the code goes on to the
    // password. Gives the row's link.
    AppButton* addPhonePasswordForm(SmsCodeFields* smsFields, NewPasswordFields* newPassword, AppButton* submit,
                                    const QString& linkName);
    // Checks that form, focusing its first faulty field; true when all is well.
    bool validatePhonePasswordForm();
    NewPasswordFields* newPasswordFields() const { return _newPassword; }
    AppButton* formSubmitButton() const { return _formSubmit; }
    // The form's state: the failure text in the error banner (none or empty hides it), the
    // submit button disabled while busy and labelled `submitLabel`, the code fields refreshed.
    void showFormState(const std::optional<QString>& error, bool busy, const QString& submitLabel);

    static AppButton* linkButton(const QString& name);
    static AppButton* submitButton(const QString& name);

    // Whether the back arrow and Escape lead anywhere, and going there.
    virtual bool canGoBack() const { return true; }
    virtual void goBack() = 0;

    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* _appBar;
    AppButton* _back;
    QWidget* _column;
    QVBoxLayout* _layout;
    QLabel* _logo;
    QLabel* _title;
    QLabel* _subtitle;
    QLabel* _prompt = nullptr;
    AppButton* _link = nullptr;
    SmsCodeFields* _smsFields = nullptr;
    NewPasswordFields* _newPassword = nullptr;
    AppButton* _formSubmit = nullptr;
    InlineMessage* _errorBanner = nullptr;
};
