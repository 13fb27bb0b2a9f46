#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/utils/json_reader.h"
#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class TotpRepository;
class VaultRowStore;

// What a recovery-key reset sends and keeps: the opened records, and the same records as
// sealed items under the new master key (the "reEncryptedRecords" of the reset request).
struct VaultRecoveryResetPlan
{
    QList<TotpRecord> plaintextRecords;
    Json reEncryptedPayload = Json::array();
    // Records that the old master key does not open, exactly as they came (sealed): never
    // re-sealed or sent, kept locally and counted.
    QList<TotpRecord> unopenedRecords;
};

// Prepares the re-encryption of a recovery-key reset with the old master key (unwrapped with
// the recovery key). A record sealed under some other key is left out and kept as it is;
// when sealed records exist and none opens, the key is not the vault's and the reset aborts,
// since the server would otherwise replace the vault with nothing.
class VaultRecoveryHelper
{
public:
    VaultRecoveryHelper() = delete;

    // records: the decrypted records in memory. When they are empty or the vault is locked,
    // the source is the row store (offline; pending deletions left out) or the server's
    // full list (online). Throws ApiException with the invalid-key text when the recovery
    // material does not open the recovery copy, and with the abort text when no sealed record
    // opens. The old master key is zero-filled on every path.
    static QCoro::Task<VaultRecoveryResetPlan> prepareRecoveryReset(QList<TotpRecord> records, bool isOffline,
                                                                    bool isVaultLocked, bool isZh,
                                                                    const SecretBytes& newMasterKey,
                                                                    const SecretBytes& oldRecoveryMaterial,
                                                                    QString recoveryEncryptedKey,
                                                                    VaultRowStore& rowStore,
                                                                    TotpRepository& totpRepository);
};
