#pragma once

#include "core/models/totp_record.h"
#include "core/utils/json_reader.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// One line of the health report.
struct VaultHealthItem
{
    QString title;
    QString description;
    bool ok = false;
    // A statement, not a grade: the check does not apply here (a vault that is not encrypted,
    // a device that keeps no rescue copy). Such a line passes.
    bool informational = false;
};

// The grade of a vault.
struct VaultHealthReport
{
    // Valid records examined.
    int recordCount = 0;
    // Distinct secrets held by more than one record.
    int duplicateGroups = 0;
    // Records whose secret is not standard Base32 or shorter than 8.
    int nonStandardKeys = 0;
    // The rescue copy holds at least as many records as the vault.
    bool rescueBackupInSync = false;
    // This device keeps a rescue copy at all; where it keeps none, there is nothing to be in
    // step with and the rescue line only says so.
    bool rescueBackupKept = true;
    // The report lines: 4, or 7 when password records exist.
    QList<VaultHealthItem> items;
    int weakPasswords = 0;
    // Distinct passwords used by more than one password record.
    int reusedPasswordGroups = 0;
    // Password records without a TOTP secret.
    int passwordOnlyEntries = 0;
    // 0 to 100.
    int score = 0;
};

// A breadcrumb for the crash-report client.
struct VaultHealthBreadcrumb
{
    enum class Level { info, warning };

    QString message;
    QString category;
    Level level = Level::info;
    Json data = Json::object();
    QDateTime timestamp;
};

// What the health check reads and writes outside itself. Every hook may be left empty:
// no rescue copy can be read, none is written, the master key counts as not held, and
// breadcrumbs go nowhere.
struct VaultHealthHooks
{
    // The records of the device-bound rescue copy; none when no copy can be read. May throw.
    std::function<QCoro::Task<std::optional<QList<TotpRecord>>>()> readRescueCopy;
    // Writes the rescue copy of the records; true when a copy was written. May throw.
    std::function<QCoro::Task<bool>(QList<TotpRecord>)> writeRescueCopy;
    // Whether the vault master key is held in memory (the vault is unlocked).
    std::function<bool()> isMasterKeyHeld;
    // Whether this device keeps a rescue copy at all; empty: it does.
    std::function<bool()> keepsRescueCopy;
    // Hands a breadcrumb to the crash-report client. May throw; failures are ignored.
    std::function<void(const VaultHealthBreadcrumb&)> addBreadcrumb;
};

// What a self-heal came to.
enum class VaultSelfHealOutcome {
    // The rescue copy was written.
    healed,
    // The vault holds no record to copy.
    nothingToHeal,
    // This device keeps no rescue copy.
    notKept,
    // The copy could not be written.
    failed,
};

// Grades the vault: duplicate and non-standard secrets, the rescue copy, the lock state of
// an encrypted vault, and weak, reused and TOTP-less passwords. Holds no state of its own;
// the caller passes everything it examines.
class VaultHealthService
{
public:
    explicit VaultHealthService(VaultHealthHooks hooks = {});

    // vaultEncrypted: the signed-in user's vault is end-to-end encrypted (false when signed
    // out); zh: the texts in Chinese; records: every decrypted record, archived ones included.
    // Never fails.
    QCoro::Task<VaultHealthReport> examine(bool vaultEncrypted, bool zh, QList<TotpRecord> records) const;

    // Rewrites the rescue copy of the records. An empty vault is never written over a copy
    // that may be all that is left of an earlier one. Never fails.
    QCoro::Task<VaultSelfHealOutcome> selfHeal(QList<TotpRecord> records) const;

    static bool isWeakPassword(const QString& password);

private:
    void _leaveBreadcrumb(const VaultHealthBreadcrumb& breadcrumb) const;

    VaultHealthHooks _hooks;
};
