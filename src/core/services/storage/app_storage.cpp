/*
 * Picks one place for small settings and forwards reads and writes to it. initializeSync tries the
 * mapped store, then a JSON file, then memory, and leaves its choice in the static _backend that
 * the accessors share. When data already on disk cannot be used, fail records the reason and
 * switches to memory; moveDamagedAsideAndRetry can then rename that data and run the choice again
 * with the remembered options. Values set before initialization live in memory and are not carried
 * over to a persistent backend.
 */
#include "core/services/storage/app_storage.h"

#include "core/services/storage/json_file_storage_backend.h"
#include "core/services/storage/mapped_key_value_store.h"
#include "core/services/storage/mapped_store_instance.h"
#include "core/services/storage/memory_storage_backend.h"
#include "core/services/storage/mmkv_storage_backend.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Names the database inside the mapped environment. With another name openDatabase would create a
// fresh, empty database and the values saved so far would no longer be found.
const QString mainInstanceName = QStringLiteral("qd_totp_v2");

// The data folder holds the wrapped keys and the store: owner only.
void makePrivateFolder(const QString& folder)
{
    // mkpath also succeeds for a folder that already exists, so the permissions below are
    // tightened again on each start and not just on creation.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A store was made here once: the folder is there (or something in its place) with a data file.
bool storeWasMade(const QString& folder)
{
    const QFileInfo info(folder);
    // exists() follows links and is false for a link whose target is gone, so isSymLink() is asked
    // as well: a dangling link still counts as something in the store's place.
    if (folder.isEmpty() || (!info.exists() && !info.isSymLink()))
        return false;
    // An empty folder gives false, a folder with data.mdb gives true, and a plain file or dangling
    // link at this path gives true as well.
    return !info.isDir() || QFileInfo::exists(folder + QStringLiteral("/data.mdb"));
}
} // namespace

// Starts as a memory backend so that backend() has an object to dereference even before
// initialize() has run.
std::unique_ptr<StorageBackend> AppStorage::_backend = std::make_unique<MemoryStorageBackend>();
bool AppStorage::_usesMappedStore = false;
std::optional<StorageStartupFailure> AppStorage::_startupFailure;
std::optional<AppStorageOptions> AppStorage::_lastOptions;

AppStorageOptions AppStorageOptions::platformDefault()
{
    AppStorageOptions options;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a base location both folders stay empty. The mapped store then refuses to open, and
    // initializeSync looks for a folder through the environment variables.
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

// Nothing is awaited here: the backend is chosen in the one synchronous call.
QCoro::Task<void> AppStorage::initialize(AppStorageOptions options)
{
    initializeSync(std::move(options));
    co_return;
}

void AppStorage::fail(StorageStartupFailure failure)
{
    // Logged before the move below, which may leave the strings in failure empty.
    qCritical().noquote() << QStringLiteral("本地存储无法启动 (") + failure.damagedPath + QStringLiteral("): ") + failure.detail;
    _startupFailure = std::move(failure);
    // Nothing is persisted until the failure is resolved: no write may land in a store
    // that would hide the real one.
    _backend = std::make_unique<MemoryStorageBackend>();
    _usesMappedStore = false;
}

void AppStorage::initializeSync(AppStorageOptions options)
{
    // Remembered before anything can fail, so that a retry after a failure uses the same folders
    // and map size.
    _lastOptions = options;
    // A failure from an earlier run must not outlive a retry that succeeds.
    _startupFailure.reset();
    if (!options.mappedStoreFolder.isEmpty())
        makePrivateFolder(options.applicationSupportFolder);
    // The folder named in a failure report. Without an application folder it is the parent of the
    // store: "/tmp/t/kvstore" gives "/tmp/t".
    const QString dataFolder = options.applicationSupportFolder.isEmpty()
        ? QFileInfo(options.mappedStoreFolder).absolutePath()
        : options.applicationSupportFolder;

    // Must be asked before open(), which creates the folder and its data file; afterwards the
    // answer would be true even on a first run.
    const bool madeBefore = storeWasMade(options.mappedStoreFolder);
    try {
        auto store = MappedKeyValueStore::open(options.mappedStoreFolder, options.initialMapSize);
        // _backend is replaced only once the database is open, so an exception on the way leaves
        // the previous backend in place for the handlers below.
        _backend = std::make_unique<MmkvStorageBackend>(store->instance(mainInstanceName));
        _usesMappedStore = true;
        qInfo().noquote() << QStringLiteral("启用内存映射存储 ") + mainInstanceName + QStringLiteral(", 根目录: ")
                + store->rootFolder();
        return;
    } catch (const MappedStoreDamaged& e) {
        // Damage is reported whatever madeBefore says, and the JSON file is not tried.
        fail({e.reason(), dataFolder, options.mappedStoreFolder, e.detail()});
        return;
    } catch (const std::exception& e) {
        // An existing store that will not open, for example for lack of access rights, stops here.
        // Only where none was made does the code go on to the JSON file.
        if (madeBefore) {
            fail({StorageStartupFailure::Reason::storeCannotOpen, dataFolder, options.mappedStoreFolder,
                  QString::fromUtf8(e.what())});
            return;
        }
        qWarning().noquote() << QStringLiteral("内存映射存储不可用: ") + QString::fromUtf8(e.what());
    }

    QString folder = options.applicationSupportFolder;
    if (folder.isEmpty() && options.environment) {
        // The first variable that is set and not empty wins, and HOME is tried last. With only
        // HOME=/h the folder becomes /h/.local/share/quendrel-totp.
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
        const QString path = folder + QStringLiteral("/app_storage.json");
        // Checked before the backend is built, because its load() would turn an oversized file
        // into an empty store. A missing file has size 0 and passes; a file of exactly maxFileSize
        // passes too.
        if (QFileInfo(path).size() > JsonFileStorageBackend::maxFileSize) {
            fail({StorageStartupFailure::Reason::settingsFileTooLarge, folder, path,
                  path + QStringLiteral(" holds ") + QString::number(QFileInfo(path).size()) + QStringLiteral(" bytes")});
            return;
        }
        try {
            // Unreadable content does not throw here: the backend logs it and starts empty. The
            // file itself is not created until the first write.
            _backend = std::make_unique<JsonFileStorageBackend>(path);
            _usesMappedStore = false;
            qInfo().noquote() << QStringLiteral("启用 JsonFileStorageBackend 本地持久化存储: ") + path;
            return;
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("初始化本地文件存储失败: ") + QString::fromUtf8(e.what());
        }
    }

    // A memory backend already in use is kept together with its values; any other kind is replaced
    // by an empty one.
    if (!dynamic_cast<MemoryStorageBackend*>(_backend.get()))
        _backend = std::make_unique<MemoryStorageBackend>();
    _usesMappedStore = false;
}

std::shared_ptr<MappedKeyValueStore> AppStorage::mappedStore()
{
    if (auto* mapped = dynamic_cast<MmkvStorageBackend*>(_backend.get()))
        return mapped->instance()->store();
    return nullptr;
}

void AppStorage::retryInitialization()
{
    // The platform defaults apply only if no initialization has run yet.
    initializeSync(_lastOptions.value_or(AppStorageOptions::platformDefault()));
}

bool AppStorage::moveDamagedAsideAndRetry(QString* error)
{
    // With no failure recorded there is nothing to rename, so this is a plain retry.
    if (!_startupFailure) {
        retryInitialization();
        return true;
    }
    const QString from = _startupFailure->damagedPath;
    const QString to = from + QStringLiteral(".damaged-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The damaged path may be a folder (the mapped store) or a single file (the JSON settings).
    // The second call runs only if the first one fails.
    if (!QFile::rename(from, to) && !QDir().rename(from, to)) {
        if (error)
            *error = QStringLiteral("cannot rename ") + from + QStringLiteral(" to ") + to;
        qWarning().noquote() << QStringLiteral("无法移开损坏的本地存储: ") + from;
        return false;
    }
    qWarning().noquote() << QStringLiteral("损坏的本地存储已移至 ") + to;
    retryInitialization();
    // True speaks for the rename alone; startupFailure() tells whether the new run found another
    // problem.
    return true;
}

QCoro::Task<std::optional<QString>> AppStorage::getString(const QString& key)
{
    co_return getStringSync(key);
}

QCoro::Task<void> AppStorage::setString(const QString& key, const QString& value)
{
    // The write is finished before the coroutine completes, as in the other setters, which also
    // just wrap their Sync counterpart.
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

QStringList AppStorage::keysWithPrefixSync(const QString& prefix)
{
    // Prefix listing is asked of the concrete backend types, so a backend of another type gives an
    // empty list.
    if (auto* mapped = dynamic_cast<MmkvStorageBackend*>(_backend.get()))
        return mapped->instance()->keysWithPrefix(prefix);
    if (auto* file = dynamic_cast<JsonFileStorageBackend*>(_backend.get()))
        return file->keysWithPrefix(prefix);
    if (auto* memory = dynamic_cast<MemoryStorageBackend*>(_backend.get()))
        return memory->keysWithPrefix(prefix);
    return {};
}

void AppStorage::setStringsSync(const std::vector<std::pair<QString, QString>>& entries)
{
    // Without this an empty list would still make the JSON backend rewrite its whole file.
    if (entries.empty())
        return;
    if (auto* mapped = dynamic_cast<MmkvStorageBackend*>(_backend.get())) {
        mapped->instance()->setStrings(entries);
    } else if (auto* file = dynamic_cast<JsonFileStorageBackend*>(_backend.get())) {
        file->setStrings(entries);
    } else {
        // Other backends get one call per entry, in order, without the single write of the two
        // branches above.
        for (const auto& [key, value] : entries)
            backend().setString(key, value);
    }
}
