// Opening a 10,000-record vault sealed under the device key: read every row from the
// memory-mapped store, verify and decrypt it, parse its record envelope. Compared with the
// bare AES-256-CBC + HMAC-SHA256 work on the same bytes on one core, done with OpenSSL directly, in the
// same run. Then single saves into that vault (row, index, pending-changes flag).
//
// The vault is written by a child process, so the peak memory measured here is the open's
// own, above what this process held when it started.
//   vault_open_bench [--repeat N]   opens N times (for a profiler); figures are the best run
#include "bench_clock.h"
#include "bench_vault.h"

#include "core/repositories/local_vault_repository.h"
#include "core/utils/crypto_primitives.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <sys/resource.h>
#include <vector>
#include "bench_stats.h"

using benchstats::median;

namespace {
using namespace benchvault;
constexpr int saveCount = 200;

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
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
    // OpenSSL at its quickest: cipher and MAC fetched once, one keyless HMAC context copied
    // per record, iv and ciphertext fed to the MAC without joining them.
    QByteArray out(1 << 16, Qt::Uninitialized);
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* keyless = EVP_MAC_CTX_new(hmac);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    EVP_MAC_CTX_set_params(keyless, params);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto u = [](const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); };
    double best = 1e300;
    int sink = 0;
    for (int run = 0; run < 3; ++run) {
        BenchClock clock;
        clock.start();
        for (std::size_t i = 0; i < cts.size(); ++i) {
            unsigned char mac[32];
            std::size_t macLength = 0;
            EVP_MAC_CTX* macCtx = EVP_MAC_CTX_dup(keyless);
            EVP_MAC_init(macCtx, key.data(), 32, nullptr);
            EVP_MAC_update(macCtx, u(ivs[i]), static_cast<size_t>(ivs[i].size()));
            EVP_MAC_update(macCtx, u(cts[i]), static_cast<size_t>(cts[i].size()));
            EVP_MAC_final(macCtx, mac, &macLength, sizeof mac);
            EVP_MAC_CTX_free(macCtx);
            int n1 = 0, n2 = 0;
            EVP_DecryptInit_ex(ctx, aes, nullptr, key.data(), u(ivs[i]));
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1, u(cts[i]), static_cast<int>(cts[i].size()));
            EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2);
            sink += mac[0] + n1 + n2;
        }
        best = std::min(best, clock.cpuMs());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_MAC_CTX_free(keyless);
    EVP_MAC_free(hmac);
    EVP_CIPHER_free(aes);
    if (sink == -1)
        std::puts("");
    return best;
}

struct OpenFigures
{
    double wall = 0, cpu = 0;
    int opened = 0;
};

// The app's load of the vault: each row read, verified, decrypted and parsed as it comes,
// spread over the cores. Both its wall time and the CPU time of all its threads count: the
// cores it takes are cores the rest of the machine does not have.
OpenFigures openVault(QList<TotpRecord>& records)
{
    records.clear();
    OpenFigures figures;
    const double cpuStart = BenchClock::processCpuNow();
    BenchClock clock;
    clock.start();
    records = VaultLoad().open();
    figures.wall = clock.wallMs();
    figures.cpu = BenchClock::processCpuNow() - cpuStart;
    figures.opened = int(records.size());
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    int repeat = 1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0)
            repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    nameTimeZoneOnce();
    // Freed memory stays with the allocator, so the runs after the first measure the work rather
    // than the machine's cost of handing out fresh pages (high on virtual machines). The first,
    // cold open is printed on its own.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const double startMiB = residentMiB();
    QTemporaryDir dir;
    const QString folder = dir.path();
    if (!writeVaultInChild(argc, argv, folder)) {
        std::fprintf(stderr, "writing the vault failed\n");
        return 1;
    }

    QCoreApplication app(argc, argv);
    initStorage(folder);
    if (!AppStorage::usesMappedStore()) {
        std::fprintf(stderr, "memory-mapped store unavailable\n");
        return 1;
    }
    const SecretBytes deviceKey = benchvault::deviceKey();

    // The first open gives the peak memory; the read and the open are then timed in runs of
    // their own.
    QList<TotpRecord> records;
    OpenFigures best = openVault(records);
    const OpenFigures cold = best;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakAboveStart = static_cast<double>(usage.ru_maxrss) / 1024.0 - startMiB;
    records.clear();
    const int runs = std::max(repeat, 3) + 1;
    double bestReadCpu = 1e300, bestReadWall = 0;
    for (int run = 0; run < runs; ++run) {
        BenchClock clock;
        clock.start();
        const QList<EncryptedVaultRow> rows = MmkvVaultRowStore(AppStorage::instance()).readAllRows();
        if (clock.cpuMs() < bestReadCpu) {
            bestReadCpu = clock.cpuMs();
            bestReadWall = clock.wallMs();
        }
    }
    // The best wall time and the best CPU time each, as the load of the shared machine may
    // slow either in any one run.
    double bestCpu = best.cpu;
    for (int run = 1; run < runs; ++run) {
        const OpenFigures next = openVault(records);
        if (next.wall < best.wall)
            best = next;
        bestCpu = std::min(bestCpu, next.cpu);
    }
    const QList<EncryptedVaultRow> rows = MmkvVaultRowStore(AppStorage::instance()).readAllRows();
    qsizetype payloadBytes = 0;
    for (const EncryptedVaultRow& row : rows)
        payloadBytes += row.encryptedPayload.size();
    const double cryptoMs = rawCryptoMs(rows, deviceKey);

    // Single saves into the open vault: an edit of an existing record, then a new record.
    MmkvVaultRowStore store(AppStorage::instance());
    LocalVaultRepository bookkeeping(AppStorage::instance());
    std::vector<double> editCpu, editWall, createCpu, createWall;
    for (int i = 0; i < saveCount; ++i) {
        const bool create = i % 2 == 1;
        TotpRecordFields fields = makeRecord(create ? recordCount + i : i * 37 % recordCount).fields();
        fields.notes = QStringLiteral("edited %1").arg(i);
        VaultLocalRowOptions dirtyRow;
        dirtyRow.dirty = true;
        dirtyRow.pendingOp = create ? VaultPendingOp::create : VaultPendingOp::update;
        BenchClock clock;
        clock.start();
        const std::optional<EncryptedVaultRow> sealed =
            keyManager().encryptLocalRow(TotpRecord(std::move(fields)), deviceKey, false, dirtyRow);
        QCoro::waitFor(store.putRow(*sealed));
        QCoro::waitFor(bookkeeping.setPendingLocalChanges(true));
        (create ? createCpu : editCpu).push_back(clock.cpuMs());
        (create ? createWall : editWall).push_back(clock.wallMs());
    }

    const double ratio = best.wall / cryptoMs;
    const double cpuRatio = bestCpu / cryptoMs;
    std::printf("load average (1 min):      %s\n", benchLoadAverage().c_str());
    std::printf("records opened:            %d of %d (%lld payload characters)\n", best.opened, recordCount,
                static_cast<long long>(payloadBytes));
    std::printf("figures: best of %d\n", runs);
    std::printf("read rows from LMDB:       %8.1f ms thread CPU (%.1f wall)  (target < 25 ms)\n", bestReadCpu, bestReadWall);
    std::printf("open vault (read+verify+decrypt+parse): %8.1f ms wall on %d cores  (target < 150 ms)\n", best.wall,
                QThread::idealThreadCount());
    std::printf("                           %8.1f ms CPU of all threads\n", bestCpu);
    std::printf("first (cold) open:         %8.1f ms wall (%.1f ms CPU of all threads)\n", cold.wall, cold.cpu);
    std::printf("raw AES-256-CBC + HMAC-SHA256, same bytes: %8.1f ms thread CPU, one core\n", cryptoMs);
    std::printf("wall time to one-core crypto:            %6.2fx  (target <= 2.5x: %s)\n", ratio,
                ratio <= 2.5 ? "met" : "NOT met");
    std::printf("CPU of all threads to one-core crypto:   %6.2fx  (target <= 4x: %s)\n", cpuRatio,
                cpuRatio <= 4 ? "met" : "NOT met");
    std::printf("peak memory above start:   %8.1f MiB  (target < 40 MiB; max RSS %.1f MiB)\n", peakAboveStart,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::printf("one save, edited record:   %8.2f ms median (%.2f wall)  (target < 3 ms)\n", median(editCpu), median(editWall));
    std::printf("one save, new record:      %8.2f ms median (%.2f wall)  (target < 3 ms)\n", median(createCpu),
                median(createWall));
    return best.opened == recordCount ? 0 : 1;
}
