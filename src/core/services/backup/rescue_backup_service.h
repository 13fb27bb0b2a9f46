#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/services/backup/vault_rescue_mirror.h"
#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// The device identifier and the device-key derivation that the vault's device-bound keys
// use, and the device-bound rescue copy of the vault. The copy lives in a public folder that
// survives reinstalling; desktop systems have no such folder, so here every copy operation
// finds nothing and writes nothing.
class RescueBackupService : public VaultRescueMirror
{
public:
    static RescueBackupService& instance();

    // SHA-256 of the UTF-8 label, "::" and the fixed salt: 32 bytes, deterministic.
    SecretBytes deriveKey(const QString& label) const;
    // The host's device identifier, trimmed; the fixed fallback when it gives none. Never
    // fails; asks the host every time.
    QCoro::Task<QString> getDeviceUniqueId() const;
    // "r3:" and the vault's tagged envelope of the UTF-8 JSON under the key.
    QString encryptPayload(const QString& json, const SecretBytes& key) const;
    // Opens an "r3:" envelope (strict UTF-8) or the older two-field form (IV and
    // ciphertext, no tag); none for anything else or on any failure.
    std::optional<QString> decryptPayload(const QString& envelope, const SecretBytes& key) const;
    // The records of a rescue envelope opened with this device's key: full records of a
    // records copy, record shells of a rows copy; none when it does not open or holds
    // neither list. Invalid JSON throws FormatException.
    QCoro::Task<std::optional<QList<TotpRecord>>> parseEncryptedBackup(QString text) const;
    // Whether this device keeps a rescue copy at all: desktop systems have no folder for one.
    virtual bool keepsRescueCopy() const;
    // Writes the device-bound rescue copy into the first candidate public folder. Desktop
    // systems have none, so here it writes nothing and answers false.
    QCoro::Task<bool> syncRescueBackup(QList<TotpRecord> records) override;
    // The still-encrypted rows, the same way; answers false here.
    QCoro::Task<bool> syncEncryptedRowsBackup(QList<EncryptedVaultRow> rows) override;
    // The records of the first rescue copy found, or none (none here).
    virtual QCoro::Task<std::optional<QList<TotpRecord>>> restoreFromRescueBackup() const;
    // A rescue file the user picks through the host; none when the host offers no picker.
    virtual QCoro::Task<std::optional<QList<TotpRecord>>> pickAndRestoreFromRescueBackup() const;
    virtual QCoro::Task<bool> hasRescueBackup() const;
    QCoro::Task<void> deleteRescueBackup() const;

protected:
    // Tests derive from it to stand in for a copy on disk.
    RescueBackupService() = default;
};
