// Stored rows, id lists and 1.x entries from disk: unreadable input is skipped, never a crash.
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/legacy_migration_service.h"
#include "core/services/rescue_backup_service.h"
#include "core/services/security_service.h"
#include "core/services/vault_key_manager.h"
#include "core/services/app_storage.h"
#include "core/services/device_secret_wrapper.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdlib>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)MmkvVaultRowStore::parseIdList(text);
    (void)LocalVaultRepository::parseIdSet(text);
    (void)LegacyMigrationService::parseLegacyEntriesJson(text);
    // Read from the stored bytes (rows in the written form by the quick reader), a row is
    // the same as read from its text by the general one.
    const auto fromBytes = MmkvVaultRowStore::parseRowUtf8(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const auto fromText = MmkvVaultRowStore::parseRow(text);
    if (fromBytes.has_value() != fromText.has_value() || (fromBytes && fromBytes->toJson() != fromText->toJson()))
        std::abort();
    if (const auto& row = fromText) {
        static VaultKeyManager keys(AppStorage::instance(), SecurityService::instance(), RescueBackupService::instance(),
                                    DeviceSecretWrapper::instance());
        SecretBytes deviceKey(32);
        (void)keys.decryptLocalRow(*row, deviceKey);
        (void)row->toJson().dump();
    }
    return 0;
}
