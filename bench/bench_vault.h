#pragma once

// A vault of 10,000 device-sealed records in a fresh store, written by a child process so
// that the parent measures its own open alone (memory included). Shared by the benches that
// open it.
#include "core/models/totp_record.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/local_vault_sync_bookkeeping.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/vault/device_secret_wrapper.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/sync/vault_record_remote.h"
#include "core/services/backup/vault_rescue_mirror.h"
#include "core/services/vault/vault_row_cipher.h"
#include "core/services/sync/vault_sync_coordinator.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace benchvault {

constexpr int recordCount = 10000;

// The same index gives the same record in every run. Ids run from 1000 to 10999, while issuer and
// site repeat every 97 records: 0 and 97 both give "Service 0". Name, password and notes carry the
// index, so they differ between records; the secret is shared by all.
inline TotpRecord makeRecord(int i)
{
    TotpRecordFields fields;
    fields.id = 1000 + i;
    fields.name = QStringLiteral("user%1@example.com").arg(i);
    fields.issuer = QStringLiteral("Service %1").arg(i % 97);
    fields.secret = QStringLiteral("JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI");
    fields.password = QStringLiteral("pa55-word-%1-with-some-length").arg(i);
    fields.websiteUrl = QStringLiteral("https://service%1.example.com/login").arg(i % 97);
    fields.notes = QStringLiteral("Recovery codes kept offline; account opened in 2019 for the team budget (%1).").arg(i);
    fields.folder = QStringLiteral("Work");
    fields.syncVersion = i;
    fields.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000000 + i);
    fields.updatedAt = fields.createdAt;
    return TotpRecord(std::move(fields));
}

// A fixed pattern instead of random bytes, because the child seals with it and the parent must
// arrive at the same key by itself. The cast wraps at 256: byte 19 is 252, byte 20 is 265 and so
// becomes 9.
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

// Built on the first call and then kept for the process, so initStorage has to run before that
// call.
inline VaultKeyManager& keyManager()
{
    static VaultKeyManager keys(AppStorage::instance(), SecurityService::instance(), RescueBackupService::instance(),
                                DeviceSecretWrapper::instance());
    return keys;
}

// The app's load of the stored vault: the sync coordinator over the row store and the local
// bookkeeping, rows opened with the bench's device key; no server, no rescue copy.
class VaultLoad
{
public:
    VaultLoad()
        : _repository(AppStorage::instance())
        , _bookkeeping(_repository)
        , _store(AppStorage::instance())
        , _coordinator(_bookkeeping, _store, _remote, _cipher, _rescue)
    {
    }
    // The records opened.
    QList<TotpRecord> open()
    {
        // Blocks until the coroutine ends, running an event loop meanwhile, so a QCoreApplication
        // must exist. Only then are the decrypted records read.
        QCoro::waitFor(_coordinator.loadFromLocalStore(false));
        return _coordinator.decryptedRecords();
    }

private:
    struct Cipher : VaultRowCipher
    {
        // The qualified name is needed: a plain deviceKey() here would find this member and not
        // the function of the namespace.
        QCoro::Task<SecretBytes> deviceKey() override { co_return benchvault::deviceKey(); }
        std::shared_ptr<SecretBytes> masterKey() const override { return nullptr; }
        std::optional<EncryptedVaultRow> encryptLocalRow(const TotpRecord& record, const SecretBytes& key, bool master,
                                                         const VaultLocalRowOptions& options) override
        {
            return keyManager().encryptLocalRow(record, key, master, options);
        }
        std::optional<TotpRecord> encryptRecord(const TotpRecord&) override { return std::nullopt; }
    };
    // Writes echo the record they were given and reads find nothing, so a load involves no network
    // wait.
    struct NoRemote : VaultRecordRemote
    {
        QCoro::Task<TotpRecord> createRecord(const TotpRecord& record) override { co_return record; }
        QCoro::Task<TotpRecord> updateRecord(const TotpRecord& record) override { co_return record; }
        QCoro::Task<std::optional<qint64>> deleteRecord(qint64) override { co_return std::nullopt; }
        QCoro::Task<std::optional<TotpRecord>> getRecord(qint64) override { co_return std::nullopt; }
        QCoro::Task<QList<TotpRecord>> recordsChangedSince(qint64) override { co_return {}; }
    };
    struct NoRescue : VaultRescueMirror
    {
        QCoro::Task<bool> syncRescueBackup(QList<TotpRecord>) override { co_return false; }
        QCoro::Task<bool> syncEncryptedRowsBackup(QList<EncryptedVaultRow>) override { co_return false; }
    };

    LocalVaultRepository _repository;
    LocalVaultSyncBookkeeping _bookkeeping;
    MmkvVaultRowStore _store;
    NoRemote _remote;
    Cipher _cipher;
    NoRescue _rescue;
    // Declared last on purpose: members are constructed in declaration order, and this one is
    // built from the five before it. It is also destroyed first, while they still exist.
    VaultSyncCoordinator _coordinator;
};

// As the host program does: the time zone is read once, not checked on disk per date.
inline void nameTimeZoneOnce()
{
    // A TZ already set is kept, even an empty one.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

// Seals and stores the vault in folder from a child process; false when that failed.
inline bool writeVaultInChild(int argc, char** argv, const QString& folder)
{
    // Pending output would otherwise be copied into the child by fork and could be printed twice.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        QCoreApplication app(argc, argv);
        initStorage(folder);
        // Exit code 1 reaches the caller as false, so a vault is only reported as written when the
        // mapped store is in use.
        if (!AppStorage::usesMappedStore())
            std::_Exit(1);
        const SecretBytes key = deviceKey();
        MmkvVaultRowStore store(AppStorage::instance());
        QList<EncryptedVaultRow> rows;
        for (int i = 0; i < recordCount; ++i)
            rows.append(*keyManager().encryptLocalRow(makeRecord(i), key, false));
        // Waited for before leaving, since _Exit runs no destructors and no exit handlers.
        QCoro::waitFor(store.putRows(rows));
        std::_Exit(0);
    }
    int status = 0;
    // A failed fork gives -1 and stops the test before waitpid; a child ended by a signal fails
    // WIFEXITED.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace benchvault
