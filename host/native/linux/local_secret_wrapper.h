#pragma once

#include "core/utils/secret_bytes.h"

#include <QString>
#include <optional>

// "ls1:" + Base64(version, 12-byte nonce, AES-256-GCM ciphertext and tag) under the
// per-user wrapping key: the Linux form of a device-bound secret.
class LocalSecretWrapper
{
public:
    static constexpr char prefix[] = "ls1:";

    // None when the key is not 32 bytes, the plaintext is empty or encryption fails.
    static std::optional<QString> wrap(const SecretBytes& key, const SecretBytes& plaintext);
    // None for anything that is not a wrapped secret sealed under this key.
    static std::optional<SecretBytes> unwrap(const SecretBytes& key, const QString& wrapped);
};
