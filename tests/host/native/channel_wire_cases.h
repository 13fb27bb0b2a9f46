/*
 * Builds a table in which each entry pairs one call or one reply with the hex text of its
 * encoding. channelWireCases returns a new vector by value, so callers share no state and may read
 * the entries in any order. Two small lambdas fill the entries, each setting the flag that tells a
 * reader which half counts. Long payloads get their hex from repeatedHex instead of a written-out
 * literal.
 */
#pragma once

// Calls and replies of the device channel with the bytes both hosts must write for them. The
// bytes were taken from the Qt side's codec; the Linux test checks them against it and the
// Qt-free codec, the Windows test program against the Qt-free codec under Wine.
#include "native/device_call.h"
#include "native/device_reply.h"

#include <string>
#include <vector>

// isCall decides whether call or reply is meaningful; the other one stays default-constructed. The
// lambdas below initialise this aggregate by position, so a reordered or added member has to be
// matched there.
struct ChannelWireCase
{
    const char* name;
    bool isCall;
    DeviceCall call;
    DeviceReply reply;
    // Lower-case digits without separators, because the test compares this text with
    // QByteArray::toHex(). Empty means a message of zero bytes, as for the "not implemented"
    // reply.
    std::string hex;
};

// Appends the whole text count times: "78" with 300 gives 600 digits, which is 300 bytes. A count
// of zero or less gives an empty string.
inline std::string repeatedHex(const char* hex, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += hex;
    return text;
}

inline std::vector<ChannelWireCase> channelWireCases()
{
    // Parentheses select the count-and-character constructor. Length and letter must match
    // repeatedHex("78", 300) below, since 'x' is 0x78.
    const std::string longText(300, 'x');
    // Starts as an empty map, which is a different value from the null DeviceValue() that stands
    // for "no arguments" in the calls below.
    DeviceValue capabilities = DeviceValue::emptyMap();
    capabilities.insert("globalHotkeySupported", true);
    capabilities.insert("globalHotkeyRegistered", false);
    capabilities.insert("autoTypeSupported", true);
    capabilities.insert("sensitiveClipboardSupported", true);
    capabilities.insert("hotkeyLabel", "Ctrl+Alt+L");
    auto call = [](const char* name, const char* method, DeviceValue arguments, std::string hex) {
        return ChannelWireCase{name, true, DeviceCall{method, std::move(arguments)}, {}, std::move(hex)};
    };
    auto reply = [](const char* name, DeviceReply answer, std::string hex) {
        return ChannelWireCase{name, false, {}, std::move(answer), std::move(hex)};
    };
    // The text lengths sit on CBOR's size steps: up to 23 fits in the item's first byte, 24 is the
    // first to need a length byte of its own, and 300 no longer fits in one byte.
    return {
        call("call without arguments", "getDeviceUniqueId", DeviceValue(),
             "a2666d6574686f6471676574446576696365556e69717565496469617267756d656e7473f7"),
        call("hotkey call to the library", "onGlobalQuickFillHotkey", DeviceValue(),
             "a2666d6574686f64776f6e476c6f62616c517569636b46696c6c486f746b657969617267756d656e7473f7"),
        call("call with empty map", "getDesktopAutofillCapabilities", DeviceValue::emptyMap(),
             "a2666d6574686f64781e6765744465736b746f704175746f66696c6c4361706162696c697469657369617267756d656e"
             "7473a0"),
        call("text argument", "wrapDeviceSecret", DeviceValue({{"plaintext", "c2VjcmV0"}}),
             "a2666d6574686f64707772617044657669636553656372657469617267756d656e7473a169706c61696e746578746863"
             "32566a636d5630"),
        call("texts, non-ASCII and a bool", "performAutoType",
             DeviceValue(
                 {{"username", "ann"}, {"password", "p\xC3\xA4ss \xE5\xAF\x86\xE7\xA0\x81"}, {"pressEnter", true}}),
             "a2666d6574686f646f706572666f726d4175746f5479706569617267756d656e7473a368757365726e616d6563616e6e"
             "6870617373776f72646c70c3a4737320e5af86e7a0816a7072657373456e746572f5"),
        call("false", "setGlobalQuickFillHotkeyEnabled", DeviceValue({{"enabled", false}}),
             "a2666d6574686f64781f736574476c6f62616c517569636b46696c6c486f746b6579456e61626c656469617267756d65"
             "6e7473a167656e61626c6564f4"),
        call("text of 24 bytes", "copySensitiveClipboard", DeviceValue({{"text", std::string(24, 'a')}}),
             "a2666d6574686f6476636f707953656e736974697665436c6970626f61726469617267756d656e7473a1647465787478"
             "18616161616161616161616161616161616161616161616161"),
        call("text of 300 bytes", "copySensitiveClipboard", DeviceValue({{"text", longText}}),
             std::string(
                 "a2666d6574686f6476636f707953656e736974697665436c6970626f61726469617267756d656e7473a1647465787479"
                 "012c")
                 + repeatedHex("78", 300)),
        call("nested map and null", "someMethod", DeviceValue({{"outer", DeviceValue({{"inner", DeviceValue()}})}}),
             "a2666d6574686f646a736f6d654d6574686f6469617267756d656e7473a1656f75746572a165696e6e6572f6"),
        reply("text result", DeviceReply::success("dp1:AQID"), "a166726573756c74686470313a41514944"),
        reply("bool result", DeviceReply::success(true), "a166726573756c74f5"),
        reply("null result", DeviceReply::success(DeviceValue()), "a166726573756c74f6"),
        reply("map result", DeviceReply::success(capabilities),
              "a166726573756c74a575676c6f62616c486f746b6579537570706f72746564f576676c6f62616c486f746b6579526567"
              "69737465726564f4716175746f54797065537570706f72746564f5781b73656e736974697665436c6970626f61726453"
              "7570706f72746564f56b686f746b65794c6162656c6a4374726c2b416c742b4c"),
        reply("error", DeviceReply::error("INVALID_ARGUMENT", "Missing filePath parameter"),
              "a1656572726f72a364636f646570494e56414c49445f415247554d454e54676d657373616765781a4d697373696e6720"
              "66696c655061746820706172616d657465726764657461696c73f7"),
        reply("not implemented", DeviceReply::notImplemented(), ""),
    };
}
