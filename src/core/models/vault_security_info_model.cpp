/*
 * Reads a vault's salts, recovery key and key-derivation rounds from JSON, accepting camelCase and
 * snake_case keys.
 */
#include "core/models/vault_security_info_model.h"

VaultSecurityInfoModel VaultSecurityInfoModel::fromJson(const Json& object)
{
    const JsonReader r(object);
    VaultSecurityInfoModel info;
    info.vaultSalt = r.optString({"vaultSalt", "vault_salt"});
    info.recoverySalt = r.optString({"recoverySalt", "recovery_salt"});
    info.recoveryEncryptedKey = r.optString({"recoveryEncryptedKey", "recovery_encrypted_key"});
    // Fewer rounds than the minimum would weaken the master key; never accept them.
    const Json* iterations = r.find({"vaultKdfIterations", "vault_kdf_iterations"});
    // A missing, non-numeric or too small count raises no error; vaultKdfIterations then keeps the
    // value the model starts with.
    if (iterations && iterations->is_number()) {
        const qint64 value = JsonReader::parseId(*iterations);
        if (value >= minimumKdfIterations)
            info.vaultKdfIterations = value;
    }
    return info;
}
