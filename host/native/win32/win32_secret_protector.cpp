/*
 * Wraps a secret as prefixed Base64 text around a DPAPI blob and turns such text back into a
 * buffer. The callback methods run the static wrap and unwrap and call done before they return,
 * with nullopt for a failure. An empty secret counts as a failure in both directions.
 */
#include "win32_secret_protector.h"

#include "native/base64_codec.h"

#include <windows.h>
#include <dpapi.h>

#include <climits>

std::string_view Win32SecretProtector::prefix() const
{
    return wrappedPrefix;
}

void Win32SecretProtector::protect(SecureBuffer plaintext, Wrapped done)
{
    std::optional<std::string> wrapped = wrap(plaintext);
    // Emptied before done runs, so the plaintext is not held for as long as the callback takes.
    plaintext.clear();
    done(std::move(wrapped));
}

void Win32SecretProtector::unprotect(std::string wrapped, Unwrapped done)
{
    done(unwrap(wrapped));
}

std::optional<std::string> Win32SecretProtector::wrap(const SecureBuffer& plaintext)
{
    if (plaintext.empty() || plaintext.size() > UINT_MAX)
        return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(plaintext.size()), const_cast<BYTE*>(plaintext.data())};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::string encoded = Base64Codec::encode(out.pbData, out.cbData);
    LocalFree(out.pbData);
    if (encoded.empty())
        return std::nullopt;
    return std::string(wrappedPrefix) + encoded;
}

std::optional<SecureBuffer> Win32SecretProtector::unwrap(std::string_view wrapped)
{
    const std::string_view head(wrappedPrefix);
    // At least one character must follow the prefix: "dp1:" alone has 4 characters, fewer than the
    // 5 asked for, and gives nullopt.
    if (wrapped.size() < head.size() + 1 || !wrapped.starts_with(head))
        return std::nullopt;
    const std::optional<SecureBuffer> blob = Base64Codec::decode(wrapped.substr(head.size()));
    if (!blob || blob->empty() || blob->size() > UINT_MAX)
        return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(blob->size()), const_cast<BYTE*>(blob->data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    SecureBuffer plaintext(out.pbData, out.cbData);
    // The system returns the plaintext in memory of its own; once copied, that block is zeroed
    // before LocalFree, which would leave its contents behind.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    if (plaintext.empty())
        return std::nullopt;
    return plaintext;
}
