// The data-protection wrapping, through the method table as the library calls it.
#include "test_registry.h"

#include "native/base64_codec.h"
#include "native/device_call_dispatcher.h"
#include "win32_secret_protector.h"

#include <windows.h>
#include <dpapi.h>

#include <optional>
#include <vector>

namespace {
// Runs one method through the table with a protector of its own, so wrapping and unwrapping share
// no object and the wrapped text must carry all that is needed. Empty if no reply came before
// dispatch returned.
std::optional<DeviceReply> call(const std::string& method, DeviceValue arguments)
{
    Win32SecretProtector protector;
    DeviceCallDispatcher::Services services;
    services.secrets = &protector;
    DeviceCallDispatcher dispatcher(services);
    std::optional<DeviceReply> answer;
    dispatcher.dispatch({method, std::move(arguments)}, [&](DeviceReply reply) { answer = std::move(reply); });
    return answer;
}

std::string base64(const std::string& bytes)
{
    return Base64Codec::encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Unwraps through the table and decodes the answer. Failures become marker texts, so one
// comparison covers both the bytes and the refusals.
std::string unwrapViaChannel(const std::string& wrapped)
{
    const std::optional<DeviceReply> reply = call("unwrapDeviceSecret", DeviceValue({{"ciphertext", wrapped}}));
    if (!reply || reply->kind != DeviceReply::Kind::success || reply->result.isNull())
        return "<null>";
    const std::optional<SecureBuffer> bytes = Base64Codec::decode(reply->result.text());
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : "<bad base64>";
}
} // namespace

QD_TEST(dpapiRoundTripKeepsTheBytesAndTheDescription)
{
    // The length is given because the text begins with a zero byte, which would otherwise end it
    // at once: 2 bytes, 16 characters and 2 bytes make 20.
    const std::string secret("\x00\x01 device row key \xFF\x80", 20);
    const std::optional<DeviceReply> reply = call("wrapDeviceSecret", DeviceValue({{"plaintext", base64(secret)}}));
    QD_CHECK(reply && reply->kind == DeviceReply::Kind::success);
    const std::string wrapped(reply ? reply->result.text() : "");
    QD_CHECK(wrapped.starts_with("dp1:"));
    // The plaintext must not show up inside the wrapped text in its encoded form.
    QD_CHECK(wrapped.find(base64(secret)) == std::string::npos);
    QD_CHECK(wrapped.find('\n') == std::string::npos && wrapped.find('\r') == std::string::npos);
    QD_CHECK_EQ(unwrapViaChannel(wrapped), secret);

    // The blob carries the description it was made with.
    std::optional<SecureBuffer> blob = Base64Codec::decode(std::string_view(wrapped).substr(4));
    QD_CHECK(blob.has_value());
    if (blob) {
        DATA_BLOB in{static_cast<DWORD>(blob->size()), blob->data()};
        DATA_BLOB out{};
        LPWSTR description = nullptr;
        // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt. Windows
        // allocates both the description and the output, and the caller frees each with LocalFree.
        QD_CHECK(CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
        QD_CHECK(description && std::wstring(description) == L"QuendrelTOTP");
        LocalFree(description);
        LocalFree(out.pbData);
    }

    // Each wrap is its own blob; both open.
    const std::optional<SecureBuffer> plain = Base64Codec::decode(base64(secret));
    const std::optional<std::string> again = Win32SecretProtector::wrap(*plain);
    // Data protection mixes in random data, so equal plaintext gives different blobs; wrapped
    // texts cannot be compared to find equal secrets.
    QD_CHECK(again && *again != wrapped);
    QD_CHECK(again && unwrapViaChannel(*again) == secret);
}

QD_TEST(damagedOrForeignWrappedTextGivesNull)
{
    const std::optional<SecureBuffer> plain = Base64Codec::decode(base64("some secret bytes"));
    const std::optional<std::string> wrapped = Win32SecretProtector::wrap(*plain);
    QD_CHECK(wrapped.has_value());
    if (!wrapped)
        return;
    std::optional<SecureBuffer> blob = Base64Codec::decode(std::string_view(*wrapped).substr(4));
    // One flipped bit is enough: the blob carries an integrity check, so it fails to open instead
    // of giving altered bytes.
    blob->data()[blob->size() - 1] ^= 0x01;
    const std::string flipped = "dp1:" + Base64Codec::encode(*blob);

    // Besides the flipped blob: missing or bare prefixes, bad base64, base64 that is no blob, a
    // foreign prefix, a blob cut to 36 characters (27 bytes) after its prefix, and an upper-case
    // prefix, as case counts.
    for (const std::string& text : {flipped, std::string("dp1:"), std::string("dp1"), std::string(),
                                    std::string("dp1:%%%garbage%%%"), std::string("dp1:AAAAAAAAAAAAAAAAAAAAAAAA"),
                                    std::string("ls1:") + wrapped->substr(4), wrapped->substr(0, 40),
                                    std::string("DP1:") + wrapped->substr(4)}) {
        QD_CHECK_EQ(unwrapViaChannel(text), std::string("<null>"));
        QD_CHECK(!Win32SecretProtector::unwrap(text));
    }
}

QD_TEST(wrapRefusesEmptyAndUndecodablePlaintext)
{
    for (const DeviceValue& arguments : {DeviceValue({{"plaintext", ""}}), DeviceValue({{"plaintext", "not base64!"}}),
                                         DeviceValue::emptyMap(), DeviceValue({{"plaintext", false}})}) {
        const std::optional<DeviceReply> reply = call("wrapDeviceSecret", arguments);
        // A refusal is a successful reply with a null result, not an error reply.
        QD_CHECK(reply && reply->kind == DeviceReply::Kind::success && reply->result.isNull());
    }
    // The direct call refuses an empty buffer too, so the rule does not rest on the table alone.
    QD_CHECK(!Win32SecretProtector::wrap(SecureBuffer()));
}
