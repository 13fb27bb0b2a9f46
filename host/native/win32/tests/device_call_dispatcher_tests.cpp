// The method table over fake services: argument rules, defaults, "not implemented",
// INVALID_ARGUMENT and the answers of every method.
#include "test_registry.h"

#include "native/auto_typer.h"
#include "native/base64_codec.h"
#include "native/device_call_dispatcher.h"
#include "native/device_id_source.h"
#include "native/package_installer.h"
#include "native/quick_fill_hotkey.h"
#include "native/secret_protector.h"
#include "native/sensitive_clipboard_writer.h"
#include "native/shell_opener.h"
#include "native/window_control.h"

#include <optional>
#include <vector>

namespace {
struct FakeDeviceId : DeviceIdSource
{
    // Open to the tests, which set it to none or to an empty text to get the error answer.
    std::optional<std::string> id = "machine-1";
    std::optional<std::string> deviceUniqueId() override { return id; }
};

// Wraps by reversing the bytes behind "fk1:"; can hold its answer back like a slow keyring.
struct FakeProtector : SecretProtector
{
    bool holdBack = false;
    std::vector<std::function<void()>> held;
    // Keeps what reached protect, so that a test can prove that refused input never got this far.
    std::vector<std::string> seenPlaintexts;

    std::string_view prefix() const override { return "fk1:"; }
    void protect(SecureBuffer plaintext, Wrapped done) override
    {
        seenPlaintexts.emplace_back(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
        std::string text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
        const std::string wrapped = "fk1:" + std::string(text.rbegin(), text.rend());
        // The step captures copies because with holdBack it runs after this method has returned.
        // For "secret" it answers "fk1:terces".
        finish([done, wrapped] { done(wrapped); });
    }
    void unprotect(std::string wrapped, Unwrapped done) override
    {
        // Cuts off the four characters of the prefix. A shorter text would make substr throw, so
        // this relies on the dispatcher checking the prefix first.
        const std::string body = wrapped.substr(4);
        const std::string plain(body.rbegin(), body.rend());
        // Gives tests a way to make unwrapping fail: "fk1:liaf" reverses to "fail" and is answered
        // with none.
        if (plain == "fail")
            return finish([done] { done(std::nullopt); });
        // SecureBuffer is move-only and std::function needs a copyable callable, so the step
        // carries a string and builds the buffer only when it runs.
        finish([done, plain] { done(SecureBuffer(plain.data(), plain.size())); });
    }
    // Both operations answer through here: at once, or, with holdBack set, when the test calls the
    // stored step itself.
    void finish(std::function<void()> step)
    {
        if (holdBack)
            held.push_back(std::move(step));
        else
            step();
    }
};

struct FakeHotkey : QuickFillHotkey
{
    bool isSupported = true;
    bool isRegistered = false;
    // The answer to a request to enable; false plays a system that refuses the key combination.
    bool grabAnswer = true;
    std::vector<bool> calls;
    bool supported() const override { return isSupported; }
    bool registered() const override { return isRegistered; }
    bool setEnabled(bool enabled) override
    {
        calls.push_back(enabled);
        // The hotkey counts as registered only after an enable that was granted. Disabling clears
        // the state and succeeds whatever grabAnswer says.
        isRegistered = enabled && grabAnswer;
        return enabled ? grabAnswer : true;
    }
};

struct Typed
{
    std::string username;
    std::string password;
    bool pressEnter;
};

struct FakeTyper : AutoTyper
{
    std::vector<Typed> typed;
    bool supported() const override { return true; }
    bool startAutoType(std::string_view username, std::string_view password, bool pressEnter) override
    {
        // The views are valid only during the call, so the record keeps its own strings.
        typed.push_back({std::string(username), std::string(password), pressEnter});
        return true;
    }
};

struct FakeClipboard : SensitiveClipboardWriter
{
    std::vector<std::string> copies;
    bool supported() const override { return true; }
    bool copy(std::string_view text) override
    {
        copies.emplace_back(text);
        return true;
    }
};

struct FakeShell : ShellOpener
{
    int opened = 0;
    bool openAppSettings() override
    {
        ++opened;
        return true;
    }
};

// Answers what it is told; "handed over" stands for the process ending.
struct FakeInstaller : PackageInstaller
{
    // With the default the dispatcher gives no answer at all; a test sets another value to see an
    // error reply.
    Result result = Result::handedOver;
    std::vector<std::string> paths;
    Result install(std::string_view path) override
    {
        paths.emplace_back(path);
        return result;
    }
};

struct FakeWindow : WindowControl
{
    // One list for both actions, so that their order can be checked as well.
    std::vector<std::string> actions;
    void bringToForeground() override { actions.push_back("raise"); }
    void minimizeToBackground() override { actions.push_back("minimise"); }
};

// A dispatcher wired to one fake of each service. Tests set up the fakes, send a call by name and
// then look at both the reply and what the fakes recorded.
struct Fixture
{
    FakeDeviceId deviceId;
    FakeProtector secrets;
    FakeHotkey hotkey;
    FakeTyper typer;
    FakeClipboard clipboard;
    FakeShell shell;
    FakeWindow window;
    FakeInstaller installer;
    // Declared last because it is given pointers to the fakes above: members are built in this
    // order and destroyed in reverse, so the fakes outlive it.
    DeviceCallDispatcher dispatcher{{&deviceId, &secrets, &hotkey, &typer, &clipboard, &shell, &window, &installer}};

    // The answers of one call; every method but a handed-over package answers exactly once.
    std::vector<DeviceReply> answers(const std::string& method, DeviceValue arguments = {})
    {
        std::vector<DeviceReply> answers;
        // The callback refers to the local vector and must not run after this method returns. A
        // test that holds answers back therefore calls dispatch itself with a vector of its own.
        dispatcher.dispatch({method, std::move(arguments)},
                            [&](DeviceReply reply) { answers.push_back(std::move(reply)); });
        return answers;
    }

    DeviceReply call(const std::string& method, DeviceValue arguments = {})
    {
        std::vector<DeviceReply> all = answers(method, std::move(arguments));
        QD_CHECK_EQ(all.size(), std::size_t(1));
        // With no answer this gives a default reply, so the test goes on to its own checks instead
        // of reading the front of an empty vector.
        return all.empty() ? DeviceReply() : std::move(all.front());
    }
};

std::string base64(std::string_view text)
{
    return Base64Codec::encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Also used with a null value as the expected result, which is how wrapping and unwrapping report
// failure: a success reply holding null, not an error reply.
bool isSuccess(const DeviceReply& reply, const DeviceValue& expected)
{
    return reply.kind == DeviceReply::Kind::success && reply.result == expected;
}
} // namespace

QD_TEST(dispatcherAnswersEveryMethodOfTheTable)
{
    Fixture f;
    QD_CHECK(isSuccess(f.call("getDeviceUniqueId"), "machine-1"));
    QD_CHECK(isSuccess(f.call("openAppSettings"), true));
    QD_CHECK_EQ(f.shell.opened, 1);
    QD_CHECK(isSuccess(f.call("bringToForeground"), true));
    QD_CHECK(isSuccess(f.call("minimizeToBackground"), true));
    QD_CHECK(f.window.actions == std::vector<std::string>({"raise", "minimise"}));

    const DeviceReply caps = f.call("getDesktopAutofillCapabilities");
    QD_CHECK(caps.kind == DeviceReply::Kind::success);
    // The registered flag is false because this test has not enabled the hotkey; the other flags
    // come from what the fakes say they support.
    QD_CHECK(caps.result == DeviceValue({{"globalHotkeySupported", true},
                                         {"globalHotkeyRegistered", false},
                                         {"autoTypeSupported", true},
                                         {"sensitiveClipboardSupported", true},
                                         {"hotkeyLabel", "Ctrl+Alt+L"}}));
}

QD_TEST(dispatcherAnswersNotImplementedForEverythingElse)
{
    Fixture f;
    // Two of the names differ only in case from a camel-case form, and the last is empty, so the
    // lookup has to be exact. A filePath is passed along so that a missing argument cannot explain
    // the answer.
    for (const char* method : {"noSuchMethod", "authenticateBiometric", "pickRescueFile", "setHideToBackgroundOnClose",
                               "openCaptchaDialog", "getappinstallinfo", "GETDEVICEUNIQUEID", ""}) {
        const DeviceReply reply = f.call(method, DeviceValue({{"filePath", "C:\\x.msix"}}));
        QD_CHECK(reply.kind == DeviceReply::Kind::notImplemented);
    }
}

QD_TEST(installPackageHandsAFileOverAndNeverAnswers)
{
    Fixture f;
    const std::string path = "C:\\Users\\a\\setup \u00e9.exe";
    // No reply is the expected outcome here, so this uses answers and not call, which would fail
    // on an empty list.
    QD_CHECK(f.answers("installPackage", DeviceValue({{"filePath", path}})).empty());
    QD_CHECK(f.installer.paths == std::vector<std::string>{path});
}

QD_TEST(installPackageAnswersAnErrorWhenNothingIsHandedOver)
{
    struct Case
    {
        PackageInstaller::Result result;
        const char* code;
        const char* message;
    };
    // Each refusal maps to its own code and message, and a fresh fixture keeps the recorded paths
    // of one case out of the next.
    for (const Case& c :
         {Case{PackageInstaller::Result::notAFile, "INVALID_ARGUMENT", "filePath names no existing file"},
          Case{PackageInstaller::Result::refused, "INSTALL_FAILED", "The package could not be opened"}}) {
        Fixture f;
        f.installer.result = c.result;
        const DeviceReply reply = f.call("installPackage", DeviceValue({{"filePath", "C:\\gone.msix"}}));
        QD_CHECK(reply.kind == DeviceReply::Kind::error);
        QD_CHECK_EQ(reply.errorCode, std::string(c.code));
        QD_CHECK_EQ(reply.errorMessage, std::string(c.message));
    }
}

QD_TEST(installPackageWithoutAPathIsAnArgumentError)
{
    Fixture f;
    // No arguments, a map without the key, an empty path, a path of the wrong type and a bare
    // string in place of the map all count as a missing path.
    for (const DeviceValue& arguments : {DeviceValue(), DeviceValue::emptyMap(), DeviceValue({{"filePath", ""}}),
                                         DeviceValue({{"filePath", true}}), DeviceValue("C:\\setup.exe")}) {
        const DeviceReply reply = f.call("installPackage", arguments);
        QD_CHECK(reply.kind == DeviceReply::Kind::error);
        QD_CHECK_EQ(reply.errorCode, std::string("INVALID_ARGUMENT"));
        QD_CHECK_EQ(reply.errorMessage, std::string("Missing filePath parameter"));
    }
    QD_CHECK(f.installer.paths.empty());

    // A host without an installer (Linux) does not serve a path at all.
    DeviceCallDispatcher bare({});
    // The check inside the callback proves nothing if the callback never runs, so the answers are
    // counted as well.
    int answers = 0;
    bare.dispatch({"installPackage", DeviceValue({{"filePath", "C:\\setup.exe"}})}, [&](DeviceReply reply) {
        ++answers;
        QD_CHECK(reply.kind == DeviceReply::Kind::notImplemented);
    });
    QD_CHECK_EQ(answers, 1);
}

QD_TEST(argumentsAreReadByTheChannelRules)
{
    struct Case
    {
        DeviceValue arguments;
        std::string_view text;
        bool flagDefaultingTrue;
        bool flagDefaultingFalse;
    };
    // A text argument reads as empty unless it is really a string, and a flag reads as its default
    // unless it is really a boolean. So the string "false" gives true when the default is true and
    // false when it is false. Arguments that are not a map behave like an empty one.
    const std::vector<Case> cases = {
        {DeviceValue({{"key", "v"}, {"flag", false}}), "v", false, false},
        {DeviceValue({{"key", "v"}, {"flag", true}}), "v", true, true},
        {DeviceValue({{"key", true}, {"flag", "false"}}), "", true, false},
        {DeviceValue({{"key", DeviceValue::other()}, {"flag", DeviceValue::other()}}), "", true, false},
        {DeviceValue({{"key", DeviceValue()}, {"flag", DeviceValue()}}), "", true, false},
        {DeviceValue::emptyMap(), "", true, false},
        {DeviceValue("key"), "", true, false},
        {DeviceValue(false), "", true, false},
        {DeviceValue(), "", true, false},
    };
    for (const Case& c : cases) {
        QD_CHECK(c.arguments.stringArgument("key") == c.text);
        QD_CHECK_EQ(c.arguments.boolArgument("flag", true), c.flagDefaultingTrue);
        QD_CHECK_EQ(c.arguments.boolArgument("flag", false), c.flagDefaultingFalse);
    }
}

QD_TEST(hotkeyIsEnabledByDefaultAndFollowsItsFlag)
{
    Fixture f;
    QD_CHECK(isSuccess(f.call("setGlobalQuickFillHotkeyEnabled"), true));
    QD_CHECK(isSuccess(f.call("setGlobalQuickFillHotkeyEnabled", DeviceValue("no map")), true));
    QD_CHECK(isSuccess(f.call("setGlobalQuickFillHotkeyEnabled", DeviceValue({{"enabled", "false"}})), true));
    QD_CHECK(isSuccess(f.call("setGlobalQuickFillHotkeyEnabled", DeviceValue({{"enabled", false}})), true));
    // The first three calls carry no usable flag, the text "false" included, so they enable the
    // hotkey; only the real false of the fourth turns it off.
    QD_CHECK(f.hotkey.calls == std::vector<bool>({true, true, true, false}));
    QD_CHECK(f.call("getDesktopAutofillCapabilities").result.value("globalHotkeyRegistered") == DeviceValue(false));

    // A refused grab is answered with false and leaves the capability unregistered. Once the fake
    // grants it again, the next call must succeed, so a refusal is not remembered.
    f.hotkey.grabAnswer = false;
    QD_CHECK(isSuccess(f.call("setGlobalQuickFillHotkeyEnabled", DeviceValue({{"enabled", true}})), false));
    QD_CHECK(f.call("getDesktopAutofillCapabilities").result.value("globalHotkeyRegistered") == DeviceValue(false));
    f.hotkey.grabAnswer = true;
    QD_CHECK(isSuccess(f.call("setGlobalQuickFillHotkeyEnabled"), true));
    QD_CHECK(f.call("getDesktopAutofillCapabilities").result.value("globalHotkeyRegistered") == DeviceValue(true));
}

QD_TEST(autoTypeReadsItsArgumentsWithDefaults)
{
    Fixture f;
    QD_CHECK(isSuccess(f.call("performAutoType", DeviceValue({{"username", "ann"}, {"password", "pw"}})), true));
    QD_CHECK(isSuccess(f.call("performAutoType", DeviceValue({{"password", "pw"}, {"pressEnter", true}})), true));
    // Neither value has the right type and the password is absent, so this must arrive as two
    // empty texts and no Enter, and still count as a success.
    QD_CHECK(isSuccess(f.call("performAutoType", DeviceValue({{"username", true}, {"pressEnter", "yes"}})), true));
    QD_CHECK_EQ(f.typer.typed.size(), std::size_t(3));
    QD_CHECK(f.typer.typed[0].username == "ann" && f.typer.typed[0].password == "pw" && !f.typer.typed[0].pressEnter);
    QD_CHECK(f.typer.typed[1].username.empty() && f.typer.typed[1].password == "pw" && f.typer.typed[1].pressEnter);
    QD_CHECK(f.typer.typed[2].username.empty() && f.typer.typed[2].password.empty() && !f.typer.typed[2].pressEnter);

    // Text that is not UTF-8 is refused before anything is typed.
    QD_CHECK(isSuccess(f.call("performAutoType", DeviceValue({{"username", "ann"}, {"password", "p\xC3"}})), false));
    // These three bytes would encode U+D800, a surrogate half, which UTF-8 does not allow.
    QD_CHECK(isSuccess(f.call("performAutoType", DeviceValue({{"username", "\xED\xA0\x80"}, {"password", "p"}})), false));
    // Still three, so neither refused call reached the typer, even though one of the two texts was
    // valid in each.
    QD_CHECK_EQ(f.typer.typed.size(), std::size_t(3));
}

QD_TEST(sensitiveClipboardRefusesTextThatIsNotUtf8)
{
    Fixture f;
    QD_CHECK(isSuccess(f.call("copySensitiveClipboard", DeviceValue({{"text", "123 456"}})), true));
    QD_CHECK(isSuccess(f.call("copySensitiveClipboard", DeviceValue({{"text", true}})), true));
    // The value true is not a string, so it reads as an empty text and is passed on as such, which
    // by the writer's contract empties the clipboard.
    QD_CHECK(f.clipboard.copies == std::vector<std::string>({"123 456", ""}));
    // In order: a byte that UTF-8 never uses, an overlong slash, a cut-off euro sign, a code point
    // just above U+10FFFF, a lone low surrogate and a stray continuation byte.
    for (const char* bad : {"\xFF", "abc\xC0\xAF", "\xE2\x82", "\xF4\x90\x80\x80", "\xED\xB0\x80", "x\x80"}) {
        QD_CHECK(isSuccess(f.call("copySensitiveClipboard", DeviceValue({{"text", bad}})), false));
    }
    // Only the two accepted copies are there; a refused text must leave the clipboard as it was.
    QD_CHECK_EQ(f.clipboard.copies.size(), std::size_t(2));
}

QD_TEST(utf8Validation)
{
    // Covers sequences of one to four bytes and the upper edges: U+FFFF is the last code point in
    // three bytes, and U+10FFFF the last of all.
    for (const char* good : {"", "plain", "p\xC3\xA4ss", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF"})
        QD_CHECK(DeviceCallDispatcher::isValidUtf8(good));
    // The overlong forms sit right at the limits: C1 BF would be U+007F, E0 9F BF would be U+07FF
    // and F0 8F BF BF would be U+FFFF, each of which fits in one byte less. The last three end too
    // early or go on with a byte that is no continuation.
    for (const char* bad : {"\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF5\x80\x80\x80",
                            "\xF0\x9F\x98", "\xC3", "\xC3\x28"})
        QD_CHECK(!DeviceCallDispatcher::isValidUtf8(bad));
}

QD_TEST(deviceIdWithoutAStoredIdIsAnError)
{
    Fixture f;
    // An empty identifier is treated like none, so that callers never take an empty text for a
    // device's identity.
    for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>("")}) {
        f.deviceId.id = id;
        const DeviceReply reply = f.call("getDeviceUniqueId");
        QD_CHECK(reply.kind == DeviceReply::Kind::error);
        QD_CHECK_EQ(reply.errorCode, std::string("DEVICE_ID_UNAVAILABLE"));
    }
    // A dispatcher without any identifier source must answer with an error too, not stay silent.
    DeviceCallDispatcher bare({});
    std::optional<DeviceReply> answer;
    bare.dispatch({"getDeviceUniqueId", {}}, [&](DeviceReply reply) { answer = std::move(reply); });
    QD_CHECK(answer && answer->kind == DeviceReply::Kind::error);
}

QD_TEST(wrapAndUnwrapGoThroughTheProtector)
{
    Fixture f;
    // The plaintext travels as base64 because it is raw bytes; the wrapped text is passed as it
    // is. Unwrapping therefore gives base64 again.
    const DeviceReply wrapped = f.call("wrapDeviceSecret", DeviceValue({{"plaintext", base64("secret")}}));
    QD_CHECK(isSuccess(wrapped, "fk1:terces"));
    const DeviceReply unwrapped = f.call("unwrapDeviceSecret", DeviceValue({{"ciphertext", "fk1:terces"}}));
    QD_CHECK(isSuccess(unwrapped, base64("secret")));

    // Bad input answers null and never reaches the protector.
    for (const DeviceValue& arguments :
         {DeviceValue(), DeviceValue::emptyMap(), DeviceValue({{"plaintext", ""}}), DeviceValue({{"plaintext", "@@@@"}}),
          DeviceValue({{"plaintext", "c2VjcmV0="}}), DeviceValue({{"plaintext", "c2Vj cmV0"}}),
          DeviceValue({{"plaintext", true}}), DeviceValue(base64("secret"))}) {
        // "secret" has six bytes and encodes to "c2VjcmV0" with no padding, so an added "=" makes
        // it invalid, as does a blank inside.
        QD_CHECK(isSuccess(f.call("wrapDeviceSecret", arguments), DeviceValue()));
    }
    // The one entry is from the successful wrap at the top; none of the bad inputs added another.
    QD_CHECK_EQ(f.secrets.seenPlaintexts.size(), std::size_t(1));

    for (const DeviceValue& arguments :
         {DeviceValue(), DeviceValue({{"ciphertext", "fk1:"}}), DeviceValue({{"ciphertext", "fk1"}}),
          DeviceValue({{"ciphertext", "dp1:terces"}}), DeviceValue({{"ciphertext", "FK1:terces"}}),
          DeviceValue({{"ciphertext", "fk1:liaf"}}), DeviceValue({{"ciphertext", true}})}) {
        // The texts without the exact prefix or without a body are answered with null, and so is
        // "fk1:liaf", which does reach the fake and is refused there.
        QD_CHECK(isSuccess(f.call("unwrapDeviceSecret", arguments), DeviceValue()));
    }
}

QD_TEST(aSlowProtectorAnswersLaterExactlyOnce)
{
    Fixture f;
    f.secrets.holdBack = true;
    std::vector<DeviceReply> answers;
    // Goes to the dispatcher directly, since call expects its one answer before it returns.
    f.dispatcher.dispatch({"wrapDeviceSecret", DeviceValue({{"plaintext", base64("k")}})},
                          [&](DeviceReply reply) { answers.push_back(std::move(reply)); });
    QD_CHECK(answers.empty());
    QD_CHECK_EQ(f.secrets.held.size(), std::size_t(1));
    // Running the stored step plays the keyring opening late; the reply must then arrive through
    // the callback given to dispatch earlier.
    f.secrets.held.front()();
    QD_CHECK_EQ(answers.size(), std::size_t(1));
    QD_CHECK(isSuccess(answers.front(), "fk1:k"));
}

QD_TEST(absentServicesAnswerAsFailures)
{
    DeviceCallDispatcher bare({});
    // Falls back to a default reply when nothing was answered, so that the comparisons below can
    // run without reading an empty optional.
    const auto call = [&bare](const std::string& method, DeviceValue arguments) {
        std::optional<DeviceReply> answer;
        bare.dispatch({method, std::move(arguments)}, [&](DeviceReply reply) { answer = std::move(reply); });
        return answer ? std::move(*answer) : DeviceReply();
    };
    QD_CHECK(isSuccess(call("openAppSettings", {}), false));
    QD_CHECK(isSuccess(call("wrapDeviceSecret", DeviceValue({{"plaintext", base64("x")}})), DeviceValue()));
    QD_CHECK(isSuccess(call("unwrapDeviceSecret", DeviceValue({{"ciphertext", "dp1:AAAA"}})), DeviceValue()));
    QD_CHECK(isSuccess(call("setGlobalQuickFillHotkeyEnabled", {}), false));
    QD_CHECK(isSuccess(call("performAutoType", DeviceValue({{"password", "p"}})), false));
    QD_CHECK(isSuccess(call("copySensitiveClipboard", DeviceValue({{"text", "t"}})), false));
    // The two window actions answer true even with no window control, unlike the other actions
    // here, which answer false or null.
    QD_CHECK(isSuccess(call("bringToForeground", {}), true));
    QD_CHECK(isSuccess(call("minimizeToBackground", {}), true));
    // The map keeps its full set of keys when no service is present, and the label stays the same
    // although the hotkey is unsupported.
    QD_CHECK(call("getDesktopAutofillCapabilities", {}).result == DeviceValue({{"globalHotkeySupported", false},
                                                                              {"globalHotkeyRegistered", false},
                                                                              {"autoTypeSupported", false},
                                                                              {"sensitiveClipboardSupported", false},
                                                                              {"hotkeyLabel", "Ctrl+Alt+L"}}));
}

QD_TEST(base64RoundTripsAndRefusesDamage)
{
    // The explicit length of 5 is needed because the text starts with a null byte. Lengths 0 to 5
    // cover each padding case, and the empty text must decode to an empty buffer, not to none.
    const std::string bytes("\x00\x01\xFE\xFFz", 5);
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const std::string encoded = base64(bytes.substr(0, length));
        const std::optional<SecureBuffer> decoded = Base64Codec::decode(encoded);
        QD_CHECK(decoded && std::string(reinterpret_cast<const char*>(decoded->data()), decoded->size()) ==
                                bytes.substr(0, length));
    }
    QD_CHECK_EQ(base64("foobar"), std::string("Zm9vYmFy"));
    QD_CHECK_EQ(base64("fooba"), std::string("Zm9vYmE="));
    QD_CHECK_EQ(base64("foob"), std::string("Zm9vYg=="));
    // Padding may be left out altogether: six characters carry 36 bits, which gives 4 whole bytes.
    QD_CHECK(Base64Codec::decode("Zm9vYg") && Base64Codec::decode("Zm9vYg")->size() == 4);
    // Half of the padding is refused although none is accepted. "Zm9vY" leaves one character over,
    // whose 6 bits cannot fill a byte. The rest are whitespace, surplus or misplaced padding, and
    // a character of the URL alphabet.
    for (const char* bad : {"Zm9vYg=", "Zm9vY", "Zm9v\nYmFy", "Zm9v YmFy", "Zm9vYmFy====", "Zm=vYmFy", "Zm9vYm-y", "===="})
        QD_CHECK(!Base64Codec::decode(bad));
}
