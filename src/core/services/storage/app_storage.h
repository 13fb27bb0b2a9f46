#pragma once

#include "core/services/storage/storage_startup_failure.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class MappedKeyValueStore;
class StorageBackend;

// Where AppStorage keeps its data. Tests point every folder at a temporary one.
struct AppStorageOptions
{
    // The app's own data folder (application-support); empty when the platform names none.
    QString applicationSupportFolder;
    // Folder of the memory-mapped store's environment; empty makes the store unavailable.
    QString mappedStoreFolder;
    std::size_t initialMapSize = std::size_t(8) << 20;
    // Reads an environment variable (APPDATA, LOCALAPPDATA, USERPROFILE, HOME).
    std::function<QString(const char* name)> environment;

    // ~/.local/share/quendrel-totp, the store in its "kvstore" sub-folder.
    static AppStorageOptions platformDefault();
};

// The process-wide store of small values (text, 64-bit integers, booleans), forwarding to one
// backend chosen once by initialize(): the memory-mapped store, else the JSON file
// "app_storage.json", else memory. A key holds one type; a read with another type is null.
// The JSON file stands in only where no mapped store was ever made: a store that exists but
// is damaged or refuses to open is reported (startupFailure) and the app does not start on
// an empty store in its place.
class AppStorage
{
public:
    static AppStorage& instance();

    // Chooses the backend; never fails.
    static QCoro::Task<void> initialize(AppStorageOptions options = AppStorageOptions::platformDefault());
    static void initializeSync(AppStorageOptions options = AppStorageOptions::platformDefault());

    // True only while the memory-mapped store backs AppStorage.
    static bool usesMappedStore() { return _usesMappedStore; }
    // The environment behind the mapped backend (null otherwise); the row store opens its own
    // instance in it.
    static std::shared_ptr<MappedKeyValueStore> mappedStore();
    // Set when the last initialize() found a store it must not replace; AppStorage then runs
    // on memory only, and the app shows the failure instead of starting.
    static const std::optional<StorageStartupFailure>& startupFailure() { return _startupFailure; }
    // Runs initialize() again with the options of the last run.
    static void retryInitialization();
    // Renames the damaged store or file with a time stamp (never deletes it), then initialises
    // again, so the app starts empty. False, with the reason, when the rename fails.
    static bool moveDamagedAsideAndRetry(QString* error = nullptr);

    QCoro::Task<std::optional<QString>> getString(const QString& key);
    QCoro::Task<void> setString(const QString& key, const QString& value);
    QCoro::Task<std::optional<std::int64_t>> getInt(const QString& key);
    QCoro::Task<void> setInt(const QString& key, std::int64_t value);
    QCoro::Task<std::optional<bool>> getBool(const QString& key);
    QCoro::Task<void> setBool(const QString& key, bool value);
    QCoro::Task<void> remove(const QString& key);

    std::optional<QString> getStringSync(const QString& key);
    void setStringSync(const QString& key, const QString& value);
    std::optional<std::int64_t> getIntSync(const QString& key);
    void setIntSync(const QString& key, std::int64_t value);
    std::optional<bool> getBoolSync(const QString& key);
    void setBoolSync(const QString& key, bool value);
    void removeSync(const QString& key);
    // Several texts in one write (one transaction, or one rewrite of the file).
    void setStringsSync(const std::vector<std::pair<QString, QString>>& entries);
    // Every key that starts with the prefix.
    QStringList keysWithPrefixSync(const QString& prefix);

protected:
    // The process's one store; a subclass only adds ways to set the backend.
    AppStorage() = default;

    static std::unique_ptr<StorageBackend> _backend;
    static bool _usesMappedStore;
    static std::optional<StorageStartupFailure> _startupFailure;

private:
    static StorageBackend& backend();

    static void fail(StorageStartupFailure failure);

    static std::optional<AppStorageOptions> _lastOptions;
};
