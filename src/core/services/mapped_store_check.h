#pragma once

#include "core/services/storage_startup_failure.h"

#include <QString>

#include <chrono>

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

    // Absent: no folder, or a folder without a data file (a store was never made there).
    static Result run(const QString& folder, std::chrono::milliseconds walkTimeout = std::chrono::seconds(60));

    // The header check alone (no child process).
    static Result checkHeader(const QString& dataFile);
    // The page walk alone, in a child process.
    static Result walkPages(const QString& folder, std::chrono::milliseconds timeout);
};
