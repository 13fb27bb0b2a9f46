#pragma once

#include "native/sensitive_clipboard_writer.h"

#include <windows.h>

// The clipboard for secrets: the text as Unicode text plus the registered formats that keep
// it out of clipboard history, the cloud clipboard and clipboard monitors, each set to 0.
class Win32SensitiveClipboard : public SensitiveClipboardWriter
{
public:
    static constexpr const wchar_t* exclusionFormats[] = {L"CanIncludeInClipboardHistory", L"CanUploadToCloudClipboard",
                                                          L"ExcludeClipboardContentFromMonitorProcessing"};

    bool supported() const override { return true; }
    // False when the clipboard is held by another program or cannot take the text, and for
    // text that is not UTF-8. An empty text empties the clipboard.
    bool copy(std::string_view text) override;

    // Registers the format and sets it to the 32-bit value; the clipboard must be open.
    static bool setClipboardDwordFormat(const wchar_t* name, DWORD value);
};
