/*
 * Puts a text on the Windows clipboard together with marker formats. The text is converted before
 * the clipboard is opened, so invalid UTF-8 leaves the old contents alone; then the clipboard is
 * emptied, the text is set first and the markers last. Each format gets its own movable global
 * block, which passes to the system when SetClipboardData succeeds and stays ours to free when it
 * fails.
 */
#include "win32_sensitive_clipboard.h"

#include "native/secure_buffer.h"
#include "win32_text.h"

#include <cstring>

namespace {
// Zero-fills our UTF-16 copy whichever way the copy ends.
class WideCopy
{
public:
    explicit WideCopy(std::wstring text) : _text(std::move(text)) {}
    WideCopy(const WideCopy&) = delete;
    WideCopy& operator=(const WideCopy&) = delete;
    ~WideCopy() { SecureBuffer::wipe(_text.data(), _text.size() * sizeof(wchar_t)); }
    const std::wstring& text() const { return _text; }

private:
    std::wstring _text;
};

bool setText(const std::wstring& text)
{
    // The terminator is counted because CF_UNICODETEXT needs one: "123456" takes (6 + 1) * 2 = 14
    // bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory)
        return false;
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(target, text.c_str(), bytes);
    GlobalUnlock(memory);
    // The clipboard owns the memory once it took it.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) {
        SecureBuffer::wipe(GlobalLock(memory), bytes);
        GlobalUnlock(memory);
        GlobalFree(memory);
        return false;
    }
    return true;
}
} // namespace

bool Win32SensitiveClipboard::copy(std::string_view text)
{
    std::optional<std::wstring> converted = Win32Text::toWide(text);
    if (!converted)
        return false;
    const WideCopy wide(std::move(*converted));
    if (!OpenClipboard(nullptr))
        return false;
    EmptyClipboard();
    // For an empty text the emptying was the whole job, so no format is set.
    if (wide.text().empty()) {
        CloseClipboard();
        return true;
    }
    if (!setText(wide.text())) {
        CloseClipboard();
        return false;
    }
    for (const wchar_t* name : exclusionFormats)
        setClipboardDwordFormat(name, 0);
    CloseClipboard();
    return true;
}

bool Win32SensitiveClipboard::setClipboardDwordFormat(const wchar_t* name, DWORD value)
{
    // Registering a name that is already known returns the same format number, so repeated copies
    // need no cache.
    const UINT format = RegisterClipboardFormatW(name);
    if (format == 0)
        return false;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
    if (!memory)
        return false;
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(target, &value, sizeof value);
    GlobalUnlock(memory);
    if (!SetClipboardData(format, memory)) {
        GlobalFree(memory);
        return false;
    }
    return true;
}
