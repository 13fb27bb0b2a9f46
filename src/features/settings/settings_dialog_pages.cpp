/*
 * Fills the dialog entries of the settings page with coroutines. Each one checks that the session
 * still exists, creates an operations object over it in its own frame, opens the dialog with a
 * pointer to that object and waits for the dialog to finish. The object therefore stays valid for
 * as long as the dialog can call it. The account dialogs report their answer to the page as a
 * bool.
 */
#include "features/settings/settings_dialog_pages.h"

#include "features/account/change_password_dialog.h"
#include "features/account/clear_data_dialog.h"
#include "features/account/controller_account_dialog_operations.h"
#include "features/account/delete_account_dialog.h"
#include "features/session/session_controller.h"
#include "features/vault/controller_vault_encryption_operations.h"
#include "features/vault/controller_vault_health_operations.h"
#include "features/vault/vault_health_dialog.h"
#include "features/vault/vault_management_sheet.h"

#include <QPointer>

void SettingsDialogPages::fill(SettingsScreen::Pages& pages, SessionController& controller,
                               const DeviceServices& devices)
{
    // Each operations object lives as long as its dialog: the calls hand back the session's
    // own tasks, so work already started completes after the dialog has gone.
    QPointer<SessionController> session(&controller);
    // The lambdas keep pointers to the services and not the reference to the DeviceServices
    // object, which only has to last for this call. The services themselves must outlive the
    // filled entries.
    ClipboardGuardService* clipboard = &devices.clipboard;
    // Captures live in the lambda object and not in the coroutine frame, so they are read before
    // the co_await and not after it.
    pages.vaultEncryption = [session, clipboard](QWidget* context) -> QCoro::Task<void> {
        if (!session)
            co_return;
        ControllerVaultEncryptionOperations operations(*session);
        auto task = VaultManagementSheet::handleTileTap(context, &operations, *clipboard);
        co_await std::move(task);
    };
    RescueBackupService* rescueBackup = &devices.rescueBackup;
    // The encryption flag and the records come by value, so the dialog works on them as they were
    // when it was opened.
    pages.vaultHealth = [session, rescueBackup](QWidget* context, bool encrypted,
                                                QList<TotpRecord> records) -> QCoro::Task<void> {
        if (!session)
            co_return;
        ControllerVaultHealthOperations operations(*session, *rescueBackup);
        auto task = VaultHealthDialog::show(context, &operations, encrypted, std::move(records));
        co_await std::move(task);
    };
    CaptchaService* captcha = &devices.captcha;
    pages.changePassword = [session, captcha](QWidget* context) -> QCoro::Task<bool> {
        if (!session)
            co_return false;
        ControllerAccountDialogOperations operations(*session);
        auto task = ChangePasswordDialog::show(context, &operations, *captcha);
        const std::optional<bool> answer = co_await std::move(task);
        // A dialog closed without an answer counts as false, so the page treats it like a refusal.
        co_return answer.value_or(false);
    };
    // The export callback is moved on to the dialog, which is thus able to start a backup without
    // knowing the page.
    pages.clearData = [session](QWidget* context, SettingsScreen::ExportCallback exportBackup) -> QCoro::Task<bool> {
        if (!session)
            co_return false;
        ControllerAccountDialogOperations operations(*session);
        auto task = ClearDataDialog::show(context, &operations, std::move(exportBackup));
        const std::optional<bool> answer = co_await std::move(task);
        co_return answer.value_or(false);
    };
    pages.deleteAccount = [session](QWidget* context) -> QCoro::Task<bool> {
        if (!session)
            co_return false;
        ControllerAccountDialogOperations operations(*session);
        auto task = DeleteAccountDialog::show(context, &operations);
        const std::optional<bool> answer = co_await std::move(task);
        co_return answer.value_or(false);
    };
}
