#pragma once

#include "core/services/storage/storage_backend.h"
#include "core/utils/json_reader.h"

#include <QStringList>

#include <map>
#include <string>

// AppStorage over one JSON object file. The map is the truth for the run; the file mirrors
// it and is replaced atomically (temporary file, flush, rename), so a crash mid-write leaves
// the previous complete file. A failed write is logged and the value lives on in memory.
class JsonFileStorageBackend : public StorageBackend
{
public:
    // Larger files are not read at all: the app reports them instead of starting.
    static constexpr qint64 maxFileSize = qint64(64) << 20;
    // Deeper values are not parsed (they would exhaust the stack); the file counts as unreadable.
    static constexpr int maxDepth = 64;

    // Loads the file; an unreadable or non-object file gives an empty store, and is copied
    // aside ("app_storage.json.corrupt-<time>") before the first write replaces it. Only
    // top-level texts, integers and booleans are kept: nothing can read anything else.
    explicit JsonFileStorageBackend(QString filePath);

    const QString& filePath() const { return _filePath; }

    std::optional<QString> getString(const QString& key) override;
    void setString(const QString& key, const QString& value) override;
    std::optional<std::int64_t> getInt(const QString& key) override;
    void setInt(const QString& key, std::int64_t value) override;
    std::optional<bool> getBool(const QString& key) override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;

    // Several texts with one rewrite of the file.
    void setStrings(const std::vector<std::pair<QString, QString>>& entries);
    QStringList keysWithPrefix(const QString& prefix) const;

private:
    void load();
    void persist();
    void copyUnreadableAside();
    const Json* find(const QString& key) const;

    QString _filePath;
    std::map<std::string, Json> _values;
    // The file on disk could not be read; it is kept before being replaced.
    bool _unreadableOnDisk = false;
};
