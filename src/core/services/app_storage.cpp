/*
 * Stores strings, integers and flags by key in one backend shared by the whole process.
 * Initialization tries a memory-mapped store first, then a JSON file, then plain memory, and keeps
 * the first that opens. The awaitable methods only wrap the Sync ones, which pass each call to the
 * current backend. Values written to an earlier backend are not carried over to its replacement,
 * so initialization has to come before the first write that matters.
 */
#include "core/services/app_storage.h"

#include "core/services/json_file_storage_backend.h"
#include "core/services/mapped_key_value_store.h"
#include "core/services/mapped_store_instance.h"
#include "core/services/memory_storage_backend.h"
#include "core/services/mmkv_storage_backend.h"

#include <QDebug>
#include <QStandardPaths>

namespace {
const QString mainInstanceName = QStringLiteral("qd_totp_v2");
}

// Never null: it starts in memory, and a replacement is fully built before the old backend is
// released, so backend() can dereference it even before initialization.
std::unique_ptr<StorageBackend> AppStorage::_backend = std::make_unique<MemoryStorageBackend>();
bool AppStorage::_usesMappedStore = false;

AppStorageOptions AppStorageOptions::platformDefault()
{
    AppStorageOptions options;
    // GenericDataLocation carries no application name, so the folder is appended here. When Qt
    // finds no location both folders stay empty, and the file fallback of initializeSync looks
    // through the environment instead.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!base.isEmpty()) {
        options.applicationSupportFolder = base + QStringLiteral("/quendrel-totp");
        options.mappedStoreFolder = options.applicationSupportFolder + QStringLiteral("/kvstore");
    }
    options.environment = [](const char* name) { return qEnvironmentVariable(name); };
    return options;
}

AppStorage& AppStorage::instance()
{
    static AppStorage storage;
    return storage;
}

StorageBackend& AppStorage::backend()
{
    return *_backend;
}

QCoro::Task<void> AppStorage::initialize(AppStorageOptions options)
{
    initializeSync(std::move(options));
    co_return;
}

void AppStorage::initializeSync(AppStorageOptions options)
{
    try {
        auto store = MappedKeyValueStore::open(options.mappedStoreFolder, options.initialMapSize);
        _backend = std::make_unique<MmkvStorageBackend>(store->instance(mainInstanceName));
        _usesMappedStore = true;
        qInfo().noquote() << QStringLiteral("启用内存映射存储 ") + mainInstanceName + QStringLiteral(", 根目录: ")
                + store->rootFolder();
        return;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("内存映射存储不可用: ") + QString::fromUtf8(e.what());
    }

    QString folder = options.applicationSupportFolder;
    // An empty std::function would throw when called, hence the check. The first non-empty
    // variable wins: with APPDATA unset and LOCALAPPDATA at D:/Local the folder is
    // D:/Local/quendrel-totp, and HOME is read only when all three are empty.
    if (folder.isEmpty() && options.environment) {
        for (const char* name : {"APPDATA", "LOCALAPPDATA", "USERPROFILE"}) {
            const QString value = options.environment(name);
            if (!value.isEmpty()) {
                folder = value + QStringLiteral("/quendrel-totp");
                break;
            }
        }
        if (folder.isEmpty()) {
            const QString home = options.environment("HOME");
            if (!home.isEmpty())
                folder = home + QStringLiteral("/.local/share/quendrel-totp");
        }
    }

    if (!folder.isEmpty()) {
        try {
            const QString path = folder + QStringLiteral("/app_storage.json");
            _backend = std::make_unique<JsonFileStorageBackend>(path);
            _usesMappedStore = false;
            qInfo().noquote() << QStringLiteral("启用 JsonFileStorageBackend 本地持久化存储: ") + path;
            return;
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("初始化本地文件存储失败: ") + QString::fromUtf8(e.what());
        }
    }

    // A memory backend already in use is kept with its values; a mapped or file backend from an
    // earlier call is dropped, so that the flag below matches what is in use.
    if (!dynamic_cast<MemoryStorageBackend*>(_backend.get()))
        _backend = std::make_unique<MemoryStorageBackend>();
    _usesMappedStore = false;
}

std::shared_ptr<MappedKeyValueStore> AppStorage::mappedStore()
{
    // The type of the backend decides here, not the flag, so the pointer is null whenever values
    // go to a file or to memory.
    if (auto* mapped = dynamic_cast<MmkvStorageBackend*>(_backend.get()))
        return mapped->instance()->store();
    return nullptr;
}

void AppStorage::resetForTesting()
{
    _backend = std::make_unique<MemoryStorageBackend>();
    _usesMappedStore = false;
}

// Completes without suspending, on the caller's thread, so a slow backend blocks the caller as
// much as in the Sync method. The other awaitable getters and setters work the same way.
QCoro::Task<std::optional<QString>> AppStorage::getString(const QString& key)
{
    co_return getStringSync(key);
}

QCoro::Task<void> AppStorage::setString(const QString& key, const QString& value)
{
    setStringSync(key, value);
    co_return;
}

QCoro::Task<std::optional<std::int64_t>> AppStorage::getInt(const QString& key)
{
    co_return getIntSync(key);
}

QCoro::Task<void> AppStorage::setInt(const QString& key, std::int64_t value)
{
    setIntSync(key, value);
    co_return;
}

QCoro::Task<std::optional<bool>> AppStorage::getBool(const QString& key)
{
    co_return getBoolSync(key);
}

QCoro::Task<void> AppStorage::setBool(const QString& key, bool value)
{
    setBoolSync(key, value);
    co_return;
}

QCoro::Task<void> AppStorage::remove(const QString& key)
{
    removeSync(key);
    co_return;
}

std::optional<QString> AppStorage::getStringSync(const QString& key)
{
    return backend().getString(key);
}

void AppStorage::setStringSync(const QString& key, const QString& value)
{
    backend().setString(key, value);
}

std::optional<std::int64_t> AppStorage::getIntSync(const QString& key)
{
    return backend().getInt(key);
}

void AppStorage::setIntSync(const QString& key, std::int64_t value)
{
    backend().setInt(key, value);
}

std::optional<bool> AppStorage::getBoolSync(const QString& key)
{
    return backend().getBool(key);
}

void AppStorage::setBoolSync(const QString& key, bool value)
{
    backend().setBool(key, value);
}

void AppStorage::removeSync(const QString& key)
{
    backend().remove(key);
}

void AppStorage::setStringsSync(const std::vector<std::pair<QString, QString>>& entries)
{
    if (entries.empty())
        return;
    // These two backends take the whole batch in one call; another one gets the entries one by one
    // in list order, so a failure midway leaves the earlier ones stored.
    if (auto* mapped = dynamic_cast<MmkvStorageBackend*>(_backend.get())) {
        mapped->instance()->setStrings(entries);
    } else if (auto* file = dynamic_cast<JsonFileStorageBackend*>(_backend.get())) {
        file->setStrings(entries);
    } else {
        for (const auto& [key, value] : entries)
            backend().setString(key, value);
    }
}
