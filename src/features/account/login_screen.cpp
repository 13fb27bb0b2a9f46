/*
 * Shows the sign-in page with a password form and an SMS form in one stack, and sends what is
 * entered to the sign-in operations. build creates the widgets once, retranslate sets their texts,
 * and refresh derives everything that depends on state from the mode, the navigator and the
 * operations. Submits run as coroutines that may outlive the page, so they hold a guarded pointer
 * and check it after each wait. After a successful sign-in the page removes itself if it was
 * pushed; as the first page it stays for the root view to replace. Registration and password reset
 * open as further pages that share the same operations object.
 */
#include "features/account/login_screen.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/utils/platform_utils.h"
#include "features/account/controller_sign_in_operations.h"
#include "features/account/register_screen.h"
#include "features/account/reset_password_screen.h"
#include "features/account/sign_in_operations.h"
#include "features/account/sms_code_fields.h"
#include "features/account/switch_account_prompt_dialog.h"
#include "features/backup/rescue_backup_prompt_dialog.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/choice_chip.h"
#include "widgets/form_field_box.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"
#include "widgets/text_color_binding.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

LoginScreen::LoginScreen(SignInOperations* operations, CaptchaService& captcha, QWidget* parent)
    : AccountPageFrame({.page = QStringLiteral("login_screen"),
                        .appBar = QStringLiteral("login_app_bar"),
                        .back = QStringLiteral("login_back_button"),
                        .logo = QStringLiteral("login_logo"),
                        .title = QStringLiteral("login_product_name"),
                        .subtitle = QStringLiteral("login_slogan")},
                       parent),
      _operations(operations), _captcha(captcha)
{
    // Adopts only operations without an owner, such as those forSession creates. Operations that
    // already have a parent stay with it, so a shared object is not deleted along with this page.
    if (operations && !operations->parent())
        operations->setParent(this);
    // The widgets must exist before the signal is connected and the fields are filled: refresh and
    // the lines below use them without null checks.
    build();
    if (_operations) {
        connect(_operations, &SignInOperations::changed, this, &LoginScreen::refresh);
        // The last identifier goes into both forms whatever its kind, so an account name can also
        // turn up in the phone field.
        const QString remembered = _operations->lastIdentifier();
        _account->setText(remembered);
        _smsFields->phoneEdit()->setText(remembered);
    }
    RetranslateHook::install(this);
}

LoginScreen::~LoginScreen()
{
    // A switch-account question still open belongs to this page: it closes with no answer,
    // which cancels that sign-in.
    // A host that is itself being torn down (its members already gone) closes its layers on
    // its own, with no answer; qobject_cast finds only a host that is still whole.
    if (auto* host = qobject_cast<OverlayHost*>(_promptHost.data())) {
        for (OverlayLayer* layer : host->layers()) {
            // Only the switch-account question is matched, by its object name. Other layers on the
            // host may belong to someone else and stay open. Renaming that dialog's object would
            // leave the question standing after the page has gone.
            if (layer->content() && layer->content()->objectName() == QStringLiteral("switch_account_prompt_dialog"))
                layer->finish();
        }
    }
}

LoginScreen* LoginScreen::forSession(SessionController& controller, CaptchaService& captcha)
{
    // The operations are created without a parent on purpose: the constructor then makes the page
    // their owner.
    return new LoginScreen(new ControllerSignInOperations(controller), captcha);
}

void LoginScreen::build()
{
    // Hidden until refresh finds that there is a page to go back to.
    appBar()->hide();
    QVBoxLayout* layout = column();
    layout->addSpacing(6);

    // Mode switcher.
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(10);
    _passwordTab = new ChoiceChip;
    _passwordTab->setObjectName(QStringLiteral("tab_password_login"));
    _smsTab = new ChoiceChip;
    _smsTab->setObjectName(QStringLiteral("tab_sms_login"));
    // One choice: one Tab stop, the arrows switch the way.
    auto* ways = new QButtonGroup(this);
    for (ChoiceChip* tab : {_passwordTab, _smsTab}) {
        ways->addButton(tab);
        tab->setCheckable(true);
        tab->setFocusPolicy(Qt::StrongFocus);
        tab->setMinimumHeight(40);
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tabs->addWidget(tab, 1);
    }
    layout->addLayout(tabs);
    // Connected to clicked, not toggled: setChecked in refresh does not emit clicked, so updating
    // the chips cannot call setMode again.
    connect(_passwordTab, &QAbstractButton::clicked, this, [this] { setMode(LoginMode::password); });
    connect(_smsTab, &QAbstractButton::clicked, this, [this] { setMode(LoginMode::sms); });

    _errorBanner = addErrorBanner(QStringLiteral("login_error_banner"));
    _errorBanner->textLabel()->setObjectName(QStringLiteral("login_error_text"));

    // Password form.
    _passwordForm = new QWidget;
    _passwordForm->setObjectName(QStringLiteral("password_form"));
    auto* passwordColumn = new QVBoxLayout(_passwordForm);
    passwordColumn->setContentsMargins(0, 0, 0, 0);
    passwordColumn->setSpacing(12);
    _account = new QLineEdit;
    _account->setObjectName(QStringLiteral("input_login_account"));
    _account->setClearButtonEnabled(true);
    _account->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _account->setMinimumHeight(30);
    _accountBox = new FormFieldBox(_account);
    _accountBox->setObjectName(QStringLiteral("login_account_box"));
    _accountBox->setPrefixIcon(AppIcon::Person);
    _password = new SecretLineEdit;
    _password->setObjectName(QStringLiteral("input_login_password"));
    _password->setMinimumHeight(30);
    _passwordBox = new FormFieldBox(_password);
    _passwordBox->setObjectName(QStringLiteral("login_password_box"));
    _passwordBox->setPrefixIcon(AppIcon::Lock);
    _forgot = linkButton(QStringLiteral("btn_forgot_password"));
    _passwordSubmit = submitButton(QStringLiteral("btn_login_submit"));
    _smsLink = linkButton(QStringLiteral("btn_sms_login_link"));
    passwordColumn->addWidget(_accountBox);
    passwordColumn->addWidget(_passwordBox);
    passwordColumn->addWidget(_forgot, 0, Qt::AlignRight);
    passwordColumn->addWidget(_passwordSubmit);
    passwordColumn->addWidget(_smsLink, 0, Qt::AlignHCenter);
    // An edit withdraws only that field's own error; the other field keeps its mark until it is
    // edited or the form is validated again.
    connect(_account, &QLineEdit::textChanged, this, [this] { _accountBox->setError(std::nullopt); });
    connect(_password, &QLineEdit::textChanged, this, [this] { _passwordBox->setError(std::nullopt); });
    // Return in the account field moves on instead of submitting; the password field is where
    // Return signs in.
    connect(_account, &QLineEdit::returnPressed, _password, [this] { _password->setFocus(); });
    connect(_password, &QLineEdit::returnPressed, this, [this] { _submitPasswordLogin(); });
    connect(_passwordSubmit, &QPushButton::clicked, this, [this] { _submitPasswordLogin(); });
    connect(_forgot, &QPushButton::clicked, this, [this] { _openResetPasswordScreen(); });
    // Carries an account already typed over to the phone field. An empty account leaves the phone
    // field as it was, so a number entered there earlier is not lost.
    connect(_smsLink, &QPushButton::clicked, this, [this] {
        const QString account = _account->text().trimmed();
        setMode(LoginMode::sms);
        if (!account.isEmpty())
            _smsFields->phoneEdit()->setText(account);
    });

    // SMS form.
    _smsForm = new QWidget;
    _smsForm->setObjectName(QStringLiteral("sms_form"));
    auto* smsColumn = new QVBoxLayout(_smsForm);
    smsColumn->setContentsMargins(0, 0, 0, 0);
    smsColumn->setSpacing(12);
    _smsFields = new SmsCodeFields(_operations, _captcha, QStringLiteral("login"), QStringLiteral("login"), this);
    _smsFields->setPhoneNoteVisible(true);
    _smsFields->setFocusCodeAfterSend(false);
    // Picks the message for a captcha that cannot be used: no configuration at all, one whose
    // version is "v1", or one that is otherwise unfit. The language is read when the message is
    // needed, so a switch made after the page was built is respected.
    _smsFields->sequence()->setUnusableCaptchaText([](const std::optional<CaptchaConfig>& config) {
        const bool zh = AppLocaleState::isZh();
        if (!config)
            return SmsCodeSequence::missingCaptchaConfigText(zh);
        if (config->version == QStringLiteral("v1"))
            return AppLocalizations::inSessionLanguage(zh).captchaConfigOutdated();
        return SmsCodeSequence::misconfiguredCaptchaText(zh);
    });
    _smsSubmit = submitButton(QStringLiteral("btn_sms_login_submit"));
    _smsNotice = new QLabel;
    _smsNotice->setObjectName(QStringLiteral("login_sms_notice"));
    _smsNotice->setAlignment(Qt::AlignCenter);
    _smsNotice->setWordWrap(true);
    TextColorBinding::bind(_smsNotice, AppColorRole::MutedText);
    smsColumn->addWidget(_smsFields);
    smsColumn->addWidget(_smsSubmit);
    smsColumn->addWidget(_smsNotice);
    connect(_smsFields, &SmsCodeFields::submitRequested, this, [this] { _submitSmsLogin(); });
    // Sending a code counts as trying something on this page. Without this, a failed send would
    // stay hidden, because refresh shows errors only after a try.
    connect(_smsFields->sequence(), &SmsCodeSequence::changed, this, [this] {
        if (_smsFields->sequence()->isSending())
            _tried = true;
    });
    connect(_smsSubmit, &QPushButton::clicked, this, [this] { _submitSmsLogin(); });

    _forms = new QStackedWidget;
    _forms->addWidget(_passwordForm);
    _forms->addWidget(_smsForm);
    layout->addWidget(_forms);

    // Links.
    _register = addLinkRow(QStringLiteral("login_no_account"), QStringLiteral("btn_register_link"));
    _offline = linkButton(QStringLiteral("btn_continue_offline"));
    layout->addWidget(_offline, 0, Qt::AlignHCenter);
    connect(_register, &QPushButton::clicked, this, [this] { _openRegisterScreen(); });
    connect(_offline, &QPushButton::clicked, this, &LoginScreen::continueOffline);

    placeColumn(QMargins(20, 16, 20, 24), false);

    // Each call places the second widget directly after the first, so the calls must run from the
    // top of the page down. Both forms are in one chain; Tab passes over the fields of the form
    // that is not visible. tabEnd is used so that the chain goes on behind the whole password
    // field, not from its middle.
    setTabOrder(_passwordTab, _smsTab);
    setTabOrder(_smsTab, _account);
    setTabOrder(_account, _password);
    setTabOrder(_password->tabEnd(), _forgot);
    setTabOrder(_forgot, _passwordSubmit);
    setTabOrder(_passwordSubmit, _smsLink);
    setTabOrder(_smsLink, _smsFields->phoneEdit());
    setTabOrder(_smsFields->phoneEdit(), _smsFields->codeEdit());
    setTabOrder(_smsFields->codeEdit(), _smsFields->sendButton());
    setTabOrder(_smsFields->sendButton(), _smsSubmit);
    setTabOrder(_smsSubmit, _register);
    setTabOrder(_register, _offline);
}

// Sets the texts and fonts that depend on language alone. Labels that also depend on state, such
// as the submit and offline buttons, are left to the refresh at the end, so that call has to stay.
void LoginScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    backButton()->setAccessibleName(texts.back());
    setHeader(AppIcon::Lock, 72, 24,
              PlatformUtils::isDesktop() ? QStringLiteral("Quendrel") : QStringLiteral("Quendrel TOTP"),
              texts.appSlogan());
    _passwordTab->setText(texts.passwordLogin());
    _smsTab->setText(texts.smsLogin());
    _accountBox->setLabel(texts.account());
    _account->setPlaceholderText(texts.accountHint());
    _passwordBox->setLabel(texts.password());
    _password->setPlaceholderText(texts.passwordHint());
    _forgot->setLabel(texts.forgotPassword());
    _smsLink->setLabel(texts.forgotOrNoPasswordHint());
    _smsNotice->setText(texts.unregisteredPhoneNotice());
    setLinkRow(texts.noAccountYet().trimmed(), texts.registerNow());
    for (QLineEdit* field : {static_cast<QLineEdit*>(_account), static_cast<QLineEdit*>(_password)})
        field->setFont(AppFonts::ui(15));
    for (AppButton* submit : {_passwordSubmit, _smsSubmit})
        submit->setFont(AppFonts::ui(16, QFont::Bold));
    for (AppButton* link : {_forgot, _smsLink, _offline})
        link->setFont(AppFonts::ui(13.5));
    _smsNotice->setFont(AppFonts::ui(12));
    _smsFields->retranslate();
    refresh();
}

// Brings the page in line with the current state. It can be run at any time and as often as
// wanted: it reads the mode, the navigator and the operations anew and leaves typed account and
// password text alone.
void LoginScreen::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool busy = _operations && _operations->isBusy();
    // Asked each time rather than once, since the page gets its place in the navigator after it is
    // built.
    appBar()->setVisible(canPop());
    _passwordTab->setChecked(_mode == LoginMode::password);
    _smsTab->setChecked(_mode == LoginMode::sms);
    // focusFirstField goes by the form shown here, so a new mode takes effect for the focus only
    // after this line.
    _forms->setCurrentWidget(_mode == LoginMode::password ? _passwordForm : _smsForm);
    // The session keeps the last failure of whatever ran (a deletion whose answer was lost, for
    // one); the page opens clean and shows only what failed once something was tried on it.
    const std::optional<QString> error = _operations && _tried ? _operations->errorMessage() : std::nullopt;
    // An empty message is treated as none, so the banner is not asked to show a blank text.
    _errorBanner->showText(error && !error->isEmpty() ? error : std::nullopt);
    // Both buttons are locked together because both forms use the same session: a password sign-in
    // under way also bars an SMS sign-in.
    _passwordSubmit->setEnabled(!busy);
    _smsSubmit->setEnabled(!busy);
    _passwordSubmit->setLabel(busy ? texts.signingIn() : texts.loginButton());
    _smsSubmit->setLabel(busy ? texts.signingIn() : texts.verifyAndSignIn());
    // With one or more records on the device the link offers a return to the vault; with 0 it
    // offers to go on offline. The count is read again on each refresh, so the wording follows the
    // session's changes.
    const bool hasRecords = _operations && _operations->localRecordCount() > 0;
    const QString offline = hasRecords ? texts.returnToOfflineVault() : texts.continueOfflineMode();
    _offline->setLabel(offline);
    _offline->setAccessibleName(offline);
    _smsFields->refresh();
}

void LoginScreen::setMode(LoginMode mode)
{
    // Set before refresh, which reads it to choose the chip and the form. Both forms stay alive in
    // the stack, so switching back finds the earlier entries.
    _mode = mode;
    refresh();
}

bool LoginScreen::canPop() const
{
    // True only for a page lying above another one in a navigator. As the root, or at index 0,
    // there is nothing beneath to return to; at index 1 or higher there is. The const_cast only
    // serves to look the page up.
    AppNavigator* navigator = AppNavigator::of(this);
    return navigator && navigator->root() != this && navigator->indexOf(const_cast<LoginScreen*>(this)) > 0;
}

bool LoginScreen::canGoBack() const
{
    return canPop();
}

void LoginScreen::goBack()
{
    popSelf();
}

void LoginScreen::popSelf()
{
    // pop takes off whichever page is on top, so being on top is checked first. Otherwise a
    // sign-in finishing late, with the register page open above, would close that page instead of
    // this one.
    if (AppNavigator* navigator = AppNavigator::of(this); navigator && navigator->top() == this && canPop())
        navigator->pop();
}

void LoginScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The page may have been put into a navigator or missed changes since the last refresh, so
    // each showing starts from the current state.
    refresh();
    // The first field holds the keys at once, so typing or Return works without a Tab first;
    // a dialog above the page keeps them.
    if (QWidget* focused = QApplication::focusWidget();
        (!focused || !isAncestorOf(focused)) && !(focused && OverlayLayer::of(focused)))
        focusFirstField();
    // The flag is set before the check is even queued: a page hidden and shown again asks once in
    // its lifetime.
    if (!_rescueChecked) {
        _rescueChecked = true;
        // After the first frame.
        QTimer::singleShot(0, this, [this] { _checkRescueBackupPrompt(); });
    }
}

void LoginScreen::focusInEvent(QFocusEvent* event)
{
    AccountPageFrame::focusInEvent(event);
    // The page itself was given the focus (the navigator does for a page it pushes).
    if (QApplication::focusWidget() == this)
        focusFirstField();
}

void LoginScreen::focusFirstField()
{
    QWidget* first = _forms->currentWidget() == _smsForm ? static_cast<QWidget*>(_smsFields->phoneEdit()) : _account;
    first->setFocus(Qt::OtherFocusReason);
}

// Checks both fields before returning, so both errors show at once, and puts the focus on the
// first one that failed. An account of blanks only is refused, since it is trimmed for the test; a
// password of blanks passes, since it goes out as typed.
bool LoginScreen::validatePasswordForm()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool accountOk = !_account->text().trimmed().isEmpty();
    const bool passwordOk = !_password->text().isEmpty();
    // A passed check also clears the field's earlier error.
    _accountBox->setError(accountOk ? std::nullopt : std::optional<QString>(texts.accountHint()));
    _passwordBox->setError(passwordOk ? std::nullopt : std::optional<QString>(texts.passwordHint()));
    if (!accountOk)
        _account->setFocus();
    else if (!passwordOk)
        _password->setFocus();
    return accountOk && passwordOk;
}

// Makes the question the session can ask in the middle of a sign-in. The function holds a guarded
// pointer rather than the page, as the session may call it after the page has closed.
std::function<QCoro::Task<std::optional<bool>>()> LoginScreen::switchQuestion()
{
    QPointer<LoginScreen> page(this);
    return [page] { return askSwitch(page); };
}

// Static, with the page passed by value: the coroutine then keeps its own copy of the guard and
// depends neither on the page nor on the function object that started it. A page already gone
// gives no answer, which cancels the sign-in.
QCoro::Task<std::optional<bool>> LoginScreen::askSwitch(QPointer<LoginScreen> page)
{
    if (!page)
        co_return std::nullopt;
    auto task = page->_confirmSwitchAccount();
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<bool>> LoginScreen::_confirmSwitchAccount()
{
    QPointer<LoginScreen> self(this);
    // Read before the question opens, so the number it names is the one held when the user was
    // asked.
    const int count = _operations ? _operations->localRecordCount() : 0;
    // Remembered for the destructor, which uses it to find and close a question still open.
    _promptHost = OverlayHost::of(this);
    auto task = SwitchAccountPromptDialog::show(this, count);
    const std::optional<bool> answer = co_await std::move(task);
    // Any answer is discarded once the page is gone, so a late yes cannot switch accounts for a
    // page the user has left.
    if (!self)
        co_return std::nullopt;
    co_return answer;
}

// Signs in with the password form. Return and the button both lead here, so the busy test is
// needed even though refresh disables the button.
QCoro::Task<void> LoginScreen::_submitPasswordLogin()
{
    if (!_operations || _operations->isBusy() || !validatePasswordForm())
        co_return;
    QPointer<LoginScreen> self(this);
    // Set before the request, so that refreshes during and after it may show its failure in the
    // banner.
    _tried = true;
    try {
        // The password goes as typed; the session trims the account.
        auto task = _operations->login(_account->text(), _password->text(), switchQuestion());
        co_await std::move(task);
    } catch (...) {
        // The session has put the failure's text in the banner.
        co_return;
    }
    // A task that ends without an exception is not taken as proof of a sign-in; the state is asked
    // before the page closes itself.
    if (self && _operations && _operations->isSignedIn())
        popSelf();
}

QCoro::Task<void> LoginScreen::_submitSmsLogin()
{
    if (!_operations || _operations->isBusy())
        co_return;
    // Both checks run before either result is used, so both fields can show their errors. With
    // both wrong the focus goes to the phone; with only the code wrong it goes to the code.
    const bool phoneOk = _smsFields->validatePhone();
    const bool codeOk = _smsFields->validateCode();
    if (!phoneOk || !codeOk) {
        (phoneOk ? _smsFields->codeEdit() : _smsFields->phoneEdit())->setFocus();
        co_return;
    }
    QPointer<LoginScreen> self(this);
    // As in the password form, marked ahead of the request so that its failure is allowed into the
    // banner.
    _tried = true;
    try {
        auto task = _operations->loginBySms(_smsFields->phoneEdit()->text(), _smsFields->codeEdit()->text(),
                                            switchQuestion());
        co_await std::move(task);
    } catch (...) {
        co_return;
    }
    // Same rule as for the password: the page closes only if it still exists and the session
    // reports a user.
    if (self && _operations && _operations->isSignedIn())
        popSelf();
}

QCoro::Task<void> LoginScreen::_openRegisterScreen()
{
    AppNavigator* navigator = AppNavigator::of(this);
    if (!navigator || !_operations)
        co_return;
    // The register page gets this page's operations, which already have an owner, instead of a
    // second set.
    auto* page = new RegisterScreen(_operations, _captcha);
    QPointer<LoginScreen> self(this);
    // Runs when the new page reports a registration. The number is put into both forms, while the
    // password and code typed here earlier are removed, as they were entered for whatever account
    // stood there before. A blank number changes nothing.
    connect(page, &RegisterScreen::registered, this, [self](const QString& phone) {
        const QString number = phone.trimmed();
        if (!self || number.isEmpty())
            return;
        self->_account->setText(number);
        self->_smsFields->phoneEdit()->setText(number);
        self->_password->wipe();
        self->_smsFields->codeEdit()->clear();
    });
    navigator->push(page);
    co_return;
}

QCoro::Task<void> LoginScreen::_openResetPasswordScreen()
{
    AppNavigator* navigator = AppNavigator::of(this);
    if (!navigator || !_operations)
        co_return;
    // Whatever is in the account field is offered as the starting value. The switch question goes
    // along because a reset also signs the user in and may therefore meet records of another
    // account.
    auto* page = new ResetPasswordScreen(_operations, _captcha, _account->text().trimmed(), switchQuestion());
    QPointer<LoginScreen> self(this);
    connect(page, &ResetPasswordScreen::resetDone, this, [self](const QString& phone) {
        // The reset signed the user in: a pushed sign-in page closes as well.
        if (!self || phone.trimmed().isEmpty() || !self->_operations || !self->_operations->isSignedIn())
            return;
        // Takes effect only if this page is on top again by then and was itself pushed; popSelf
        // checks both.
        self->popSelf();
    });
    navigator->push(page);
    co_return;
}

void LoginScreen::continueOffline()
{
    if (!_operations)
        return;
    // As the first page the root view then shows the home by itself.
    _operations->enterOfflineMode();
    popSelf();
}

// Asks the session whether a rescue backup should be offered and, if so, opens the prompt over
// this page. It starts from the first showEvent, so it runs beside whatever the user is already
// doing here.
QCoro::Task<void> LoginScreen::_checkRescueBackupPrompt()
{
    if (!_operations)
        co_return;
    QPointer<LoginScreen> self(this);
    bool offer = false;
    try {
        // The session can use this callback during its check to learn whether the page still
        // exists; it holds only the guard, so it does not keep the page alive.
        auto check = _operations->checkRescueBackup([self] { return !self.isNull(); });
        offer = co_await std::move(check);
    } catch (...) {
        // The offer is an extra: if the check fails, the page stays usable and says nothing about
        // it.
        co_return;
    }
    // The page may have closed during the check, so it is tested before any member is used. The
    // order matters: self has to come ahead of the operations, which are a member.
    if (!self || !offer || !_operations)
        co_return;
    // Borrowed from the sign-in operations, not owned here; without them there is nothing for the
    // prompt to run, so it is not opened.
    RescuePromptOperations* operations = _operations->rescuePromptOperations();
    if (!operations)
        co_return;
    auto prompt = RescueBackupPromptDialog::show(this, operations);
    co_await std::move(prompt);
}
