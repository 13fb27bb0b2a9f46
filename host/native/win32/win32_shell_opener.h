#pragma once

#include "native/shell_opener.h"

// Opens the Windows Settings app at its start page through the shell.
class Win32ShellOpener : public ShellOpener
{
public:
    static constexpr const wchar_t* settingsUri = L"ms-settings:";

    bool openAppSettings() override;
};
