/*
 * Builds the account deletion dialog and carries a deletion from the button or the Return key to a
 * toast on the page's host. handleConfirmDelete checks the form, marks the attempt and hands the
 * request to runConfirmed; a host coming back means success. A request with a lost answer is
 * followed through the session's count of settled deletions, which closeIfSettled compares with
 * the count noted before sending. The attempted flag links the two paths so that one deletion is
 * announced once. A 401 sets a flag that locks the form until the dialog is closed.
 */
#include "features/account/delete_account_dialog.h"

#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/utils/error_text.h"
#include "features/account/account_dialog_operations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/check_row.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"
#include "widgets/surface_box.h"
#include "widgets/text_color_binding.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

DeleteAccountDialog::DeleteAccountDialog(AccountDialogOperations* operations, QWidget* parent)
    : DangerConfirmDialog(QStringLiteral("delete_account"), maxWidth, parent), _operations(operations)
{
    QVBoxLayout* column = this->column();
    _title = addHeading(AppIcon::WarningTriangle, QStringLiteral("delete_account_title"));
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
    // Rows 0 to 2 are drawn as risks in the error colour. Row 3 is the odd one, in the info colour
    // and semi-bold. retranslate fills the four labels by index, so this count and its texts must
    // change together.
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

    connect(cancelButton(), &QPushButton::clicked, this, [this] { closeWith(false); });
    connect(_agree, &CheckRow::toggled, this, [this] { refresh(); });
    // Typing withdraws the last failure. The error is cleared before refresh, because refresh is
    // what copies the error text to the label and shows or hides it.
    connect(_password, &QLineEdit::textChanged, this, [this] {
        setErrorText(std::nullopt);
        refresh();
    });
    // Return does not depend on the confirm button being enabled, so handleConfirmDelete repeats
    // the checks itself.
    connect(_password, &QLineEdit::returnPressed, this, [this] { handleConfirmDelete(); });
    connect(confirmButton(), &QPushButton::clicked, this, [this] { handleConfirmDelete(); });
    // A deletion whose answer was lost may be settled later, when the server refuses the
    // session: nothing showed the account gone, so the dialog says so and closes.
    if (_operations) {
        // A starting value only; each attempt takes a fresh one just before it sends.
        _settledBefore = _operations->deletionsSettled();
        _operations->onSessionChanged(this, [this] { closeIfSettled(); });
    }
    RetranslateHook::install(this, [this] { retranslate(); });
}

// Closes the dialog when a deletion sent from here turns out to be settled without an answer
// having arrived. With 2 settled before the attempt, a count of 3 closes it and a count of 2
// leaves it open.
void DeleteAccountDialog::closeIfSettled()
{
    // While busy the request's own answer may still come, so the decision is left to
    // handleConfirmDelete, which calls this again afterwards. Without an attempt from this dialog,
    // a changed count belongs to some other deletion.
    if (isBusy() || !_attempted || !_operations || _operations->deletionsSettled() == _settledBefore)
        return;
    // Looked up before closing, while the dialog still sits in the host, and guarded because the
    // toast is shown after the close.
    QPointer<QWidget> host = OverlayHost::of(this);
    // The layer goes later: a second change notice before then says nothing again.
    _attempted = false;
    closeWith(true);
    // The dialog is gone and the user may be looking away: the notice stays until dismissed.
    if (host)
        AppToast::show(host, AppLocalizations::of(host).deleteAccountUnconfirmed(),
                       {.icon = AppIcon::WarningTriangle,
                        .iconColor = AppColors::of(host, AppColorRole::Warning),
                        .untilDismissed = true});
}

bool DeleteAccountDialog::isConfirmEnabled() const
{
    // The password is tested untrimmed: a single blank counts as entered, in line with its being
    // sent as typed.
    return _agree->isChecked() && !_password->text().isEmpty() && !isBusy() && !_sessionEnded;
}

QString DeleteAccountDialog::describeFailure(std::exception_ptr failure) const
{
    // The flag is set before the 401 is rethrown, so a description asked for after that gets the
    // signed-out text instead of the general one.
    if (_sessionEnded)
        return AppLocalizations::of(this).deleteAccountSessionEnded();
    return DangerConfirmDialog::describeFailure(failure);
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
    // The stored error is finished text, not a key, so it has to be set again in the new language.
    // This must come before refresh, which puts it on screen.
    if (_sessionEnded)
        setErrorText(texts.deleteAccountSessionEnded());
    retranslateButtons();
    refresh();
}

void DeleteAccountDialog::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _agree->setEnabled(!isBusy() && !_sessionEnded);
    // Read-only rather than disabled: the field is locked against edits while a request runs and
    // after the session has ended, but can still hold the focus.
    _password->setReadOnly(isBusy() || _sessionEnded);
    _error->setText(errorText().value_or(QString()));
    _error->setVisible(errorText().has_value());
    refreshButtons(isConfirmEnabled(), texts.confirmDeleteAccount());
}

// Sends the deletion and reports how it ended. The dialog may be destroyed during the wait, so
// after the co_await its members are touched only behind the self pointer, and the texts are
// fetched beforehand.
QCoro::Task<void> DeleteAccountDialog::handleConfirmDelete()
{
    if (isBusy() || !_operations || !_agree->isChecked() || _sessionEnded)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    // As typed, like sign-in: a password with blanks around it must still delete its account.
    const QString password = _password->text();
    // Reached by Return with the agreement ticked and the field empty; the button is disabled in
    // that state.
    if (password.isEmpty()) {
        setErrorText(texts.passwordEmptyError());
        refresh();
        co_return;
    }
    // Both are set before the request leaves, so a change notice during the wait is already
    // measured against this attempt. Taking the count afresh keeps an earlier settlement from
    // being credited to it.
    _attempted = true;
    _settledBefore = _operations->deletionsSettled();
    QPointer<DeleteAccountDialog> self(this);
    auto remove = runConfirmed([this, password]() -> QCoro::Task<void> {
        // A second guard, inside the request's own coroutine: the dialog can go while the server
        // is awaited, and the 401 branch writes to a member.
        QPointer<DeleteAccountDialog> dialog(this);
        try {
            auto deleting = _operations->deleteAccount(password);
            co_await std::move(deleting);
        } catch (const ApiException& e) {
            // A session the server no longer takes: the account stays, the device is signed
            // out, and nothing more can be confirmed from here.
            if (dialog && e.statusCode() == 401)
                _sessionEnded = true;
            // Rethrown so that runConfirmed sees the failure; swallowing it here would make a
            // refused deletion look finished.
            throw;
        }
    });
    QPointer<QWidget> host = co_await std::move(remove);
    if (host) {
        // The answer has arrived, so later change notices must not make closeIfSettled announce
        // the same deletion as unconfirmed.
        if (self)
            _attempted = false;
        AppToast::show(host, texts.deleteAccountSuccess(),
                       {.icon = AppIcon::CheckCircle, .iconColor = AppColors::of(host, AppColorRole::Success)});
    } else if (self) {
        // Found done while the request was still out (the notice came while busy): no later
        // change may come to say it.
        closeIfSettled();
    }
}

QCoro::Task<std::optional<bool>> DeleteAccountDialog::show(QWidget* context, AccountDialogOperations* operations)
{
    // The layer gets the same 420 limit as the dialog's own constructor, so the two widths agree.
    auto task = DangerConfirmDialog::show(
        context, new DeleteAccountDialog(operations),
        {.layerName = QStringLiteral("delete_account_layer"), .maxWidth = maxWidth, .guarded = true, .focus = nullptr});
    co_return co_await std::move(task);
}
