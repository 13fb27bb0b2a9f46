#pragma once

#include <string_view>

// Hands a downloaded installation package to the system. Once it is handed over, the program
// ends so that the installer can replace its files; no answer goes back to the library.
class PackageInstaller
{
public:
    enum class Result {
        handedOver, // the system opened the package and the program is ending
        notAFile, // the path names no existing regular file; nothing was opened
        refused, // the system could not open the package; the program keeps running
    };

    virtual ~PackageInstaller() = default;
    // `path` is UTF-8. After `handedOver` the process ends; only a test's installer returns.
    virtual Result install(std::string_view path) = 0;
};
