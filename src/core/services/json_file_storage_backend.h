#pragma once

#include "core/services/storage_backend.h"
#include "core/utils/json_reader.h"

#include <map>
#include <string>

// AppStorage over one JSON object file. The map is the truth for the run; the file mirrors
// it and is replaced atomically (temporary file, flush, rename), so a crash mid-write leaves
// the previous complete file. A failed write is logged and the value lives on in memory.
class JsonFileStorageBackend : public StorageBackend
{
public:
    // Loads the file; an unreadable or non-object file gives an empty store.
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

private:
    void load();
    void persist();
    const Json* find(const QString& key) const;

    QString _filePath;
    std::map<std::string, Json> _values;
};
