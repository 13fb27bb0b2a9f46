/*
 * Builds two secret fields in boxes and checks them as a pair. The typed text lives only in the
 * line edits: password() hands it out unchecked, so a page calls validate() before using it.
 * validate() puts errors under the fields, and the next edit of a field takes its own error away.
 */
#include "features/account/new_password_fields.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/form_field_box.h"
#include "widgets/secret_line_edit.h"

#include <QVBoxLayout>
#include <optional>

namespace {
// Compared with QString::size(), which counts UTF-16 units: a character outside the basic plane
// counts as two, so three such emoji already make six.
constexpr int minimumLength = 6;
}

NewPasswordFields::NewPasswordFields(const QString& passwordName, const QString& confirmName, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    _password = new SecretLineEdit;
    _password->setObjectName(passwordName);
    _passwordBox = new FormFieldBox(_password);
    _passwordBox->setPrefixIcon(AppIcon::Lock);
    _confirm = new SecretLineEdit;
    _confirm->setObjectName(confirmName);
    _confirmBox = new FormFieldBox(_confirm);
    _confirmBox->setPrefixIcon(AppIcon::Lock);
    for (SecretLineEdit* field : {_password, _confirm})
        field->setMinimumHeight(30);
    layout->addWidget(_passwordBox);
    layout->addWidget(_confirmBox);

    connect(_password, &QLineEdit::returnPressed, _confirm, [this] { _confirm->setFocus(); });
    // Passed on without a check; the page that receives submitted() has to validate.
    connect(_confirm, &QLineEdit::returnPressed, this, &NewPasswordFields::submitted);
    // Clears this field's error alone. After a mismatch, correcting the first password leaves the
    // message under the second until that one is edited or validate() runs again.
    connect(_password, &QLineEdit::textChanged, this, [this] { _passwordBox->setError(std::nullopt); });
    connect(_confirm, &QLineEdit::textChanged, this, [this] { _confirmBox->setError(std::nullopt); });
    // Each field's eye right after it.
    setTabOrder(_password->tabEnd(), _confirm);
    _confirm->tabEnd();
}

QString NewPasswordFields::password() const
{
    return _password->text();
}

void NewPasswordFields::setTexts(const QString& passwordLabel, const QString& confirmLabel, const QString& tooShort)
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _passwordBox->setLabel(passwordLabel);
    _password->setPlaceholderText(texts.passwordMinLengthHint());
    _confirmBox->setLabel(confirmLabel);
    _confirm->setPlaceholderText(texts.enterPasswordAgainHint());
    for (SecretLineEdit* field : {_password, _confirm})
        field->setFont(AppFonts::ui(15));
    // Kept because validate() needs it later; a page must have called setTexts() before a short
    // password can show its message.
    _tooShort = tooShort;
}

// Checks both fields on each call, so both errors can show at once. With "abc" and "abd" the first
// is too short (3 < 6), the second does not match, and the first is returned. With "abcdef" and an
// empty second field, only the second has an error and is returned.
QLineEdit* NewPasswordFields::validate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // Taken as typed: blanks count.
    const QString password = _password->text();
    // Left empty when the field passes, and setError() then removes an error from an earlier try.
    std::optional<QString> passwordError;
    if (password.isEmpty())
        passwordError = texts.passwordEmptyError();
    else if (password.size() < minimumLength)
        passwordError = _tooShort;
    _passwordBox->setError(passwordError);
    std::optional<QString> confirmError;
    if (_confirm->text().isEmpty())
        confirmError = texts.confirmPasswordEmptyError();
    else if (_confirm->text() != password)
        confirmError = texts.passwordsDoNotMatchError();
    _confirmBox->setError(confirmError);
    if (passwordError)
        return _password;
    if (confirmError)
        return _confirm;
    return nullptr;
}
