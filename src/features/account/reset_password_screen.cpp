#include "features/account/reset_password_screen.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "features/account/new_password_fields.h"
#include "features/account/sign_in_operations.h"
#include "features/account/sms_code_fields.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/centered_scroll_body.h"
#include "widgets/inline_message.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {
AppButton* linkButton(const QString& name)
{
    auto* button = new AppButton(AppButton::Variant::Link);
    button->setObjectName(name);
    button->setPadding(2, 4);
    return button;
}
} // namespace

ResetPasswordScreen::ResetPasswordScreen(SignInOperations* operations, QString initialPhone,
                                         SignInOperations::ConfirmSwitch confirmSwitch, QWidget* parent)
    : QWidget(parent), _operations(operations), _confirmSwitch(std::move(confirmSwitch))
{
    setObjectName(QStringLiteral("reset_password_screen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 0);
    _back = new AppButton(AppButton::Variant::Text);
    _back->setObjectName(QStringLiteral("reset_back_button"));
    _back->setAppIcon(AppIcon::ArrowBack);
    _back->setPadding(8, 6);
    bar->addWidget(_back);
    bar->addStretch();
    root->addLayout(bar);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    _logo = new QLabel;
    _logo->setAlignment(Qt::AlignCenter);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("reset_title"));
    _title->setAlignment(Qt::AlignCenter);
    _subtitle = new QLabel;
    _subtitle->setObjectName(QStringLiteral("reset_subtitle"));
    _subtitle->setAlignment(Qt::AlignCenter);
    _subtitle->setWordWrap(true);
    TextColorBinding::bind(_subtitle, AppColorRole::MutedText);
    layout->addWidget(_logo);
    layout->addWidget(_title);
    layout->addWidget(_subtitle);

    _errorBanner = new InlineMessage(InlineMessage::Kind::Error);
    _errorBanner->setObjectName(QStringLiteral("reset_error_banner"));
    _errorBanner->hide();
    layout->addWidget(_errorBanner);

    _smsFields = new SmsCodeFields(_operations, QStringLiteral("reset_password"), QStringLiteral("reset"), this);
    layout->addWidget(_smsFields);
    _newPassword = new NewPasswordFields(QStringLiteral("input_reset_new_password"),
                                         QStringLiteral("input_reset_confirm_password"));
    layout->addWidget(_newPassword);
    _submit = new AppButton(AppButton::Variant::Primary);
    _submit->setObjectName(QStringLiteral("btn_reset_submit"));
    _submit->setMinimumHeight(52);
    _submit->setCornerRadius(14);
    layout->addWidget(_submit);

    auto* signInRow = new QHBoxLayout;
    signInRow->setSpacing(2);
    signInRow->addStretch();
    _haveAccount = new QLabel;
    _signIn = linkButton(QStringLiteral("btn_reset_sign_in_link"));
    signInRow->addWidget(_haveAccount);
    signInRow->addWidget(_signIn);
    signInRow->addStretch();
    layout->addLayout(signInRow);
    auto* body = new CenteredScrollBody(520, QMargins(20, 8, 20, 24), column);
    // The form is as wide as the window allows: the number's hint has room, and the send
    // button's countdown does not move the fields.
    body->setFillsWidth(true);
    root->addWidget(body, 1);

    connect(_back, &QPushButton::clicked, this, [this] { leave(std::nullopt); });
    connect(_signIn, &QPushButton::clicked, this, [this] { leave(std::nullopt); });
    connect(_smsFields->codeEdit(), &QLineEdit::returnPressed, _newPassword,
            [this] { _newPassword->passwordEdit()->setFocus(); });
    connect(_newPassword, &NewPasswordFields::submitted, this, [this] { _submitResetPassword(); });
    connect(_submit, &QPushButton::clicked, this, [this] { _submitResetPassword(); });
    if (_operations)
        connect(_operations, &SignInOperations::changed, this, &ResetPasswordScreen::refresh);

    const QString first = initialPhone.trimmed();
    if (!first.isEmpty())
        _smsFields->phoneEdit()->setText(first);
    setTabOrder(_back, _smsFields->phoneEdit());
    setTabOrder(_smsFields->phoneEdit(), _smsFields->codeEdit());
    setTabOrder(_smsFields->codeEdit(), _smsFields->sendButton());
    setTabOrder(_smsFields->sendButton(), _newPassword->passwordEdit());
    setTabOrder(_newPassword->passwordEdit(), _newPassword->confirmEdit());
    setTabOrder(_newPassword->confirmEdit(), _submit);
    setTabOrder(_submit, _signIn);
    RetranslateHook::install(this);
}

void ResetPasswordScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _back->setToolTip(texts.returnToLogin());
    _back->setAccessibleName(texts.returnToLogin());
    _logo->setPixmap(AppIcons::badge(AppIcon::Key, AppColors::accent(), 64, 32));
    _title->setFont(AppFonts::ui(22, QFont::Bold));
    _title->setText(texts.resetPasswordTitle());
    _subtitle->setFont(AppFonts::ui(13.5));
    _subtitle->setText(texts.resetPasswordSubtitle());
    _newPassword->setTexts(texts.newPassword(), texts.confirmPassword(), texts.passwordTooShortError());
    _submit->setFont(AppFonts::ui(16, QFont::Bold));
    _haveAccount->setFont(AppFonts::ui(13.5));
    _haveAccount->setText(texts.alreadyHaveAccount().trimmed());
    _signIn->setFont(AppFonts::ui(13.5, QFont::Bold));
    _signIn->setLabel(texts.loginNow());
    _smsFields->retranslate();
    refresh();
}

void ResetPasswordScreen::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool busy = _operations && _operations->isBusy();
    const std::optional<QString> error = _operations ? _operations->errorMessage() : std::nullopt;
    _errorBanner->showText(error && !error->isEmpty() ? error : std::nullopt);
    _submit->setEnabled(!busy);
    _submit->setLabel(busy ? texts.signingIn() : texts.submitResetPassword());
    _smsFields->refresh();
}

bool ResetPasswordScreen::validate()
{
    const bool phoneOk = _smsFields->validatePhone();
    const bool codeOk = _smsFields->validateCode();
    QLineEdit* passwordFault = _newPassword->validate();
    if (!phoneOk)
        _smsFields->phoneEdit()->setFocus();
    else if (!codeOk)
        _smsFields->codeEdit()->setFocus();
    else if (passwordFault)
        passwordFault->setFocus();
    return phoneOk && codeOk && !passwordFault;
}

QCoro::Task<void> ResetPasswordScreen::_submitResetPassword()
{
    if (!_operations || _operations->isBusy() || !validate())
        co_return;
    QPointer<ResetPasswordScreen> self(this);
    const QString phone = _smsFields->phoneEdit()->text().trimmed();
    try {
        // The new password goes as typed.
        auto task = _operations->resetPassword(phone, _smsFields->codeEdit()->text().trimmed(),
                                               _newPassword->password(), _confirmSwitch);
        co_await std::move(task);
    } catch (...) {
        // The banner shows the session's failure text.
        co_return;
    }
    // A cancelled switch-account question signs nobody in: the page stays.
    if (!self || !_operations || !_operations->isSignedIn())
        co_return;
    AppToast::showSuccess(this, AppLocalizations::of(this).passwordResetSuccess());
    leave(phone);
}

void ResetPasswordScreen::leave(std::optional<QString> phone)
{
    QPointer<ResetPasswordScreen> self(this);
    if (AppNavigator* navigator = AppNavigator::of(this); navigator && navigator->top() == this)
        navigator->pop();
    // The sign-in page below closes too when it was pushed over another page.
    if (phone && self)
        emit resetDone(*phone);
}

void ResetPasswordScreen::mousePressEvent(QMouseEvent* event)
{
    if (QWidget* focused = focusWidget(); focused && qobject_cast<QLineEdit*>(focused))
        focused->clearFocus();
    QWidget::mousePressEvent(event);
}

void ResetPasswordScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        leave(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}
