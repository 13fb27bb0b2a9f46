#pragma once

#include "native/secret_protector.h"

#include <QCoro/QCoroTask>

class WrappingKeyStore;

// "ls1:" wrapping under the per-user wrapping key. The key may first have to come out of the
// desktop's Secret Service, so the answer can arrive after the call returns.
class LinuxSecretProtector : public SecretProtector
{
public:
    // No key store: every wrap and unwrap answers none.
    explicit LinuxSecretProtector(WrappingKeyStore* keys);

    std::string_view prefix() const override;
    void protect(SecureBuffer plaintext, Wrapped done) override;
    void unprotect(std::string wrapped, Unwrapped done) override;

private:
    QCoro::Task<> protectWithKey(SecureBuffer plaintext, Wrapped done);
    QCoro::Task<> unprotectWithKey(std::string wrapped, Unwrapped done);

    WrappingKeyStore* _keys;
};
