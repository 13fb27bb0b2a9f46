#pragma once

#include "native/package_installer.h"

#include <windows.h>

#include <functional>
#include <string>

// Opens a package with the shell's "open" verb in a normal window, then ends the process with
// exit code 0 so the installer it started can replace the program's files.
class Win32PackageInstaller : public PackageInstaller
{
public:
    // The system calls, replaceable so tests can see what is asked of them.
    struct Calls
    {
        // Answers the shell's result: above 32 is success.
        std::function<INT_PTR(const std::wstring& file)> shellOpen = defaultShellOpen;
        std::function<void()> endProcess = defaultEndProcess;
    };

    Win32PackageInstaller();
    explicit Win32PackageInstaller(Calls calls);

    Result install(std::string_view path) override;

    static INT_PTR defaultShellOpen(const std::wstring& file);
    static void defaultEndProcess();

private:
    Calls _calls;
};
