#include "features/account/sms_code_fields.h"

#include "core/localization/app_localizations.h"
#include "core/services/account/captcha_service.h"
#include "core/utils/phone_utils.h"
#include "features/account/captcha_web_view_screen.h"
#include "features/account/sign_in_operations.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/form_field_box.h"
#include "widgets/placeholder_fit.h"
#include "widgets/text_color_binding.h"
#include "widgets/wrapped_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {
QLineEdit* plainLine(const QString& name)
{
    auto* line = new QLineEdit;
    line->setObjectName(name);
    line->setMinimumHeight(30);
    return line;
}
} // namespace

SmsCodeFields::SmsCodeFields(SignInOperations* operations, CaptchaService& captcha, const QString& purpose,
                             const QString& pageName, QWidget* page)
    : QWidget(page), _operations(operations), _phone(plainLine(QStringLiteral("input_%1_phone").arg(pageName))),
      _code(plainLine(QStringLiteral("input_%1_sms_code").arg(pageName))), _phoneNote(new WrappedLabel),
      _send(new AppButton(AppButton::Variant::Outlined)), _sequence(new SmsCodeSequence(operations, purpose, page))
{
    setObjectName(QStringLiteral("%1_sms_fields").arg(pageName));
    QPointer<QWidget> context(page);
    CaptchaService* service = &captcha;
    // The captcha page over the page that asked, on the platforms that have a captcha step.
    _sequence->setCaptchaOpener([context, service](CaptchaConfig config) {
        return CaptchaWebViewScreen::solve(context, *service, std::move(config));
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // "+86" and a thin divider before the number.
    auto* phoneEditor = new QWidget;
    auto* phoneRow = new QHBoxLayout(phoneEditor);
    phoneRow->setContentsMargins(0, 0, 0, 0);
    phoneRow->setSpacing(8);
    auto* prefix = new QLabel(QStringLiteral("+86"));
    prefix->setObjectName(QStringLiteral("%1_phone_prefix").arg(pageName));
    prefix->setFont(AppFonts::ui(14, QFont::DemiBold));
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    divider->setFixedHeight(18);
    _phone->setFrame(false);
    QPalette clear = _phone->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    _phone->setPalette(clear);
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phone->setClearButtonEnabled(true);
    // The hint is long ("Enter 11-digit mobile number (e.g. 13800000000)"): on a narrow window
    // it is drawn a little smaller, then on two lines, rather than cut off; a typed number has
    // the usual size.
    _phone->setFont(AppFonts::ui(15));
    _phoneHintFit = PlaceholderFit::install(_phone, 12);
    phoneRow->addWidget(prefix);
    phoneRow->addWidget(divider);
    phoneRow->addWidget(_phone, 1);
    // The row only holds the number's parts and takes no keys itself: handing them on to the
    // number would make it a Tab stop of its own, left behind where the page's Tab order
    // took the number from (the sign-in page's Tab wrapped to the number in SMS mode).
    _phoneBox = new FormFieldBox(phoneEditor);
    _phoneBox->setObjectName(QStringLiteral("%1_phone_box").arg(pageName));

    _phoneNote->setObjectName(QStringLiteral("%1_phone_note").arg(pageName));
    // Wrapped rather than cut: the English note is longer than the field is wide.
    _phoneNote->setTextFormat(Qt::PlainText);
    _phoneNote->setWordWrap(true);
    _phoneNote->setFont(AppFonts::ui(11.5));
    TextColorBinding::bind(_phoneNote, AppColorRole::MutedText);
    _phoneNote->hide();
    column->addWidget(_phoneNote);
    column->addWidget(_phoneBox);

    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    _codeBox = new FormFieldBox(_code);
    _codeBox->setObjectName(QStringLiteral("%1_code_box").arg(pageName));
    _codeBox->setPrefixIcon(AppIcon::ShieldOutline);
    _send->setObjectName(QStringLiteral("btn_%1_get_code").arg(pageName));
    _send->setMinimumHeight(44);
    _send->setPadding(14, 8);
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(10);
    codeRow->addWidget(_codeBox, 1);
    codeRow->addWidget(_send, 0, Qt::AlignTop);
    column->addLayout(codeRow);

    connect(_phone, &QLineEdit::textChanged, this, [this] {
        _phoneBox->setError(std::nullopt);
        refresh();
    });
    connect(_code, &QLineEdit::textChanged, this, [this] { _codeBox->setError(std::nullopt); });
    connect(_phone, &QLineEdit::returnPressed, _code, [this] { _code->setFocus(); });
    connect(_code, &QLineEdit::returnPressed, this, &SmsCodeFields::submitRequested);
    connect(_send, &QPushButton::clicked, this, [this] { sendCode(); });
    connect(_sequence, &SmsCodeSequence::changed, this, &SmsCodeFields::refresh);
    if (_operations)
        connect(_operations, &SignInOperations::changed, this, &SmsCodeFields::refresh);
}

void SmsCodeFields::setPhoneNoteVisible(bool visible)
{
    _phoneNote->setVisible(visible);
}

bool SmsCodeFields::validatePhone()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const QString phone = _phone->text().trimmed();
    std::optional<QString> error;
    if (phone.isEmpty())
        error = texts.pleaseEnterPhoneNumber();
    else if (!PhoneUtils::isValidMainlandPhone(phone))
        error = texts.invalidPhoneNumberFormat();
    _phoneBox->setError(error);
    return !error;
}

bool SmsCodeFields::validateCode()
{
    // Length and characters are left to the server.
    const bool ok = !_code->text().trimmed().isEmpty();
    _codeBox->setError(ok ? std::nullopt : std::optional<QString>(AppLocalizations::of(this).pleaseEnterSmsCode()));
    return ok;
}

QCoro::Task<SmsCodeSequence::Outcome> SmsCodeFields::sendCode()
{
    QPointer<SmsCodeFields> self(this);
    auto task = _sequence->send(_phone->text());
    const SmsCodeSequence::Outcome outcome = co_await std::move(task);
    if (!self)
        co_return SmsCodeSequence::Outcome::gone;
    switch (outcome) {
    case SmsCodeSequence::Outcome::emptyPhone:
    case SmsCodeSequence::Outcome::invalidPhone:
        _phone->setFocus();
        break;
    case SmsCodeSequence::Outcome::sent:
        if (_focusCodeAfterSend)
            _code->setFocus();
        break;
    default:
        break;
    }
    co_return outcome;
}

void SmsCodeFields::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _phoneBox->setLabel(texts.phoneNumber());
    _phone->setPlaceholderText(texts.phoneNumberHint());
    _phoneNote->setText(texts.unregisteredPhoneAutoCreate());
    _codeBox->setLabel(texts.smsCode());
    _code->setPlaceholderText(texts.sixDigitCodeHint());
    _send->setFont(AppFonts::ui(13.5, QFont::DemiBold));
    _code->setFont(AppFonts::ui(15));
    _phoneHintFit->refit();
    refresh();
}

void SmsCodeFields::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const int seconds = _sequence->cooldown(_phone->text());
    const bool busy = _operations && _operations->isBusy();
    _send->setLabel(_sequence->isSending() ? QStringLiteral("…")
                    : seconds > 0          ? texts.resendCooldown(seconds)
                                           : texts.getSmsCode());
    const bool focused = _send->hasFocus();
    _send->setEnabled(!busy && !_sequence->isSending() && seconds == 0);
    // A button that turns off while it has the focus would hand it on, past the code field the
    // user types into next; the focus goes to that field instead.
    if (focused && !_send->isEnabled())
        _code->setFocus(Qt::OtherFocusReason);
}
