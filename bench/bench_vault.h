#pragma once

// A vault of 10,000 device-sealed records in a fresh store, written by a child process so
// that the parent measures its own open alone (memory included). Shared by the benches that
// open it.
#include "core/models/totp_record.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/app_storage.h"
#include "core/services/device_secret_wrapper.h"
#include "core/services/rescue_backup_service.h"
#include "core/services/security_service.h"
#include "core/services/vault_key_manager.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace benchvault {

constexpr int recordCount = 10000;

inline TotpRecord makeRecord(int i)
{
    TotpRecordFields fields;
    fields.id = 1000 + i;
    fields.name = QStringLiteral("user%1@example.com").arg(i);
    fields.issuer = QStringLiteral("Service %1").arg(i % 97);
    fields.secret = QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");
    fields.password = QStringLiteral("pa55-word-%1-with-some-length").arg(i);
    fields.websiteUrl = QStringLiteral("https://service%1.example.com/login").arg(i % 97);
    fields.notes = QStringLiteral("Recovery codes kept offline; account opened in 2019 for the team budget (%1).").arg(i);
    fields.folder = QStringLiteral("Work");
    fields.syncVersion = i;
    fields.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000000 + i);
    fields.updatedAt = fields.createdAt;
    return TotpRecord(std::move(fields));
}

inline SecretBytes deviceKey()
{
    SecretBytes key(32);
    for (int i = 0; i < 32; ++i)
        key.data()[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return key;
}

inline void initStorage(const QString& folder)
{
    AppStorageOptions options;
    options.applicationSupportFolder = folder;
    options.mappedStoreFolder = QDir(folder).filePath(QStringLiteral("kvstore"));
    AppStorage::initializeSync(options);
}

inline VaultKeyManager& keyManager()
{
    static VaultKeyManager keys(AppStorage::instance(), SecurityService::instance(), RescueBackupService::instance(),
                                DeviceSecretWrapper::instance());
    return keys;
}

// As the host program does: the time zone is read once, not checked on disk per date.
inline void nameTimeZoneOnce()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

// Seals and stores the vault in folder from a child process; false when that failed.
inline bool writeVaultInChild(int argc, char** argv, const QString& folder)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        QCoreApplication app(argc, argv);
        initStorage(folder);
        if (!AppStorage::usesMappedStore())
            std::_Exit(1);
        const SecretBytes key = deviceKey();
        MmkvVaultRowStore store(AppStorage::instance());
        QList<EncryptedVaultRow> rows;
        for (int i = 0; i < recordCount; ++i)
            rows.append(*keyManager().encryptLocalRow(makeRecord(i), key, false));
        QCoro::waitFor(store.putRows(rows));
        std::_Exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace benchvault
