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

    // Whether the last part of a path is a name Windows keeps for a device ("CON", "nul.msi",
    // "COM1 ", "LPT\u00b2", ...): the base name before the first dot or colon, trailing spaces
    // dropped, compared without regard to case. GetFullPathNameW turns most of them into
    // "\\.\CON", but not every system marks that path as a device (Wine gives the console the
    // attributes of a plain file), so the name itself decides.
    static bool isDeviceName(const std::wstring& path);

    static INT_PTR defaultShellOpen(const std::wstring& file);
    static void defaultEndProcess();

private:
    Calls _calls;
};
