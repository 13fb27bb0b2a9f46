// The clipboard for secrets, read back the way another program would.
#include "test_registry.h"

#include "native/device_call_dispatcher.h"
#include "win32_sensitive_clipboard.h"

#include <windows.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {
// Sends the arguments through the dispatcher with only the clipboard service set, so a test covers
// the reading of the arguments as well as the copy. Service and dispatcher live just for this
// call, and the answer stays none unless the reply comes before dispatch returns.
std::optional<DeviceReply> copyViaChannel(const DeviceValue& arguments)
{
    Win32SensitiveClipboard clipboard;
    DeviceCallDispatcher::Services services;
    services.clipboard = &clipboard;
    DeviceCallDispatcher dispatcher(services);
    std::optional<DeviceReply> answer;
    dispatcher.dispatch({"copySensitiveClipboard", arguments}, [&](DeviceReply reply) { answer = std::move(reply); });
    return answer;
}

bool answered(const DeviceValue& arguments, bool expected)
{
    // A refusal is still a successful reply carrying false, so an error reply or no reply fails
    // the check for either expected value.
    const std::optional<DeviceReply> reply = copyViaChannel(arguments);
    return reply && reply->kind == DeviceReply::Kind::success && reply->result == DeviceValue(expected);
}

struct ClipboardContent
{
    std::optional<std::wstring> text;
    int formats = 0;
    // The value of each exclusion format, or -1 when it is missing or not four bytes.
    long long exclusion[3] = {-1, -1, -1};
};

ClipboardContent readClipboard()
{
    ClipboardContent content;
    if (!OpenClipboard(nullptr))
        return content;
    content.formats = CountClipboardFormats();
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
            // Copied while the lock is held, since the memory belongs to the clipboard and the
            // pointer ends with the unlock.
            content.text = std::wstring(text);
            GlobalUnlock(data);
        }
    }
    for (int i = 0; i < 3; ++i) {
        // Registering a name that is already registered gives back the same number, so this finds
        // what was stored under that name.
        const UINT format = RegisterClipboardFormatW(Win32SensitiveClipboard::exclusionFormats[i]);
        HANDLE data = GetClipboardData(format);
        if (data && GlobalSize(data) >= sizeof(DWORD)) {
            if (const auto* value = static_cast<const DWORD*>(GlobalLock(data))) {
                content.exclusion[i] = *value;
                GlobalUnlock(data);
            }
        }
    }
    CloseClipboard();
    return content;
}

void putPlainText(const wchar_t* text)
{
    OpenClipboard(nullptr);
    EmptyClipboard();
    // The terminator counts too: L"kept" takes (4 + 1) * 2 = 10 bytes.
    const std::size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    memcpy(GlobalLock(memory), text, bytes);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}
} // namespace

QD_TEST(clipboardHoldsTheTextAndTheThreeExclusionFormats)
{
    // The accented letters take two UTF-8 bytes each, the euro sign three and the emoji four; the
    // emoji becomes a surrogate pair in UTF-16.
    QD_CHECK(answered(DeviceValue({{"text", "p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC\xF0\x9F\x98\x80"}}), true));
    const ClipboardContent content = readClipboard();
    QD_CHECK(content.text && *content.text == L"p\u00E4ssw\u00F6rd\u20AC\U0001F600");
    for (long long value : content.exclusion)
        QD_CHECK_EQ(value, 0LL);
}

QD_TEST(anEmptyTextEmptiesTheClipboard)
{
    putPlainText(L"an earlier secret");
    QD_CHECK(readClipboard().text.has_value());
    // A call without a text argument must act like one with an empty text.
    for (const DeviceValue& arguments : {DeviceValue({{"text", ""}}), DeviceValue::emptyMap()}) {
        QD_CHECK(answered(arguments, true));
        const ClipboardContent content = readClipboard();
        QD_CHECK(!content.text.has_value());
        QD_CHECK_EQ(content.formats, 0);
    }
}

QD_TEST(textThatIsNotUtf8IsRefusedAndTheClipboardKept)
{
    putPlainText(L"kept");
    QD_CHECK(answered(DeviceValue({{"text", "abc\xFF"}}), false));
    QD_CHECK(readClipboard().text == std::optional<std::wstring>(L"kept"));
    QD_CHECK(!Win32SensitiveClipboard().copy("\xC3"));
}

QD_TEST(aBusyClipboardAnswersFalse)
{
    // 0 while the holder starts, 1 once it has the clipboard open, -1 if opening failed, 2 to tell
    // it to let go.
    std::atomic<int> stage = 0;
    // Another thread holds the clipboard open, as another program would.
    std::thread holder([&stage] {
        HWND owner = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
        const bool opened = OpenClipboard(owner);
        stage = opened ? 1 : -1;
        while (stage == 1)
            Sleep(5);
        if (opened)
            CloseClipboard();
        // A window can only be destroyed by the thread that created it.
        DestroyWindow(owner);
    });
    while (stage == 0)
        Sleep(5);
    QD_CHECK_EQ(stage.load(), 1);
    QD_CHECK(answered(DeviceValue({{"text", "secret"}}), false));
    stage = 2;
    // The join makes sure the clipboard is closed again before the second copy, which must then
    // succeed.
    holder.join();
    QD_CHECK(answered(DeviceValue({{"text", "secret"}}), true));
}
