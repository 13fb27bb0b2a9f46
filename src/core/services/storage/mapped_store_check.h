#pragma once

#include "core/services/storage/storage_startup_failure.h"

#include <QString>

#include <chrono>
#include <cstddef>

// Looks at a store folder before this process maps it. Mapping a damaged LMDB file is not
// safe: a file shorter than its header says faults on first touch, and garbage pages fault
// or trip an assertion when read. So the header is read with plain file reads, then a
// short-lived child process opens the store read-only and reads every page; a child that
// fails, dies or hangs means damage, and this process never maps that file.
class MappedStoreCheck
{
public:
    enum class State { absent, healthy, damaged };
    struct Result
    {
        State state = State::absent;
        StorageStartupFailure::Reason reason = StorageStartupFailure::Reason::storeCannotOpen;
        QString detail;
    };

    static constexpr const char* dataFileName = "data.mdb";
    static constexpr const char* lockFileName = "lock.mdb";
    // Below this size a data file may still be getting its two header pages (the largest page
    // size LMDB uses is 64 KiB).
    static constexpr std::size_t creationWindowBytes = 2 * 65536;

    // Absent: no folder, or a folder without a data file (a store was never made there).
    static Result run(const QString& folder, std::chrono::milliseconds walkTimeout = std::chrono::seconds(60));

    // Whether a process other than this one holds a record lock on `file` (Linux lock table).
    static bool lockedByAnotherProcess(const QString& file);
    // The header check alone (no child process).
    static Result checkHeader(const QString& dataFile);
    // The page walk alone, in a child process.
    static Result walkPages(const QString& folder, std::chrono::milliseconds timeout);
};
