/*
 * Turns the recovery copy of the old master key into a reset plan. The key is unwrapped and
 * checked first, so wrong recovery material fails before the row store or the server is read. The
 * records are then gathered, split by whether the old key opens them, and the readable ones sealed
 * under the new key. Nothing is stored or sent here; the caller acts on the returned plan.
 */
#include "features/session/vault_recovery_helper.h"

#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/repositories/totp_repository.h"
#include "core/repositories/vault_repository.h"
#include "core/repositories/vault_row_store.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/utils/format_exception.h"

QCoro::Task<VaultRecoveryResetPlan> VaultRecoveryHelper::prepareRecoveryReset(
    QList<TotpRecord> records, bool isOffline, bool isVaultLocked, bool isZh, const SecretBytes& newMasterKey,
    const SecretBytes& oldRecoveryMaterial, QString recoveryEncryptedKey, VaultRowStore& rowStore,
    TotpRepository& totpRepository)
{
    const VaultCryptoService& crypto = VaultCryptoService::instance();
    const AppLocalizations texts = AppLocalizations::inSessionLanguage(isZh);

    // The old master key lives only in this frame; SecretBytes wipes it on every exit,
    // a failure included.
    SecretBytes oldMasterKey;
    bool unwrapped = false;
    try {
        oldMasterKey = crypto.decryptBytes(recoveryEncryptedKey, oldRecoveryMaterial);
        // A key of the wrong length takes the same path as a failed decryption, so the caller gets
        // one error for both.
        if (oldMasterKey.size() != 32)
            throw FormatException(QStringLiteral("Invalid unwrapped master key length"));
        unwrapped = true;
    } catch (const std::exception&) {
        // Thrown below, outside the handler: throwing from a handler inside a coroutine is
        // not reliable with this compiler.
    }
    if (!unwrapped)
        throw ApiException(texts.invalidRecoveryKey());

    QList<TotpRecord> source = records;
    if (source.isEmpty() || isVaultLocked) {
        source.clear();
        if (isOffline) {
            const QList<EncryptedVaultRow> rows = co_await rowStore.getAllRows();
            for (const EncryptedVaultRow& row : rows) {
                // A row waiting for deletion would otherwise be sealed again and come back with
                // the reset.
                if (row.waits(VaultPendingOp::remove))
                    continue;
                source.append(row.placeholderRecord());
            }
        } else {
            source = co_await totpRepository.listRecords();
        }
    }

    VaultRecoveryResetPlan plan;
    int openedSealed = 0;
    for (const TotpRecord& record : source) {
        // An already plain record says nothing about the key, so it does not count in
        // openedSealed.
        if (TotpRecord::isBlank(record.encryptedPayload())) {
            plan.plaintextRecords.append(record);
            continue;
        }
        const auto [opened, plain] = crypto.decryptRecordWithStatus(record, oldMasterKey);
        if (!opened) {
            plan.unopenedRecords.append(record);
            continue;
        }
        ++openedSealed;
        TotpRecordChanges changes;
        // Without this the opened record would still carry the payload sealed under the old key.
        changes.clearEncryptedPayload = true;
        plan.plaintextRecords.append(plain.copyWith(changes));
    }
    // With three sealed records, one opening is enough to go on with two unopened; none opening
    // aborts, even beside plain records. A vault of plain records alone passes.
    if (!plan.unopenedRecords.isEmpty() && openedSealed == 0)
        throw ApiException(texts.recoveryResetAborted());

    // Positions run from 0 over the opened records only; unopened ones leave no gap.
    int position = 0;
    for (const TotpRecord& record : plan.plaintextRecords)
        plan.reEncryptedPayload.push_back(
            VaultRepository::sealedItem(record, position++, crypto.encryptRecord(record, newMasterKey)));
    co_return plan;
}
