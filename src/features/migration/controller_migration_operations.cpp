#include "features/migration/controller_migration_operations.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/app_exception.h"
#include "features/session/session_controller.h"

ControllerMigrationOperations::ControllerMigrationOperations(SessionController* controller) : _controller(controller) {}

QList<TotpRecord> ControllerMigrationOperations::existingRecords() const
{
    return _controller ? _controller->records() : QList<TotpRecord>();
}

QCoro::Task<int> ControllerMigrationOperations::importBackupRecords(QList<TotpRecord> records, bool merge)
{
    if (!_controller)
        co_return 0;
    auto import = _controller->importBackupRecords(std::move(records), merge);
    co_return co_await std::move(import);
}

FileDialogs& ControllerMigrationOperations::fileDialogs(QWidget* context)
{
    _dialogs.setContext(context);
    return _dialogs;
}

QCoro::Task<std::optional<QString>> ControllerMigrationOperations::scanQrCode(QWidget* context)
{
    Q_UNUSED(context);
    throw AppException(AppLocaleState::pick(QStringLiteral("当前版本尚未提供扫码功能"),
                                            QStringLiteral("No QR scanner is available in this version")));
    co_return std::nullopt;
}
