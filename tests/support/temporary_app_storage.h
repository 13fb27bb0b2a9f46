#pragma once

#include "core/services/storage/app_storage.h"

#include <QTemporaryDir>

// A fresh installation's storage for one test: AppStorage over LMDB in a temporary folder,
// the device key kept in that store without a device host, no master key held. On
// destruction the key is dropped, the cached device key forgotten, the store closed and the
// folder removed.
//
//   std::unique_ptr<TemporaryAppStorage> storage = std::make_unique<TemporaryAppStorage>();
//   QVERIFY(storage->isValid());
class TemporaryAppStorage
{
public:
    TemporaryAppStorage();
    ~TemporaryAppStorage();
    TemporaryAppStorage(const TemporaryAppStorage&) = delete;
    TemporaryAppStorage& operator=(const TemporaryAppStorage&) = delete;

    // The folder exists and the memory-mapped store backs AppStorage.
    bool isValid() const;
    QString path() const { return _dir.path(); }
    const AppStorageOptions& options() const { return _options; }

private:
    QTemporaryDir _dir;
    AppStorageOptions _options;
    bool _wasHostFree = false;
};
