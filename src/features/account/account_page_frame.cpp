/*
 * Builds the shared skeleton of the account pages and the behaviour of the form some of them
 * share. The constructor makes the back bar and the header labels; a subclass then adds its form
 * to the column, and placeColumn() comes last to put the column on the page. Texts are set
 * separately through setHeader() and setLinkRow(), so they can be filled in again later. The form
 * methods work on the widgets that addPhonePasswordForm() remembered, so that call has to come
 * before validation or showFormState().
 */
#include "features/account/account_page_frame.h"

#include "features/account/new_password_fields.h"
#include "features/account/sms_code_fields.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/centered_scroll_body.h"
#include "widgets/inline_message.h"
#include "widgets/secret_line_edit.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Members are initialised in declaration order, so _column must stay declared before _layout,
// which is built on it. The column has no parent until placeColumn() hands it to the scroll body.
AccountPageFrame::AccountPageFrame(const Names& names, QWidget* parent)
    : QWidget(parent), _appBar(new QWidget), _back(new AppButton(AppButton::Variant::Text)), _column(new QWidget),
      _layout(new QVBoxLayout(_column)), _logo(new QLabel), _title(new QLabel), _subtitle(new QLabel)
{
    setObjectName(names.page);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _appBar->setObjectName(names.appBar);
    auto* bar = new QHBoxLayout(_appBar);
    bar->setContentsMargins(8, 6, 8, 0);
    _back->setObjectName(names.back);
    _back->setAppIcon(AppIcon::ArrowBack);
    _back->setPadding(8, 6);
    bar->addWidget(_back);
    bar->addStretch();
    root->addWidget(_appBar);
    // goBack() is pure virtual here; the lambda calls it at click time, when the subclass is
    // complete.
    connect(_back, &QPushButton::clicked, this, [this] { goBack(); });

    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(14);
    _logo->setObjectName(names.logo);
    _logo->setAlignment(Qt::AlignCenter);
    _title->setObjectName(names.title);
    _title->setAlignment(Qt::AlignCenter);
    _subtitle->setObjectName(names.subtitle);
    _subtitle->setAlignment(Qt::AlignCenter);
    _subtitle->setWordWrap(true);
    TextColorBinding::bind(_subtitle, AppColorRole::MutedText);
    _layout->addWidget(_logo);
    _layout->addWidget(_title);
    _layout->addWidget(_subtitle);
}

void AccountPageFrame::placeColumn(const QMargins& margins, bool fillsWidth)
{
    auto* body = new CenteredScrollBody(520, margins, _column);
    body->setFillsWidth(fillsWidth);
    // The cast holds because the constructor installed a QVBoxLayout as the page's layout. Stretch
    // 1 gives the body the height left under the bar.
    static_cast<QVBoxLayout*>(layout())->addWidget(body, 1);
    // Only now are the back arrow and the column's fields in one window.
    if (_smsFields)
        setTabOrder(_back, _smsFields->phoneEdit());
}

InlineMessage* AccountPageFrame::addErrorBanner(const QString& name)
{
    auto* banner = new InlineMessage(InlineMessage::Kind::Error);
    banner->setObjectName(name);
    // Stays hidden until showFormState() brings a text that is not empty.
    banner->hide();
    _layout->addWidget(banner);
    _errorBanner = banner;
    return banner;
}

AppButton* AccountPageFrame::addLinkRow(const QString& promptName, const QString& linkName)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    // This stretch and the one after the link share the spare width, which centres the pair.
    row->addStretch();
    _prompt = new QLabel;
    _prompt->setObjectName(promptName);
    _link = linkButton(linkName);
    row->addWidget(_prompt);
    row->addWidget(_link);
    row->addStretch();
    _layout->addLayout(row);
    return _link;
}

void AccountPageFrame::setLinkRow(const QString& prompt, const QString& link)
{
    // Needs addLinkRow() to have run, because _prompt and _link are null until then.
    _prompt->setFont(AppFonts::ui(13.5));
    _prompt->setText(prompt);
    _link->setFont(AppFonts::ui(13.5, QFont::Bold));
    _link->setLabel(link);
}

void AccountPageFrame::setHeader(AppIcon icon, int badgeSize, double titleSize, const QString& title,
                                 const QString& subtitle)
{
    // The icon takes half the badge, rounded down: a badge of 72 holds an icon of 36.
    _logo->setPixmap(AppIcons::badge(icon, AppColors::accent(), badgeSize, badgeSize / 2));
    _title->setFont(AppFonts::ui(titleSize, QFont::Bold));
    _title->setText(title);
    _subtitle->setFont(AppFonts::ui(13.5));
    _subtitle->setText(subtitle);
}

AppButton* AccountPageFrame::addPhonePasswordForm(SmsCodeFields* smsFields, NewPasswordFields* newPassword,
                                                  AppButton* submit, const QString& linkName)
{
    // Remembered for validatePhonePasswordForm(), showFormState() and the tab order that
    // placeColumn() completes.
    _smsFields = smsFields;
    _newPassword = newPassword;
    _formSubmit = submit;
    _layout->addWidget(smsFields);
    _layout->addWidget(newPassword);
    _layout->addWidget(submit);
    // The prompt gets an empty object name; its text still has to come from setLinkRow().
    AppButton* link = addLinkRow(QString(), linkName);
    // newPassword is the context object, so the connection ends when it is destroyed and the
    // lambda cannot use a dangling pointer.
    connect(smsFields->codeEdit(), &QLineEdit::returnPressed, newPassword,
            [newPassword] { newPassword->passwordEdit()->setFocus(); });
    // The back arrow comes first once the column is on the page (placeColumn); the column's
    // own order is set here.
    setTabOrder(smsFields->phoneEdit(), smsFields->codeEdit());
    setTabOrder(smsFields->codeEdit(), smsFields->sendButton());
    setTabOrder(smsFields->sendButton(), newPassword->passwordEdit());
    // The chain goes on from tabEnd() rather than from the edit itself, so Tab passes through
    // whatever the field counts as its last stop.
    setTabOrder(newPassword->passwordEdit()->tabEnd(), newPassword->confirmEdit());
    setTabOrder(newPassword->confirmEdit()->tabEnd(), submit);
    setTabOrder(submit, link);
    return link;
}

bool AccountPageFrame::validatePhonePasswordForm()
{
    // All three checks run before any result is used, so a bad phone number does not keep the code
    // and passwords from being checked.
    const bool phoneOk = _smsFields->validatePhone();
    const bool codeOk = _smsFields->validateCode();
    // Gives the field to focus, or null when both passwords are fine.
    QLineEdit* passwordFault = _newPassword->validate();
    if (!phoneOk)
        _smsFields->phoneEdit()->setFocus();
    else if (!codeOk)
        _smsFields->codeEdit()->setFocus();
    else if (passwordFault)
        passwordFault->setFocus();
    return phoneOk && codeOk && !passwordFault;
}

// The button has no parent yet; the caller must put it into a layout, which gives it one.
AppButton* AccountPageFrame::linkButton(const QString& name)
{
    auto* button = new AppButton(AppButton::Variant::Link);
    button->setObjectName(name);
    button->setPadding(2, 4);
    return button;
}

AppButton* AccountPageFrame::submitButton(const QString& name)
{
    auto* button = new AppButton(AppButton::Variant::Primary);
    button->setObjectName(name);
    button->setMinimumHeight(52);
    button->setCornerRadius(14);
    return button;
}

void AccountPageFrame::mousePressEvent(QMouseEvent* event)
{
    // A tap outside the fields takes the keyboard focus away.
    if (QWidget* focused = focusWidget(); focused && qobject_cast<QLineEdit*>(focused))
        focused->clearFocus();
    // Only presses that no child widget accepted get here, so clicking into a field does not clear
    // its focus.
    QWidget::mousePressEvent(event);
}

void AccountPageFrame::keyPressEvent(QKeyEvent* event)
{
    // When there is nowhere to go back to, Escape falls through to the base class, which lets the
    // parent widget have it.
    if (event->key() == Qt::Key_Escape && canGoBack()) {
        goBack();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AccountPageFrame::showFormState(const std::optional<QString>& error, bool busy, const QString& submitLabel)
{
    // A page may have no banner. An empty error counts as none, so no blank banner appears.
    if (_errorBanner)
        _errorBanner->showText(error && !error->isEmpty() ? error : std::nullopt);
    // Disabled while busy, so a second click cannot submit the form again.
    _formSubmit->setEnabled(!busy);
    _formSubmit->setLabel(submitLabel);
    _smsFields->refresh();
}
