#include "features/vault/vault_recovery_dialog.h"

#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/utils/error_text.h"
#include "features/vault/controller_vault_unlock_operations.h"
#include "features/vault/vault_unlock_operations.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QToolButton* iconButton(const QString& name)
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(20, 20));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QPushButton* linkButton(const QString& name)
{
    auto* button = new QPushButton;
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #EE6C38; text-align: left; padding: 2px 0; }"));
    return button;
}
} // namespace

VaultRecoveryDialog::VaultRecoveryDialog(VaultUnlockOperations* operations, bool initialRecoveryMode, QWidget* parent)
    : QFrame(parent), _operations(operations), _isRecoveryMode(initialRecoveryMode)
{
    setObjectName(QStringLiteral("vault_recovery_dialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(maxWidth);
    build();
    retranslate();
    refresh();
}

// The text controllers go with the widgets; the password fields are emptied first so
// the typed secrets do not linger in freed memory longer than needed.
VaultRecoveryDialog::~VaultRecoveryDialog()
{
    for (QLineEdit* field : {_passwordField, _recoveryKeyField, _newPasswordField}) {
        if (field)
            field->clear();
    }
}

void VaultRecoveryDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    painter.fillPath(path, palette().color(QPalette::Base));
}

void VaultRecoveryDialog::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    _headerIcon = new QLabel;
    _headerIcon->setFixedSize(28, 28);
    header->addWidget(_headerIcon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("vault_dialog_title"));
    _title->setWordWrap(true);
    _subtitle = new QLabel;
    _subtitle->setObjectName(QStringLiteral("vault_dialog_subtitle"));
    _subtitle->setWordWrap(true);
    titles->addWidget(_title);
    titles->addWidget(_subtitle);
    header->addLayout(titles, 1);
    _closeButton = iconButton(QStringLiteral("vault_dialog_close"));
    connect(_closeButton, &QToolButton::clicked, this, [this] { closeWith(false); });
    header->addWidget(_closeButton, 0, Qt::AlignTop);
    column->addLayout(header);

    // Unlock form.
    _unlockForm = new QWidget;
    auto* unlock = new QVBoxLayout(_unlockForm);
    unlock->setContentsMargins(0, 0, 0, 0);
    unlock->setSpacing(8);
    _passwordLabel = new QLabel;
    unlock->addWidget(_passwordLabel);
    auto* passwordRow = new QHBoxLayout;
    _passwordField = new QLineEdit;
    _passwordField->setObjectName(QStringLiteral("vault_password_field"));
    _passwordField->setMinimumHeight(40);
    passwordRow->addWidget(_passwordField, 1);
    _biometricButton = iconButton(QStringLiteral("vault_biometric_button"));
    passwordRow->addWidget(_biometricButton);
    _passwordEye = iconButton(QStringLiteral("vault_password_eye"));
    passwordRow->addWidget(_passwordEye);
    unlock->addLayout(passwordRow);
    _forgotLink = linkButton(QStringLiteral("vault_forgot_link"));
    unlock->addWidget(_forgotLink, 0, Qt::AlignLeft);
    column->addWidget(_unlockForm);
    connect(_passwordField, &QLineEdit::returnPressed, this, [this] { submitPasswordUnlock(); });
    connect(_biometricButton, &QToolButton::clicked, this, [this] { submitBiometricUnlock(); });
    connect(_passwordEye, &QToolButton::clicked, this, [this] {
        _obscurePassword = !_obscurePassword;
        refresh();
    });
    connect(_forgotLink, &QPushButton::clicked, this, [this] { setRecoveryMode(true); });

    // Recovery form.
    _recoveryForm = new QWidget;
    auto* recovery = new QVBoxLayout(_recoveryForm);
    recovery->setContentsMargins(0, 0, 0, 0);
    recovery->setSpacing(8);
    _recoveryKeyLabel = new QLabel;
    recovery->addWidget(_recoveryKeyLabel);
    _recoveryKeyField = new QLineEdit;
    _recoveryKeyField->setObjectName(QStringLiteral("vault_recovery_key_field"));
    _recoveryKeyField->setMinimumHeight(40);
    _recoveryKeyField->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    _recoveryKeyField->setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"));
    recovery->addWidget(_recoveryKeyField);
    _newPasswordLabel = new QLabel;
    recovery->addWidget(_newPasswordLabel);
    auto* newPasswordRow = new QHBoxLayout;
    _newPasswordField = new QLineEdit;
    _newPasswordField->setObjectName(QStringLiteral("vault_new_password_field"));
    _newPasswordField->setMinimumHeight(40);
    newPasswordRow->addWidget(_newPasswordField, 1);
    _newPasswordEye = iconButton(QStringLiteral("vault_new_password_eye"));
    newPasswordRow->addWidget(_newPasswordEye);
    recovery->addLayout(newPasswordRow);
    _backLink = linkButton(QStringLiteral("vault_back_link"));
    recovery->addWidget(_backLink, 0, Qt::AlignLeft);
    column->addWidget(_recoveryForm);
    connect(_newPasswordField, &QLineEdit::returnPressed, this, [this] { submitRecoveryReset(); });
    connect(_newPasswordEye, &QToolButton::clicked, this, [this] {
        _obscureNewPassword = !_obscureNewPassword;
        refresh();
    });
    connect(_backLink, &QPushButton::clicked, this, [this] { setRecoveryMode(false); });

    _errorBox = new QFrame;
    _errorBox->setObjectName(QStringLiteral("vault_error_box"));
    _errorBox->setStyleSheet(QStringLiteral("#vault_error_box { background: rgba(239,68,68,28); border-radius: 10px; }"));
    auto* errorRow = new QHBoxLayout(_errorBox);
    errorRow->setContentsMargins(10, 8, 10, 8);
    auto* errorIcon = new QLabel;
    errorIcon->setPixmap(AppIcons::icon(AppIcon::ErrorOutline, AppColors::error(), 18).pixmap(18, 18));
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    _errorLabel = new QLabel;
    _errorLabel->setObjectName(QStringLiteral("vault_error_text"));
    _errorLabel->setWordWrap(true);
    _errorLabel->setTextFormat(Qt::PlainText);
    QPalette ep = _errorLabel->palette();
    ep.setColor(QPalette::WindowText, AppColors::error());
    _errorLabel->setPalette(ep);
    errorRow->addWidget(_errorLabel, 1);
    column->addWidget(_errorBox);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    _cancelButton = new QPushButton;
    _cancelButton->setObjectName(QStringLiteral("vault_cancel_button"));
    _cancelButton->setFlat(true);
    _cancelButton->setMinimumHeight(40);
    connect(_cancelButton, &QPushButton::clicked, this, [this] { closeWith(false); });
    _primaryButton = new QPushButton;
    _primaryButton->setObjectName(QStringLiteral("vault_primary_button"));
    _primaryButton->setMinimumHeight(40);
    _primaryButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #EE6C38; color: white; border: none; border-radius: 10px; padding: 8px 18px; }"
        "QPushButton:disabled { background: rgba(238,108,56,110); }"));
    connect(_primaryButton, &QPushButton::clicked, this, [this] {
        if (_isRecoveryMode)
            submitRecoveryReset();
        else
            submitPasswordUnlock();
    });
    buttons->addWidget(_cancelButton);
    buttons->addWidget(_primaryButton);
    column->addLayout(buttons);
}

void VaultRecoveryDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool zh = texts.isZh();
    _title->setFont(AppFonts::ui(17, QFont::Bold));
    _subtitle->setFont(AppFonts::ui(12.5));
    _closeButton->setToolTip(zh ? QStringLiteral("关闭") : QStringLiteral("Close"));
    _passwordLabel->setText(zh ? QStringLiteral("输入主密码解锁") : QStringLiteral("Unlock Vault"));
    _passwordField->setPlaceholderText(texts.enterMasterPasswordHint());
    _biometricButton->setToolTip(zh ? QStringLiteral("生物识别 / Touch ID 解锁") : QStringLiteral("Biometrics / Touch ID"));
    _forgotLink->setText(texts.forgotMasterPasswordPrompt());
    _forgotLink->setIcon(AppIcons::icon(AppIcon::Key, AppColors::accent(), 16));
    _recoveryKeyLabel->setText(zh ? QStringLiteral("24 位应急恢复密钥") : QStringLiteral("24-Character Recovery Key"));
    _newPasswordLabel->setText(zh ? QStringLiteral("设定新保管库主密码 (至少 8 位)")
                                  : QStringLiteral("Set New Master Password (min 8 chars)"));
    _newPasswordField->setPlaceholderText(zh ? QStringLiteral("请输入新主密码") : QStringLiteral("Enter new master password"));
    _backLink->setText(texts.backToPasswordPrompt());
    _backLink->setIcon(AppIcons::icon(AppIcon::ArrowBack, AppColors::accent(), 16));
    _cancelButton->setText(zh ? QStringLiteral("取消") : QStringLiteral("Cancel"));
    for (QLabel* label : {_passwordLabel, _recoveryKeyLabel, _newPasswordLabel})
        label->setFont(AppFonts::ui(13.5, QFont::DemiBold));
    refresh();
}

void VaultRecoveryDialog::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool zh = texts.isZh();
    const QColor text = palette().color(QPalette::WindowText);
    _headerIcon->setPixmap(
        AppIcons::icon(_isRecoveryMode ? AppIcon::Key : AppIcon::LockOpen, AppColors::accent(), 28).pixmap(28, 28));
    _closeButton->setIcon(AppIcons::icon(AppIcon::Close, text, 20));
    if (_isRecoveryMode) {
        _title->setText(zh ? QStringLiteral("应急密钥恢复与重置") : QStringLiteral("Recovery Key Reset"));
        _subtitle->setText(zh ? QStringLiteral("输入 24 位应急密钥并设定新主密码")
                              : QStringLiteral("Enter 24-char key and set new password"));
    } else {
        _title->setText(texts.unlockVaultTitle());
        _subtitle->setText(texts.unlockVaultSub());
    }
    _unlockForm->setVisible(!_isRecoveryMode);
    _recoveryForm->setVisible(_isRecoveryMode);
    _passwordField->setEchoMode(_obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
    _newPasswordField->setEchoMode(_obscureNewPassword ? QLineEdit::Password : QLineEdit::Normal);
    _passwordEye->setIcon(AppIcons::icon(_obscurePassword ? AppIcon::Eye : AppIcon::EyeOff, text, 20));
    _newPasswordEye->setIcon(AppIcons::icon(_obscureNewPassword ? AppIcon::Eye : AppIcon::EyeOff, text, 20));
    _biometricButton->setIcon(AppIcons::icon(AppIcon::Fingerprint, AppColors::accent(), 20));
    _biometricButton->setEnabled(!_isSubmitting);
    _errorBox->setVisible(_errorText.has_value());
    _errorLabel->setText(_errorText.value_or(QString()));
    _primaryButton->setEnabled(!_isSubmitting);
    if (_isSubmitting)
        _primaryButton->setText(QStringLiteral("…"));
    else if (_isRecoveryMode)
        _primaryButton->setText(zh ? QStringLiteral("重置并解锁") : QStringLiteral("Reset && Unlock"));
    else
        _primaryButton->setText(zh ? QStringLiteral("输入主密码解锁") : QStringLiteral("Unlock Vault"));
    _primaryButton->setFont(AppFonts::ui(14, QFont::Bold));
    _cancelButton->setFont(AppFonts::ui(14));
}

bool VaultRecoveryDialog::event(QEvent* event)
{
    const bool handled = QFrame::event(event);
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::Show) && _title)
        retranslate();
    return handled;
}

void VaultRecoveryDialog::setRecoveryMode(bool recovery)
{
    _isRecoveryMode = recovery;
    _errorText.reset();
    refresh();
    (recovery ? _recoveryKeyField : _passwordField)->setFocus();
}

void VaultRecoveryDialog::setError(std::optional<QString> text)
{
    _errorText = std::move(text);
    refresh();
}

void VaultRecoveryDialog::closeWith(bool value)
{
    if (!OverlayLayer::pop(this, value))
        hide();
}

QString VaultRecoveryDialog::failureMessage(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message();
    } catch (...) {
    }
    return ErrorText::of(failure).remove(QStringLiteral("Exception:")).trimmed();
}

QCoro::Task<void> VaultRecoveryDialog::submitPasswordUnlock()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // Exactly as typed: spaces are part of a password.
    const QString password = _passwordField->text();
    if (password.isEmpty()) {
        setError(texts.enterMasterPasswordHint());
        co_return;
    }
    _isSubmitting = true;
    setError(std::nullopt);
    QPointer<VaultRecoveryDialog> self(this);
    bool unlocked = false;
    std::exception_ptr failure;
    try {
        unlocked = co_await _operations->unlockVaultWithPassword(password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _isSubmitting = false;
        setError(failureMessage(failure));
        co_return;
    }
    if (unlocked) {
        AppToast::show(this, texts.isZh() ? QStringLiteral("保险库已成功解锁") : QStringLiteral("Vault unlocked successfully"));
        closeWith(true);
        co_return;
    }
    _isSubmitting = false;
    setError(texts.masterPasswordWrong());
}

QCoro::Task<void> VaultRecoveryDialog::submitBiometricUnlock()
{
    const bool zh = AppLocalizations::of(this).isZh();
    _isSubmitting = true;
    setError(std::nullopt);
    QPointer<VaultRecoveryDialog> self(this);
    bool unlocked = false;
    try {
        unlocked = co_await _operations->tryUnlockVaultWithBiometrics();
    } catch (...) {
        unlocked = false;
    }
    if (!self)
        co_return;
    if (unlocked) {
        AppToast::show(this, zh ? QStringLiteral("保险库已通过生物识别解锁") : QStringLiteral("Vault unlocked via biometrics"));
        closeWith(true);
        co_return;
    }
    // A refused prompt only gives the controls back.
    _isSubmitting = false;
    refresh();
}

QCoro::Task<void> VaultRecoveryDialog::submitRecoveryReset()
{
    const bool zh = AppLocalizations::of(this).isZh();
    const QString key = _recoveryKeyField->text().trimmed();
    if (key.isEmpty()) {
        setError(zh ? QStringLiteral("请输入 24 位应急恢复密钥") : QStringLiteral("Please enter 24-char recovery key"));
        co_return;
    }
    const QString newPassword = _newPasswordField->text();
    if (newPassword.size() < minNewPasswordLength) {
        setError(zh ? QStringLiteral("新保管库密码至少为 8 位") : QStringLiteral("New password must be at least 8 characters"));
        co_return;
    }
    _isSubmitting = true;
    setError(std::nullopt);
    QPointer<VaultRecoveryDialog> self(this);
    std::exception_ptr failure;
    try {
        co_await _operations->resetVaultPasswordWithRecoveryKey(newPassword, key);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _isSubmitting = false;
        setError(failureMessage(failure));
        co_return;
    }
    AppToast::show(this, zh ? QStringLiteral("已成功通过恢复密钥重置并解锁")
                            : QStringLiteral("Vault reset and unlocked via recovery key"));
    closeWith(true);
}

QCoro::Task<std::optional<bool>> VaultRecoveryDialog::show(QWidget* context, VaultUnlockOperations* operations,
                                                           bool initialRecoveryMode)
{
    auto* dialog = new VaultRecoveryDialog(operations, initialRecoveryMode);
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("vault_recovery_dialog_layer");
    options.placement = [](const QRect& area, QWidget* content) {
        const int width = qMin(maxWidth, area.width() - 32);
        const int wanted = content->heightForWidth(width) > 0 ? content->heightForWidth(width) : content->sizeHint().height();
        const int height = qMin(area.height() - 32, wanted);
        return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
    };
    QPointer<VaultRecoveryDialog> ref(dialog);
    QMetaObject::invokeMethod(
        dialog,
        [ref] {
            if (ref)
                (ref->_isRecoveryMode ? ref->_recoveryKeyField : ref->_passwordField)->setFocus();
        },
        Qt::QueuedConnection);
    co_return co_await OverlayHost::show<bool>(context, dialog, options);
}

QCoro::Task<std::optional<bool>> VaultRecoveryDialog::show(QWidget* context, SessionController& session,
                                                           bool initialRecoveryMode)
{
    // Needed only until the dialog closes: each operation hands back the controller's own task.
    ControllerVaultUnlockOperations operations(session);
    auto task = show(context, &operations, initialRecoveryMode);
    co_return co_await std::move(task);
}
