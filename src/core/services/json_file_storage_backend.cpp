/*
 * Keeps typed values in a map filled from one JSON file by the constructor. Getters read only the
 * map and answer null for a missing key or another type. Setters and remove change the map first,
 * then persist writes the whole map through replaceFileAtomically. The file helpers throw, and
 * load and persist catch and log, so callers see no file error.
 */
#include "core/services/json_file_storage_backend.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <unistd.h>

namespace {
std::string keyOf(const QString& key)
{
    return key.toStdString();
}

// Reads errno, so it must be called before another system call can change it.
std::runtime_error posixError(const char* what, const QString& path)
{
    return std::runtime_error(std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno));
}

void writeAll(int fd, const std::string& data, const QString& path)
{
    std::size_t written = 0;
    while (written < data.size()) {
        // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round sends the
        // remaining 6 from offset 4. An interrupted call is repeated from the same offset.
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw posixError("write", path);
        }
        written += static_cast<std::size_t>(n);
    }
}

// Writes the file so that a reader sees either the old or the new content, never a part.
void replaceFileAtomically(const QString& path, const std::string& data)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create folder " + folder.toStdString());

    // The temporary file sits beside the target because rename is atomic only within one file
    // system. mkstemp fills in the X's in this buffer, which then holds the real name for the
    // later calls.
    QByteArray tempName = QFile::encodeName(path) + ".tmp-XXXXXX";
    const int fd = ::mkstemp(tempName.data()); // created 0600
    if (fd < 0)
        throw posixError("create", path);
    try {
        writeAll(fd, data, path);
        // Flushed before the rename; otherwise a crash could leave the final name on a file whose
        // data never reached the disk.
        if (::fsync(fd) != 0)
            throw posixError("flush", path);
    } catch (...) {
        ::close(fd);
        ::unlink(tempName.constData());
        throw;
    }
    // Outside the try block, so the handler above cannot close the same descriptor twice.
    if (::close(fd) != 0) {
        ::unlink(tempName.constData());
        throw posixError("close", path);
    }
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        // Built before unlink, which could overwrite errno.
        const auto error = posixError("rename", path);
        ::unlink(tempName.constData());
        throw error;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    // Failure here is not reported: the new file is already in place, and only the durability of
    // the rename is at stake.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}
} // namespace

JsonFileStorageBackend::JsonFileStorageBackend(QString filePath) : _filePath(std::move(filePath))
{
    load();
}

void JsonFileStorageBackend::load()
{
    try {
        QFile file(_filePath);
        if (!file.exists())
            return;
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray content = file.readAll().trimmed();
        // A missing or blank file is a normal empty store and logs nothing.
        if (content.isEmpty())
            return;
        const Json root = Json::parse(content.constData(), content.constData() + content.size());
        if (!root.is_object())
            return;
        for (const auto& [key, value] : root.items())
            _values[key] = value;
    } catch (const std::exception& e) {
        // Drops entries copied before the failure, so the store is never half loaded.
        _values.clear();
        qWarning().noquote() << QStringLiteral("读取本地 JSON 存储失败: ") + QString::fromUtf8(e.what());
    }
}

void JsonFileStorageBackend::persist()
{
    try {
        Json root = Json::object();
        for (const auto& [key, value] : _values)
            root[key] = value;
        replaceFileAtomically(_filePath, root.dump());
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("写入本地 JSON 存储失败: ") + QString::fromUtf8(e.what());
    }
}

const Json* JsonFileStorageBackend::find(const QString& key) const
{
    const auto it = _values.find(keyOf(key));
    return it == _values.end() ? nullptr : &it->second;
}

std::optional<QString> JsonFileStorageBackend::getString(const QString& key)
{
    const Json* value = find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string&>());
}

void JsonFileStorageBackend::setString(const QString& key, const QString& value)
{
    _values[keyOf(key)] = value.toStdString();
    persist();
}

void JsonFileStorageBackend::setStrings(const std::vector<std::pair<QString, QString>>& entries)
{
    // For a repeated key the last entry wins.
    for (const auto& [key, value] : entries)
        _values[keyOf(key)] = value.toStdString();
    persist();
}

std::optional<std::int64_t> JsonFileStorageBackend::getInt(const QString& key)
{
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    // Tested first because is_number_integer is also true for unsigned numbers.
    // 9223372036854775807 is returned, while one more would not fit the signed type and gives
    // null.
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return std::nullopt;
}

void JsonFileStorageBackend::setInt(const QString& key, std::int64_t value)
{
    _values[keyOf(key)] = value;
    persist();
}

std::optional<bool> JsonFileStorageBackend::getBool(const QString& key)
{
    const Json* value = find(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

void JsonFileStorageBackend::setBool(const QString& key, bool value)
{
    _values[keyOf(key)] = value;
    persist();
}

void JsonFileStorageBackend::remove(const QString& key)
{
    _values.erase(keyOf(key));
    persist();
}
