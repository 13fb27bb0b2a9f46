#pragma once

#include <QString>

#include <optional>

// Read access to the 1.x store: the default instance of its key-value store in one of the
// older folders. Those files never exist on Linux, so this reader finds nothing; tests
// derive from it to supply a fixture store.
class LegacyStoreReader
{
public:
    virtual ~LegacyStoreReader() = default;

    // Looks through the candidate folders; true when one holds the 1.x store.
    virtual bool open() { return false; }
    virtual std::optional<QString> getString(const QString&) { return std::nullopt; }
};
