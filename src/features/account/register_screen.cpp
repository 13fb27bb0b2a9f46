#include "features/account/register_screen.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "features/account/new_password_fields.h"
#include "features/account/sign_in_operations.h"
#include "features/account/sms_code_fields.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/centered_scroll_body.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// "Registration Successful": only its button closes it.
class RegisterSuccessDialog : public DialogCard
{
public:
    explicit RegisterSuccessDialog(QString phone) : _phone(std::move(phone)), _message(new ParagraphLabel(1.45))
    {
        setObjectName(QStringLiteral("register_success_dialog"));
        setMaximumWidth(380);
        setHeaderIcon(AppIcon::CheckCircle);
        _message->setObjectName(QStringLiteral("register_success_message"));
        body()->addWidget(_message);
        _go = new AppButton(AppButton::Variant::Primary);
        _go->setObjectName(QStringLiteral("btn_register_go_to_login"));
        _go->setMinimumHeight(44);
        setButtonsFill(true);
        addButton(_go);
        connect(_go, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, true); });
        RetranslateHook::install(this, [this] {
            const AppLocalizations texts = AppLocalizations::of(this);
            setTitle(texts.registerSuccess());
            _message->setFont(AppFonts::ui(14));
            _message->setParagraph(texts.registerSuccessMsg(_phone));
            _go->setFont(AppFonts::ui(15, QFont::Bold));
            _go->setLabel(texts.goToLogin());
        });
    }

private:
    QString _phone;
    ParagraphLabel* _message;
    AppButton* _go = nullptr;
};

AppButton* linkButton(const QString& name)
{
    auto* button = new AppButton(AppButton::Variant::Link);
    button->setObjectName(name);
    button->setPadding(2, 4);
    return button;
}
} // namespace

RegisterScreen::RegisterScreen(SignInOperations* operations, QWidget* parent) : QWidget(parent), _operations(operations)
{
    setObjectName(QStringLiteral("register_screen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 0);
    _back = new AppButton(AppButton::Variant::Text);
    _back->setObjectName(QStringLiteral("register_back_button"));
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
    _title->setObjectName(QStringLiteral("register_title"));
    _title->setAlignment(Qt::AlignCenter);
    _slogan = new QLabel;
    _slogan->setObjectName(QStringLiteral("register_slogan"));
    _slogan->setAlignment(Qt::AlignCenter);
    _slogan->setWordWrap(true);
    TextColorBinding::bind(_slogan, AppColorRole::MutedText);
    layout->addWidget(_logo);
    layout->addWidget(_title);
    layout->addWidget(_slogan);

    _errorBanner = new InlineMessage(InlineMessage::Kind::Error);
    _errorBanner->setObjectName(QStringLiteral("register_error_banner"));
    _errorBanner->hide();
    layout->addWidget(_errorBanner);

    _smsFields = new SmsCodeFields(_operations, QStringLiteral("register"), QStringLiteral("register"), this);
    layout->addWidget(_smsFields);
    _smsFields->sequence()->setUnusableCaptchaText([](const std::optional<CaptchaConfig>& config) {
        const bool zh = AppLocaleState::isZh();
        if (!config)
            return SmsCodeSequence::missingCaptchaConfigText(zh);
        if (config->version == QStringLiteral("v1"))
            return AppLocalizations::inSessionLanguage(zh).captchaNotUpgraded();
        return SmsCodeSequence::misconfiguredCaptchaText(zh);
    });
    _newPassword = new NewPasswordFields(QStringLiteral("input_register_password"),
                                         QStringLiteral("input_register_confirm_password"));
    layout->addWidget(_newPassword);
    _submit = new AppButton(AppButton::Variant::Primary);
    _submit->setObjectName(QStringLiteral("btn_register_submit"));
    _submit->setMinimumHeight(52);
    _submit->setCornerRadius(14);
    layout->addWidget(_submit);

    auto* signInRow = new QHBoxLayout;
    signInRow->setSpacing(2);
    signInRow->addStretch();
    _haveAccount = new QLabel;
    _signIn = linkButton(QStringLiteral("btn_register_sign_in_link"));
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
    connect(_newPassword, &NewPasswordFields::submitted, this, [this] { _submitPhoneRegister(); });
    connect(_submit, &QPushButton::clicked, this, [this] { _submitPhoneRegister(); });
    if (_operations)
        connect(_operations, &SignInOperations::changed, this, &RegisterScreen::refresh);

    setTabOrder(_back, _smsFields->phoneEdit());
    setTabOrder(_smsFields->phoneEdit(), _smsFields->codeEdit());
    setTabOrder(_smsFields->codeEdit(), _smsFields->sendButton());
    setTabOrder(_smsFields->sendButton(), _newPassword->passwordEdit());
    setTabOrder(_newPassword->passwordEdit(), _newPassword->confirmEdit());
    setTabOrder(_newPassword->confirmEdit(), _submit);
    setTabOrder(_submit, _signIn);
    RetranslateHook::install(this);
}

void RegisterScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _back->setToolTip(texts.returnToLogin());
    _back->setAccessibleName(texts.returnToLogin());
    _logo->setPixmap(AppIcons::badge(AppIcon::Person, AppColors::accent(), 64, 32));
    _title->setFont(AppFonts::ui(22, QFont::Bold));
    _title->setText(texts.phoneRegisterTitle());
    _slogan->setFont(AppFonts::ui(13.5));
    _slogan->setText(texts.joinQuendrelSlogan());
    _newPassword->setTexts(texts.setPassword(), texts.confirmPasswordLabel(), texts.passwordMinLength6());
    _submit->setFont(AppFonts::ui(16, QFont::Bold));
    _haveAccount->setFont(AppFonts::ui(13.5));
    _haveAccount->setText(texts.alreadyHaveAccount().trimmed());
    _signIn->setFont(AppFonts::ui(13.5, QFont::Bold));
    _signIn->setLabel(texts.signInNow().trimmed());
    _smsFields->retranslate();
    refresh();
}

void RegisterScreen::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool busy = _operations && _operations->isBusy();
    const std::optional<QString> error = _operations ? _operations->errorMessage() : std::nullopt;
    _errorBanner->showText(error && !error->isEmpty() ? error : std::nullopt);
    _submit->setEnabled(!busy);
    _submit->setLabel(busy ? texts.registering() : texts.registerNow());
    _smsFields->refresh();
}

bool RegisterScreen::validate()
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

QCoro::Task<void> RegisterScreen::_submitPhoneRegister()
{
    if (!_operations || _operations->isBusy() || !validate())
        co_return;
    QPointer<RegisterScreen> self(this);
    const QString phone = _smsFields->phoneEdit()->text().trimmed();
    try {
        auto task =
            _operations->registerByPhone(phone, _smsFields->codeEdit()->text().trimmed(), _newPassword->password());
        co_await std::move(task);
    } catch (...) {
        // The banner shows the session's failure text.
        co_return;
    }
    if (!self)
        co_return;
    auto dialog = _showPhoneRegisterSuccessDialog(phone);
    co_await std::move(dialog);
}

QCoro::Task<void> RegisterScreen::_showPhoneRegisterSuccessDialog(QString phone)
{
    QPointer<RegisterScreen> self(this);
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("register_success_layer");
    options.barrierDismissible = false;
    options.escapeDismissible = false;
    options.placement = AdaptiveModalSheet::centeredPlacement(380);
    auto task = OverlayHost::show<bool>(this, new RegisterSuccessDialog(phone), std::move(options));
    co_await std::move(task);
    if (self)
        leave(phone);
}

void RegisterScreen::leave(std::optional<QString> phone)
{
    if (phone)
        emit registered(*phone);
    if (AppNavigator* navigator = AppNavigator::of(this); navigator && navigator->top() == this)
        navigator->pop();
}

void RegisterScreen::mousePressEvent(QMouseEvent* event)
{
    if (QWidget* focused = focusWidget(); focused && qobject_cast<QLineEdit*>(focused))
        focused->clearFocus();
    QWidget::mousePressEvent(event);
}

void RegisterScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        leave(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}
