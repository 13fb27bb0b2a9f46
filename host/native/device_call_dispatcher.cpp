/*
 * Routes a decoded device call by its method name to the matching service and turns the outcome
 * into a reply. Calls that finish at once compute a reply which dispatch passes to the answer
 * callback; installing, wrapping and unwrapping receive the callback itself, because they may
 * answer later or, after a successful hand-over, not at all. Each service pointer is tested before
 * use, so a platform may leave one out.
 */
#include "device_call_dispatcher.h"

#include "auto_typer.h"
#include "base64_codec.h"
#include "device_id_source.h"
#include "package_installer.h"
#include "quick_fill_hotkey.h"
#include "secret_protector.h"
#include "sensitive_clipboard_writer.h"
#include "shell_opener.h"
#include "window_control.h"

#include <utility>

namespace {
// A success without a value. Wrapping and unwrapping use it for every failure, so the caller gets
// no reason, just no result.
DeviceReply nullReply()
{
    return DeviceReply::success(DeviceValue());
}
} // namespace

DeviceCallDispatcher::DeviceCallDispatcher(Services services) : _services(services) {}

// Names are compared exactly, and a branch must return once it has answered, or the call would run
// on to the "not implemented" reply at the end.
void DeviceCallDispatcher::dispatch(const DeviceCall& call, Answer answer) const
{
    const std::string& method = call.method;
    const DeviceValue& arguments = call.arguments;
    if (method == "getDeviceUniqueId")
        return answer(deviceUniqueId());
    if (method == "openAppSettings")
        return answer(DeviceReply::success(_services.shell ? _services.shell->openAppSettings() : false));
    if (method == "installPackage")
        return installPackage(arguments, std::move(answer));
    if (method == "wrapDeviceSecret")
        return wrapDeviceSecret(arguments, std::move(answer));
    if (method == "unwrapDeviceSecret")
        return unwrapDeviceSecret(arguments, std::move(answer));
    if (method == "getDesktopAutofillCapabilities")
        return answer(capabilities());
    if (method == "setGlobalQuickFillHotkeyEnabled") {
        // Without the argument the hotkey is switched on.
        const bool enabled = arguments.boolArgument("enabled", true);
        return answer(DeviceReply::success(_services.hotkey ? _services.hotkey->setEnabled(enabled) : false));
    }
    if (method == "copySensitiveClipboard")
        return answer(copySensitiveClipboard(arguments));
    if (method == "performAutoType")
        return answer(performAutoType(arguments));
    if (method == "bringToForeground") {
        if (_services.window)
            _services.window->bringToForeground();
        return answer(DeviceReply::success(true));
    }
    if (method == "minimizeToBackground") {
        if (_services.window)
            _services.window->minimizeToBackground();
        return answer(DeviceReply::success(true));
    }
    answer(DeviceReply::notImplemented());
}

void DeviceCallDispatcher::installPackage(const DeviceValue& arguments, Answer answer) const
{
    // The path is checked before the installer, so a call without one gets INVALID_ARGUMENT even
    // where no installer exists.
    const std::string_view path = arguments.stringArgument("filePath");
    if (path.empty())
        return answer(DeviceReply::error("INVALID_ARGUMENT", "Missing filePath parameter"));
    if (!_services.installer)
        return answer(DeviceReply::notImplemented());
    switch (_services.installer->install(path)) {
    case PackageInstaller::Result::handedOver:
        // The process is ending; nobody is left to hear an answer.
        return;
    case PackageInstaller::Result::notAFile:
        // Only a file is handed to the system: a folder, a web address or a device name would
        // be opened with the same verb and the program would end with nothing installed.
        return answer(DeviceReply::error("INVALID_ARGUMENT", "filePath names no existing file"));
    case PackageInstaller::Result::refused:
        // Leaves the switch for the INSTALL_FAILED reply below.
        break;
    }
    answer(DeviceReply::error("INSTALL_FAILED", "The package could not be opened"));
}

DeviceReply DeviceCallDispatcher::deviceUniqueId() const
{
    std::optional<std::string> id = _services.deviceId ? _services.deviceId->deviceUniqueId() : std::nullopt;
    // An empty identifier counts as missing, so a caller never receives a blank one as a success.
    if (!id || id->empty())
        return DeviceReply::error("DEVICE_ID_UNAVAILABLE", "The device identifier could not be stored");
    return DeviceReply::success(std::move(*id));
}

// The plaintext arrives as Base64 and is decoded into a SecureBuffer, which is moved on to the
// protector. Text that is not Base64, an empty secret and a missing protector all end in a null
// reply before the protector is called.
void DeviceCallDispatcher::wrapDeviceSecret(const DeviceValue& arguments, Answer answer) const
{
    std::optional<SecureBuffer> plaintext = Base64Codec::decode(arguments.stringArgument("plaintext"));
    if (!plaintext || plaintext->empty() || !_services.secrets)
        return answer(nullReply());
    // The callback owns the answer, so it stays valid if the protector finishes after this method
    // has returned.
    _services.secrets->protect(std::move(*plaintext), [answer = std::move(answer)](std::optional<std::string> wrapped) {
        answer(wrapped && !wrapped->empty() ? DeviceReply::success(std::move(*wrapped)) : nullReply());
    });
}

void DeviceCallDispatcher::unwrapDeviceSecret(const DeviceValue& arguments, Answer answer) const
{
    const std::string_view ciphertext = arguments.stringArgument("ciphertext");
    // The protector is tested first because its prefix is needed in the last condition. Text
    // without that prefix is turned away without calling unprotect.
    if (!_services.secrets || ciphertext.size() < 5 || !ciphertext.starts_with(_services.secrets->prefix()))
        return answer(nullReply());
    // Passed as a string of its own: the view points into the call's arguments, which need not
    // live until the work is done.
    _services.secrets->unprotect(std::string(ciphertext),
                                 [answer = std::move(answer)](std::optional<SecureBuffer> plaintext) {
                                     if (!plaintext || plaintext->empty())
                                         return answer(nullReply());
                                     // The reply's text is zero-filled with the reply.
                                     answer(DeviceReply::success(Base64Codec::encode(*plaintext)));
                                 });
}

// Reports what this platform offers. A missing service reads as false, and registered() is asked
// just when the hotkey is supported, so the pair never says registered but unsupported.
DeviceReply DeviceCallDispatcher::capabilities() const
{
    const bool hotkey = _services.hotkey && _services.hotkey->supported();
    DeviceValue map = DeviceValue::emptyMap();
    map.insert("globalHotkeySupported", hotkey);
    map.insert("globalHotkeyRegistered", hotkey && _services.hotkey->registered());
    map.insert("autoTypeSupported", _services.autoTyper && _services.autoTyper->supported());
    map.insert("sensitiveClipboardSupported", _services.clipboard && _services.clipboard->supported());
    map.insert("hotkeyLabel", hotkeyLabel);
    return DeviceReply::success(std::move(map));
}

DeviceReply DeviceCallDispatcher::performAutoType(const DeviceValue& arguments) const
{
    const std::string_view username = arguments.stringArgument("username");
    const std::string_view password = arguments.stringArgument("password");
    const bool pressEnter = arguments.boolArgument("pressEnter", false);
    // Text that is not UTF-8 would be typed with pieces missing, into another program.
    if (!_services.autoTyper || !isValidUtf8(username) || !isValidUtf8(password))
        return DeviceReply::success(false);
    // True means typing was started, not that it has finished.
    return DeviceReply::success(_services.autoTyper->startAutoType(username, password, pressEnter));
}

DeviceReply DeviceCallDispatcher::copySensitiveClipboard(const DeviceValue& arguments) const
{
    const std::string_view text = arguments.stringArgument("text");
    // Refused rather than read as empty: an empty text clears the clipboard and answers true,
    // and the caller would believe its secret had been copied.
    if (!_services.clipboard || !isValidUtf8(text))
        return DeviceReply::success(false);
    return DeviceReply::success(_services.clipboard->copy(text));
}

// Checks a text strictly, one character at a time: the lead byte gives the length, each following
// byte adds six bits, and the finished code is range-checked. The bytes E2 82 AC give 2, then
// 0x82, then 0x20AC, which is above the three-byte minimum of 0x800. An empty text is valid.
bool DeviceCallDispatcher::isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        // C0 and C1 are left out because they could only begin an overlong form of an ASCII
        // character.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        // Must come before the loop, which reads up to length - 1 bytes past the lead.
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Refuses overlong forms, codes past the end of Unicode and surrogates. E0 80 AF would
        // give 0x2F, a slash in three bytes; F4 90 80 80 would give 0x110000; ED A0 80 would give
        // 0xD800.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}
