#pragma once

#include "native/secret_protector.h"

// "dp1:" + Base64 of a blob made by the data-protection API for the current user, with the
// description "QuendrelTOTP", no extra entropy and no user interface.
class Win32SecretProtector : public SecretProtector
{
public:
    static constexpr const char* wrappedPrefix = "dp1:";
    static constexpr const wchar_t* description = L"QuendrelTOTP";

    std::string_view prefix() const override;
    // Both answer at once.
    void protect(SecureBuffer plaintext, Wrapped done) override;
    void unprotect(std::string wrapped, Unwrapped done) override;

    static std::optional<std::string> wrap(const SecureBuffer& plaintext);
    static std::optional<SecureBuffer> unwrap(std::string_view wrapped);
};
