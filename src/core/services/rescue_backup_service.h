#pragma once

#include "core/models/totp_record.h"
#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// The device identifier and the device-key derivation that the vault's device-bound keys
// use. (The rescue copy itself has no folder on desktop systems.)
class RescueBackupService
{
public:
    static RescueBackupService& instance();

    // SHA-256 of the UTF-8 label, "::" and the fixed salt: 32 bytes, deterministic.
    SecretBytes deriveKey(const QString& label) const;
    // The host's device identifier, trimmed; the fixed fallback when it gives none. Never
    // fails; asks the host every time.
    QCoro::Task<QString> getDeviceUniqueId() const;
    // Writes the device-bound rescue copy into the first candidate public folder. Desktop
    // systems have none, so here it writes nothing and answers false.
    QCoro::Task<bool> syncRescueBackup(QList<TotpRecord> records) const;

private:
    RescueBackupService() = default;
};
