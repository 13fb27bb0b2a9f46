/*
 * Answers the empty vault guide's three actions: both imports show an info toast and finish with
 * 0, while the restore is handed to the session controller and its answer passed on. The toast and
 * the 0 come without any waiting.
 */
#include "features/totp/controller_empty_vault_guide_operations.h"

#include "core/localization/app_locale_state.h"
#include "features/session/session_controller.h"
#include "widgets/app_toast.h"

namespace {
void sayImportComesLater(QWidget* context)
{
    AppToast::showInfo(context, AppLocaleState::pick(QStringLiteral("导入功能将在后续版本中提供"),
                                                     QStringLiteral("Importing comes in a later version")));
}
} // namespace

ControllerEmptyVaultGuideOperations::ControllerEmptyVaultGuideOperations(SessionController* controller)
    : _controller(controller)
{
}

QCoro::Task<int> ControllerEmptyVaultGuideOperations::importFromGoogleAuthenticatorQr(QWidget* context)
{
    sayImportComesLater(context);
    co_return 0;
}

QCoro::Task<int> ControllerEmptyVaultGuideOperations::importFromThirdPartyApps(QWidget* context)
{
    sayImportComesLater(context);
    co_return 0;
}

QCoro::Task<bool> ControllerEmptyVaultGuideOperations::restoreFromSystemBackupFile()
{
    // The weak pointer reads null once the controller is destroyed; there is then nothing to
    // restore into.
    if (!_controller)
        co_return false;
    auto restore = _controller->restoreFromSystemBackupFile();
    co_return co_await std::move(restore);
}
