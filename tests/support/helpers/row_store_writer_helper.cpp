// Saves rows into the row store of a data folder, as a second app process would:
//   row_store_writer_helper <data folder> <first id> <count> [<go file>]
// With a go file it waits until that file exists, so several writers start together.
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/app_storage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: %s <data folder> <first id> <count> [<go file>]\n", argv[0]);
        return 2;
    }
    AppStorageOptions options;
    options.applicationSupportFolder = args.at(1);
    options.mappedStoreFolder = args.at(1) + QStringLiteral("/kvstore");
    AppStorage::initializeSync(options);
    if (!AppStorage::usesMappedStore()) {
        std::fprintf(stderr, "the mapped store did not open\n");
        return 3;
    }
    if (args.size() > 4) {
        while (!QFileInfo::exists(args.at(4)))
            QThread::usleep(500);
    }
    const qint64 first = args.at(2).toLongLong();
    const int count = args.at(3).toInt();
    MmkvVaultRowStore store(AppStorage::instance());
    for (int i = 0; i < count; ++i) {
        EncryptedVaultRow row;
        row.id = first + i;
        row.encryptedPayload = QStringLiteral("payload-") + QString::number(row.id);
        row.dirty = true;
        // The store's operations run to the end without suspending.
        auto task = store.putRow(row);
        Q_UNUSED(task);
    }
    return 0;
}
