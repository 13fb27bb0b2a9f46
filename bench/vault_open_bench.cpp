// Opening a 10,000-record vault sealed under the device key: read every row from the
// memory-mapped store, verify and decrypt it, parse its record envelope. Compared with the
// bare AES-256-CBC + HMAC-SHA256 work on the same bytes, done with OpenSSL directly.
#include "core/models/totp_record.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/app_storage.h"
#include "core/services/device_secret_wrapper.h"
#include "core/services/rescue_backup_service.h"
#include "core/services/security_service.h"
#include "core/services/vault_key_manager.h"
#include "core/utils/crypto_primitives.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <sys/resource.h>

namespace {
constexpr int recordCount = 10000;

TotpRecord makeRecord(int i)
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

double rawCryptoMs(const QList<EncryptedVaultRow>& rows, const SecretBytes& key)
{
    // Decode outside the timed part: only the cipher and the MAC are measured.
    std::vector<QByteArray> ivs, tags, cts;
    for (const auto& row : rows) {
        const QStringList parts = row.encryptedPayload.split(QLatin1Char(':'));
        ivs.push_back(QByteArray::fromBase64(parts[0].toLatin1()));
        tags.push_back(QByteArray::fromBase64(parts[1].toLatin1()));
        cts.push_back(QByteArray::fromBase64(parts[2].toLatin1()));
    }
    QByteArray out(1 << 16, Qt::Uninitialized);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QElapsedTimer timer;
    timer.start();
    int sink = 0;
    for (std::size_t i = 0; i < cts.size(); ++i) {
        unsigned char mac[32];
        unsigned int macLength = 0;
        const QByteArray macInput = ivs[i] + cts[i];
        HMAC(EVP_sha256(), key.data(), 32, reinterpret_cast<const unsigned char*>(macInput.constData()),
             static_cast<size_t>(macInput.size()), mac, &macLength);
        int n1 = 0, n2 = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), reinterpret_cast<const unsigned char*>(ivs[i].constData()));
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                          reinterpret_cast<const unsigned char*>(cts[i].constData()), static_cast<int>(cts[i].size()));
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2);
        sink += mac[0] + n1 + n2;
    }
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    EVP_CIPHER_CTX_free(ctx);
    if (sink == -1)
        std::puts("");
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    AppStorageOptions options;
    options.applicationSupportFolder = dir.path();
    options.mappedStoreFolder = dir.filePath(QStringLiteral("kvstore"));
    AppStorage::initializeSync(options);
    if (!AppStorage::usesMappedStore()) {
        std::fprintf(stderr, "memory-mapped store unavailable\n");
        return 1;
    }

    VaultKeyManager keys(AppStorage::instance(), SecurityService::instance(), RescueBackupService::instance(), DeviceSecretWrapper::instance());
    const SecretBytes deviceKey = CryptoPrimitives::randomSecret(32);
    {
        MmkvVaultRowStore store(AppStorage::instance());
        QList<EncryptedVaultRow> rows;
        for (int i = 0; i < recordCount; ++i)
            rows.append(*keys.encryptLocalRow(makeRecord(i), deviceKey, false));
        QCoro::waitFor(store.putRows(rows));
    }

    MmkvVaultRowStore store(AppStorage::instance());
    QElapsedTimer timer;
    timer.start();
    const QList<EncryptedVaultRow> rows = store.readAllRows();
    const double readMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    int opened = 0;
    qsizetype payloadBytes = 0;
    for (const EncryptedVaultRow& row : rows) {
        payloadBytes += row.encryptedPayload.size();
        if (keys.decryptLocalRow(row, deviceKey).first)
            ++opened;
    }
    const double totalMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const double cryptoMs = rawCryptoMs(rows, deviceKey);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("records opened:            %d of %d (%lld payload characters)\n", opened, recordCount, static_cast<long long>(payloadBytes));
    std::printf("read rows from LMDB:       %8.1f ms\n", readMs);
    std::printf("open vault (read+verify+decrypt+parse): %8.1f ms  (target < 200 ms)\n", totalMs);
    std::printf("raw AES-256-CBC + HMAC-SHA256, same bytes: %8.1f ms\n", cryptoMs);
    std::printf("ratio to raw crypto:       %8.1fx  (target <= 10x)\n", totalMs / cryptoMs);
    std::printf("peak memory (max RSS):     %8.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return opened == recordCount ? 0 : 1;
}
