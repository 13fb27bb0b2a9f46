/*
 * Keeps settings in a sorted map and mirrors them to one JSON file. The constructor loads the file
 * once through a streaming reader; after that reads are served from the map, and each change
 * updates the map and then rewrites the whole file through persist. If loading fails, the map
 * starts empty and a flag makes the next persist copy the old file aside before replacing it.
 * Errors derived from std::exception are logged in load and persist and do not reach the caller.
 */
#include "core/services/storage/json_file_storage_backend.h"

#include "core/utils/json_input.h"

#include <QDateTime>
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
// Keys are held as UTF-8, so the map sorts them by bytes and keysWithPrefix can compare plain byte
// prefixes.
std::string keyOf(const QString& key)
{
    return key.toStdString();
}

// Takes its text from errno, so the value must still be the one left by the call that failed.
std::runtime_error posixError(const char* what, const QString& path)
{
    return std::runtime_error(std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno));
}

void writeAll(int fd, const std::string& data, const QString& path)
{
    std::size_t written = 0;
    while (written < data.size()) {
        // write() may accept fewer bytes than offered. With 10 bytes of which 4 are taken, the
        // next round offers the remaining 6 from offset 4.
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            // A signal interrupted the call before it wrote anything; the same bytes are offered
            // again.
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
    // Must be read before mkpath, after which the folder exists in either case. The permissions of
    // a folder that was already there are left alone.
    const bool created = !QFileInfo::exists(folder);
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create folder " + folder.toStdString());
    // The app's data folder: owner only.
    if (created)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The temporary file sits beside the target because rename() replaces atomically only within
    // one file system. mkstemp overwrites the X characters in this buffer, so from then on it
    // holds the real name.
    QByteArray tempName = QFile::encodeName(path) + ".tmp-XXXXXX";
    const int fd = ::mkstemp(tempName.data()); // created 0600
    if (fd < 0)
        throw posixError("create", path);
    try {
        writeAll(fd, data, path);
        // The content has to reach the disk before the rename; otherwise a power loss could leave
        // the final name on an incomplete file.
        if (::fsync(fd) != 0)
            throw posixError("flush", path);
    } catch (...) {
        ::close(fd);
        ::unlink(tempName.constData());
        throw;
    }
    // close() can still report a write error, so a failure here counts as a failed write and the
    // target stays untouched.
    if (::close(fd) != 0) {
        ::unlink(tempName.constData());
        throw posixError("close", path);
    }
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        // Built before unlink, which could change errno.
        const auto error = posixError("rename", path);
        ::unlink(tempName.constData());
        throw error;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    // If the folder cannot be opened, no error is raised: the new file is already in place under
    // its name.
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

namespace {
// Reads the top-level entries of one JSON object without building the nested values, so a
// hostile nesting depth costs neither stack nor memory. Only texts, integers and booleans
// at the top level are kept.
class TopLevelReader : public nlohmann::json_sax<Json>
{
public:
    // Keeps a reference, so the map must outlive the reader.
    explicit TopLevelReader(std::map<std::string, Json>& out) : _out(out) {}

    // Stays empty until parsing is refused, either by a check below or by the parser; load() uses
    // it as the error text.
    std::string problem;

    // Returning true lets the parser go on. Nulls and fractions at the top level are skipped,
    // which leaves their keys out of the map.
    bool null() override { return true; }
    bool boolean(bool value) override { return keep(value); }
    bool number_integer(number_integer_t value) override { return keep(value); }
    // The parser reports non-negative integers here and negative ones above, so a number can come
    // back unsigned although setInt stored it signed. getInt accepts both forms.
    bool number_unsigned(number_unsigned_t value) override { return keep(value); }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t& value) override { return keep(value); }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(true); }
    bool key(string_t& key) override
    {
        // Keys inside nested objects must not replace the current top-level key. In
        // {"a":{"b":1},"c":2} the key b is ignored, its value at depth 2 is dropped, and only c is
        // kept.
        if (_depth == 1)
            _key = key;
        return true;
    }
    bool end_object() override
    {
        --_depth;
        return true;
    }
    bool start_array(std::size_t) override { return enter(false); }
    bool end_array() override
    {
        --_depth;
        return true;
    }
    // Called on malformed text; false ends the parse and makes sax_parse return false.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override
    {
        problem = e.what();
        return false;
    }

private:
    bool enter(bool object)
    {
        // Only the outermost value is at depth 0 on entry, so this refuses a file whose root is an
        // array.
        if (_depth == 0 && !object) {
            problem = "the file does not hold a JSON object";
            return false;
        }
        // The root object counts as level 1, so 64 levels pass and the 65th stops the parse.
        if (++_depth > JsonFileStorageBackend::maxDepth) {
            problem = "values nested deeper than " + std::to_string(JsonFileStorageBackend::maxDepth);
            return false;
        }
        return true;
    }
    bool keep(Json value)
    {
        // A bare text, integer or boolean as the whole file arrives at depth 0, outside any
        // object.
        if (_depth == 0) {
            problem = "the file does not hold a JSON object";
            return false;
        }
        // Values deeper down are parsed but dropped. If a key repeats, the last kept value wins.
        if (_depth == 1)
            _out[_key] = std::move(value);
        return true;
    }

    std::map<std::string, Json>& _out;
    std::string _key;
    int _depth = 0;
};
} // namespace

void JsonFileStorageBackend::load()
{
    try {
        QFile file(_filePath);
        // A missing file is an ordinary first run: the store is empty and nothing is marked
        // unreadable.
        if (!file.exists())
            return;
        if (file.size() > maxFileSize)
            throw std::runtime_error("the file is larger than 64 MiB");
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray content = file.readAll().trimmed();
        // A file with nothing but white space also counts as empty, not as unreadable.
        if (content.isEmpty())
            return;
        // Parsed into a local map and moved over only on success, so a file that breaks off
        // halfway leaves no partial entries.
        std::map<std::string, Json> values;
        TopLevelReader reader(values);
        if (!Json::sax_parse(content.constData(), content.constData() + content.size(), &reader))
            throw std::runtime_error(reader.problem.empty() ? std::string("invalid JSON") : reader.problem);
        _values = std::move(values);
    } catch (const std::exception& e) {
        _values.clear();
        // Set only while a file is there to preserve; persist() acts on it later.
        _unreadableOnDisk = QFileInfo::exists(_filePath);
        qWarning().noquote() << QStringLiteral("读取本地 JSON 存储失败: ") + QString::fromUtf8(e.what());
    }
}

void JsonFileStorageBackend::copyUnreadableAside()
{
    if (!_unreadableOnDisk)
        return;
    const QString aside = _filePath + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // If the file has vanished meanwhile there is nothing to copy. A failed copy throws, and
    // persist() then leaves the original in place.
    if (QFileInfo::exists(_filePath) && !QFile::copy(_filePath, aside))
        throw std::runtime_error("cannot keep a copy of the unreadable file at " + aside.toStdString());
    QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qWarning().noquote() << QStringLiteral("本地 JSON 存储无法读取，原文件已另存为 ") + aside;
    // Cleared only after the copy, so a failed attempt is repeated at the next write and a
    // successful one is not made twice.
    _unreadableOnDisk = false;
}

QStringList JsonFileStorageBackend::keysWithPrefix(const QString& prefix) const
{
    QStringList keys;
    const std::string start = keyOf(prefix);
    // The map is sorted, so matches lie next to each other. For the prefix "b" among a1, b1, b2,
    // c1 the loop starts at b1 and stops at c1; an empty prefix matches every key.
    for (auto it = _values.lower_bound(start); it != _values.end() && it->first.compare(0, start.size(), start) == 0; ++it)
        keys.append(QString::fromStdString(it->first));
    return keys;
}

void JsonFileStorageBackend::persist()
{
    try {
        // The unreadable original is kept before anything replaces it; without that copy the
        // file is not replaced.
        copyUnreadableAside();
        // Starts as an object so that an empty map is written as {} and not as null.
        Json root = Json::object();
        for (const auto& [key, value] : _values)
            root[key] = value;
        replaceFileAtomically(_filePath, root.dump());
    } catch (const std::exception& e) {
        // The setters get no error back. The value stays in the map, and the next write that
        // succeeds carries it to disk.
        qCritical().noquote() << QStringLiteral("写入本地 JSON 存储失败: ") + QString::fromUtf8(e.what());
    }
}

// Returns a pointer into the map, or null for an absent key; it must not be used after that entry
// is erased.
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
    return JsonInput::text(value->get_ref<const std::string&>());
}

void JsonFileStorageBackend::setString(const QString& key, const QString& value)
{
    _values[keyOf(key)] = value.toStdString();
    persist();
}

void JsonFileStorageBackend::setStrings(const std::vector<std::pair<QString, QString>>& entries)
{
    // All entries go into the map before the one rewrite; if a key repeats, the later text wins.
    for (const auto& [key, value] : entries)
        _values[keyOf(key)] = value.toStdString();
    persist();
}

std::optional<std::int64_t> JsonFileStorageBackend::getInt(const QString& key)
{
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    // Tested first because is_number_integer() is true for unsigned numbers as well.
    // 9223372036854775807 still fits and is returned; 9223372036854775808 does not and gives no
    // value.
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
    // Erasing an absent key changes nothing, but the file is still rewritten.
    _values.erase(keyOf(key));
    persist();
}
