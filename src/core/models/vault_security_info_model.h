#pragma once

#include "core/utils/json_reader.h"

#include <QString>
#include <optional>

// Key-derivation parameters of an end-to-end encrypted vault, as the server gives them.
class VaultSecurityInfoModel
{
public:
    static constexpr qint64 minimumKdfIterations = 60000;

    // Base64 salt of the master key.
    std::optional<QString> vaultSalt;
    // Base64 salt of the recovery key material.
    std::optional<QString> recoverySalt;
    // The master key sealed under the recovery key material.
    std::optional<QString> recoveryEncryptedKey;
    qint64 vaultKdfIterations = minimumKdfIterations;

    // Reads the object under "data". A non-text salt or key throws FormatException; an
    // iteration count below the minimum (or not a number) gives the minimum.
    static VaultSecurityInfoModel fromJson(const Json& object);
};
