// Stored rows, id lists and 1.x entries from disk: unreadable input is skipped, never a crash.
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/backup/legacy_migration_service.h"
#include "core/services/vault/vault_row_cipher.h"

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
        SecretBytes deviceKey(32);
        (void)VaultRowCipher::openLocalRow(*row, deviceKey, nullptr);
        (void)row->toJson().dump();
    }
    return 0;
}
