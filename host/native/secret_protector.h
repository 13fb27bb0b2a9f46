#pragma once

#include "secure_buffer.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Wraps small secrets with the system's per-user protection. The answer may come later (a
// keyring can be slow to open), so each operation reports through its callback, exactly once.
class SecretProtector
{
public:
    using Wrapped = std::function<void(std::optional<std::string>)>;
    using Unwrapped = std::function<void(std::optional<SecureBuffer>)>;

    virtual ~SecretProtector() = default;
    // The prefix of every text this protector makes ("dp1:", "ls1:").
    virtual std::string_view prefix() const = 0;
    // The wrapped text, or none.
    virtual void protect(SecureBuffer plaintext, Wrapped done) = 0;
    // The secret of a wrapped text made by this protector for this user, or none.
    virtual void unprotect(std::string wrapped, Unwrapped done) = 0;
};
