#pragma once

#include <QString>

#include <stdexcept>

// Why the local store could not start. The app then shows this instead of starting on an
// empty store: a silent fresh start would hide every record and make a new device key.
struct StorageStartupFailure
{
    enum class Reason {
        storeNotAFolder,    // the store's folder is a file
        storeUnreadable,    // the data file cannot be read
        storeTruncated,     // the data file is shorter than its header says
        storeHeaderDamaged, // the header pages are not a store's
        storePagesDamaged,  // reading the pages failed or crashed the check
        storeCannotOpen,    // the store refused to open
        settingsFileTooLarge,
    };

    Reason reason = Reason::storeCannotOpen;
    // The app's data folder, named on the error page.
    QString folder;
    // The file or folder that "move aside" renames.
    QString damagedPath;
    // Technical detail in English (file sizes, the store's own error text).
    QString detail;
};

// Thrown when a store that exists fails its checks; nothing of it was mapped.
class MappedStoreDamaged : public std::runtime_error
{
public:
    MappedStoreDamaged(StorageStartupFailure::Reason reason, const QString& detail)
        : std::runtime_error(detail.toStdString()), _reason(reason), _detail(detail)
    {
    }
    StorageStartupFailure::Reason reason() const { return _reason; }
    const QString& detail() const { return _detail; }

private:
    StorageStartupFailure::Reason _reason;
    QString _detail;
};
