#include "features/account/delete_account_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/error_text.h"
#include "features/account/account_dialog_operations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/button_busy_spinner.h"
#include "widgets/check_row.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/icon_square.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"
#include "widgets/surface_box.h"
#include "widgets/text_color_binding.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

DeleteAccountDialog::DeleteAccountDialog(AccountDialogOperations* operations, QWidget* parent)
    : DialogCard(parent), _operations(operations)
{
    setObjectName(QStringLiteral("delete_account_dialog"));
    setMaximumWidth(maxWidth);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* icon = new IconSquare(AppIcon::WarningTriangle, AppColorRole::Error, 56, 28);
    icon->setCornerRadius(28);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    _title = new PlainLabel;
    _title->setObjectName(QStringLiteral("delete_account_title"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    _title->setFont(AppFonts::ui(18, QFont::Bold));
    column->addWidget(_title);
    _subtitle = new PlainLabel;
    _subtitle->setAlignment(Qt::AlignCenter);
    _subtitle->setWordWrap(true);
    _subtitle->setFont(AppFonts::ui(13));
    TextColorBinding::bind(_subtitle, AppColorRole::MutedText);
    column->addWidget(_subtitle);

    auto* risks = new SurfaceBox(AppColorRole::ErrorSoft);
    risks->setObjectName(QStringLiteral("delete_account_points"));
    auto* riskColumn = new QVBoxLayout(risks);
    riskColumn->setContentsMargins(12, 10, 12, 10);
    riskColumn->setSpacing(8);
    for (int i = 0; i < 4; ++i) {
        const bool highlighted = i == 3;
        const AppColorRole role = highlighted ? AppColorRole::Info : AppColorRole::Error;
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* dot = new QLabel;
        dot->setPixmap(AppIcons::icon(AppIcon::CircleOutline, AppColors::of(this, role), 8).pixmap(8, 8));
        row->addWidget(dot, 0, Qt::AlignTop);
        auto* text = new PlainLabel;
        text->setWordWrap(true);
        text->setFont(AppFonts::ui(12.5, highlighted ? QFont::DemiBold : QFont::Normal));
        if (highlighted)
            TextColorBinding::bind(text, AppColorRole::Info);
        row->addWidget(text, 1);
        riskColumn->addLayout(row);
        _points.append(text);
    }
    column->addWidget(risks);

    _agree = new CheckRow;
    _agree->setObjectName(QStringLiteral("delete_account_agree"));
    column->addWidget(_agree);
    _prompt = new PlainLabel;
    _prompt->setWordWrap(true);
    _prompt->setFont(AppFonts::ui(13.5, QFont::DemiBold));
    column->addWidget(_prompt);
    _password = new SecretLineEdit;
    _password->setObjectName(QStringLiteral("delete_account_password"));
    _password->setMinimumHeight(40);
    _password->addAction(AppIcons::icon(AppIcon::Lock, AppColors::of(this, AppColorRole::MutedText), 18),
                         QLineEdit::LeadingPosition);
    column->addWidget(_password);
    _error = new PlainLabel;
    _error->setObjectName(QStringLiteral("delete_account_error"));
    _error->setWordWrap(true);
    TextColorBinding::bind(_error, AppColorRole::Error);
    column->addWidget(_error);
    body()->addWidget(new DialogScrollBody(content), 1);

    _cancelButton = new AppButton(AppButton::Variant::Outlined);
    _cancelButton->setObjectName(QStringLiteral("delete_account_cancel"));
    _cancelButton->setMinimumHeight(44);
    _confirmButton = new AppButton(AppButton::Variant::Danger);
    _confirmButton->setObjectName(QStringLiteral("delete_account_confirm"));
    _confirmButton->setMinimumHeight(44);
    _confirmSpinner = new ButtonBusySpinner(_confirmButton);
    setButtonsFill(true);
    addButton(_cancelButton);
    addButton(_confirmButton);

    connect(_cancelButton, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, false); });
    connect(_agree, &CheckRow::toggled, this, [this] { refresh(); });
    connect(_password, &QLineEdit::textChanged, this, [this] {
        _errorText.reset();
        refresh();
    });
    connect(_password, &QLineEdit::returnPressed, this, [this] { handleConfirmDelete(); });
    connect(_confirmButton, &QPushButton::clicked, this, [this] { handleConfirmDelete(); });
    RetranslateHook::install(this, [this] { retranslate(); });
}

bool DeleteAccountDialog::isConfirmEnabled() const
{
    return _agree->isChecked() && !_password->text().isEmpty() && !_busy;
}

void DeleteAccountDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _title->setText(texts.deleteAccountDialogTitle());
    _subtitle->setText(texts.deleteAccountWarningTitle());
    _points[0]->setText(texts.deleteAccountPoint1());
    _points[1]->setText(texts.deleteAccountPoint2());
    _points[2]->setText(texts.deleteAccountPoint3());
    _points[3]->setText(texts.deleteAccountPoint4());
    _agree->setText(texts.deleteAccountAgreementCheckbox());
    _prompt->setText(texts.deleteAccountPasswordPrompt());
    _password->setPlaceholderText(texts.deleteAccountPasswordHint());
    _cancelButton->setLabel(texts.cancel());
    _cancelButton->setFont(AppFonts::ui(14));
    _confirmButton->setFont(AppFonts::ui(14, QFont::Bold));
    refresh();
}

void DeleteAccountDialog::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _agree->setEnabled(!_busy);
    _password->setReadOnly(_busy);
    _error->setText(_errorText.value_or(QString()));
    _error->setVisible(_errorText.has_value());
    _cancelButton->setEnabled(!_busy);
    _confirmButton->setEnabled(isConfirmEnabled());
    _confirmSpinner->setBusy(_busy, texts.confirmDeleteAccount());
}

QCoro::Task<void> DeleteAccountDialog::handleConfirmDelete()
{
    if (_busy || !_operations || !_agree->isChecked())
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    // As typed, like sign-in: a password with blanks around it must still delete its account.
    const QString password = _password->text();
    if (password.isEmpty()) {
        _errorText = texts.passwordEmptyError();
        refresh();
        co_return;
    }
    _busy = true;
    _errorText.reset();
    refresh();
    QPointer<DeleteAccountDialog> self(this);
    std::exception_ptr failure;
    try {
        auto remove = _operations->deleteAccount(password);
        co_await std::move(remove);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _busy = false;
        _errorText = ErrorText::of(failure);
        refresh();
        co_return;
    }
    QPointer<QWidget> host = OverlayHost::of(this);
    OverlayLayer::pop(this, true);
    if (host)
        AppToast::show(host, texts.deleteAccountSuccess(),
                       {.icon = AppIcon::CheckCircle, .iconColor = AppColors::of(host, AppColorRole::Success)});
}

QCoro::Task<std::optional<bool>> DeleteAccountDialog::show(QWidget* context, AccountDialogOperations* operations)
{
    auto* dialog = new DeleteAccountDialog(operations);
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("delete_account_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    options.barrierDismissible = false;
    QPointer<DeleteAccountDialog> ref(dialog);
    auto task = OverlayHost::show<bool>(context, dialog, std::move(options));
    if (OverlayLayer* layer = OverlayLayer::of(dialog)) {
        // Escape closes only while nothing runs; a tap outside never does.
        layer->setDismissHandler([ref, layer](OverlayDismissReason reason) {
            if (reason == OverlayDismissReason::Escape && ref && !ref->isBusy())
                layer->finish();
        });
    }
    co_return co_await std::move(task);
}
