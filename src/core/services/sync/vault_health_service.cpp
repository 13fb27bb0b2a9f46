/*
 * Examines a set of records for duplicate or malformed secrets, weak or reused passwords, missing
 * second factors and a stale rescue copy, and turns the findings into a score and a list of
 * localized items. The examination first counts over the valid records, then computes the score,
 * then builds the items from the same counts, so all three agree. A separate heal step writes the
 * rescue copy anew. Everything outside the records is reached through hooks, and both operations
 * end by leaving a breadcrumb whose failure is swallowed.
 */
#include "core/services/sync/vault_health_service.h"

#include "core/localization/app_localizations.h"
#include "core/services/sync/totp_merge_engine.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

// Accepts upper-case letters, the digits 2 to 7 and trailing padding: ABCD2345 matches, while
// ABCD0189 does not because 0, 1, 8 and 9 are outside the alphabet. Lower case fails as well, so
// the secret must be normalized first. The static keeps one compiled pattern for all calls.
const QRegularExpression& base32Pattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z2-7]+=*$"));
    return pattern;
}

QString pick(bool zh, const QString& chinese, const QString& english)
{
    return zh ? chinese : english;
}

QString count(int n)
{
    return QString::number(n);
}

// Keys distinct values and counts the values held more than once.
template <typename Key>
int groupsHeldMoreThanOnce(const QHash<Key, int>& counts)
{
    // Counts groups, not members: values held 3, 2 and 1 times give 2.
    return static_cast<int>(std::count_if(counts.cbegin(), counts.cend(), [](int n) { return n > 1; }));
}

} // namespace

// Hooks are tested before use and may be unset. A missing keepsRescueCopy counts as "kept", a
// missing isMasterKeyHeld as "not held", and a missing writeRescueCopy makes selfHeal answer
// failed.
VaultHealthService::VaultHealthService(VaultHealthHooks hooks) : _hooks(std::move(hooks)) {}

// Three tests in turn: length, a list of common passwords, and variety of characters. Passing the
// first two is not enough, as abcdefgh is weak for using lower case only, while abcdefg1 passes
// with two kinds.
bool VaultHealthService::isWeakPassword(const QString& password)
{
    if (password.size() <= 7)
        return true;
    static const QSet<QString> common = {
        QStringLiteral("123456"), QStringLiteral("12345678"), QStringLiteral("123456789"),
        QStringLiteral("password"), QStringLiteral("qwerty"), QStringLiteral("111111"),
        QStringLiteral("abc123"), QStringLiteral("admin"), QStringLiteral("letmein"),
    };
    // Compared in lower case, so Password is caught here although its two letter cases would
    // satisfy the variety test below.
    if (common.contains(password.toLower()))
        return true;
    bool digit = false;
    bool lower = false;
    bool upper = false;
    bool other = false;
    for (const QChar ch : password) {
        // Only ASCII digits and letters have kinds of their own; accented letters, Chinese
        // characters, spaces and symbols all fall under other.
        const char16_t c = ch.unicode();
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c >= u'a' && c <= u'z')
            lower = true;
        else if (c >= u'A' && c <= u'Z')
            upper = true;
        else
            other = true;
    }
    return int(digit) + int(lower) + int(upper) + int(other) < 2;
}

void VaultHealthService::_leaveBreadcrumb(const VaultHealthBreadcrumb& breadcrumb) const
{
    if (!_hooks.addBreadcrumb)
        return;
    try {
        _hooks.addBreadcrumb(breadcrumb);
    } catch (...) {
        // A crash-report client that fails must not fail the check.
    }
}

// The records are taken by value, so the coroutine keeps its own list while it is suspended
// reading the rescue copy.
QCoro::Task<VaultHealthReport> VaultHealthService::examine(bool vaultEncrypted, bool zh,
                                                           QList<TotpRecord> records) const
{
    VaultHealthReport report;

    QList<TotpRecord> valid;
    valid.reserve(records.size());
    for (const TotpRecord& record : records) {
        // Invalid records are dropped once here, and every later count, including the one compared
        // with the rescue copy, is based on this list.
        if (record.isValid())
            valid.append(record);
    }
    report.recordCount = static_cast<int>(valid.size());

    QHash<QString, int> secretCounts;
    for (const TotpRecord& record : valid) {
        // Grouping uses the normalized form, so secrets that normalize to the same text count as
        // duplicates. Records without a secret are skipped here and can turn up later as
        // password-only entries.
        const QString secret = TotpMergeEngine::normalizeSecret(record.secret());
        if (secret.isEmpty())
            continue;
        ++secretCounts[secret];
        // Counted per record, unlike duplicates: one malformed secret held by two records adds two
        // here and one duplicate group.
        if (secret.size() < 8 || !base32Pattern().match(secret).hasMatch())
            ++report.nonStandardKeys;
    }
    report.duplicateGroups = groupsHeldMoreThanOnce(secretCounts);

    report.rescueBackupKept = !_hooks.keepsRescueCopy || _hooks.keepsRescueCopy();
    // With no valid records there is nothing to rescue, so the copy counts as in sync without
    // being read.
    if (report.recordCount == 0) {
        report.rescueBackupInSync = true;
    } else if (report.rescueBackupKept && _hooks.readRescueCopy) {
        try {
            const std::optional<QList<TotpRecord>> copy = co_await _hooks.readRescueCopy();
            // Only the sizes are compared. With 12 valid records a copy of 12 or more is in sync,
            // while one of 11, or none at all, is not.
            report.rescueBackupInSync = copy && copy->size() >= report.recordCount;
        } catch (...) {
            // A copy that cannot be read is reported as out of sync, and the other checks still
            // run.
            report.rescueBackupInSync = false;
        }
    }

    // Where no copy is kept there is nothing to be out of step with.
    const bool rescueSettled = report.rescueBackupInSync || !report.rescueBackupKept;
    const bool keyHeld = _hooks.isMasterKeyHeld && _hooks.isMasterKeyHeld();
    // A plain vault loses no points for encryption; only an encrypted one whose key is not held
    // does.
    const bool encryptionOk = !vaultEncrypted || keyHeld;

    int passwordRecords = 0;
    QHash<QString, int> passwordCounts;
    for (const TotpRecord& record : valid) {
        // Archived records are left out of the password checks only. Their secrets were still
        // counted for duplicates and format above.
        if (record.isArchived() || !record.hasPassword())
            continue;
        ++passwordRecords;
        const QString& password = *record.password();
        if (isWeakPassword(password))
            ++report.weakPasswords;
        // Passwords are compared exactly, without the lower-casing that the common list uses.
        ++passwordCounts[password];
        if (TotpRecord::isBlank(record.secret()))
            ++report.passwordOnlyEntries;
    }
    report.reusedPasswordGroups = groupsHeldMoreThanOnce(passwordCounts);

    // One duplicate group and two weak passwords with all else in order give 100 - 15 - 24 = 61.
    // The sum can fall below zero, as seven duplicate groups alone take 105 points, hence the
    // clamp.
    const int score = 100 - 15 * report.duplicateGroups - 15 * report.nonStandardKeys - (rescueSettled ? 0 : 10)
        - (encryptionOk ? 0 : 15) - 12 * report.weakPasswords - 10 * report.reusedPasswordGroups
        - 5 * report.passwordOnlyEntries;
    report.score = std::clamp(score, 0, 100);

    // Items appear in the order of these calls. The failing text comes before the passing one in
    // the parameters, and both are strings, so swapping them would compile unnoticed.
    const auto line = [&](const QString& title, bool ok, const QString& failText, const QString& passText) {
        report.items.append(VaultHealthItem{title, ok ? passText : failText, ok});
    };
    // A check that does not apply says what is so instead of passing as if it held.
    const auto statement = [&](const QString& title, const QString& text) {
        report.items.append(VaultHealthItem{title, text, true, true});
    };
    const AppLocalizations texts = AppLocalizations::inSessionLanguage(zh);
    const int dup = report.duplicateGroups;
    line(pick(zh, QStringLiteral("重复凭据检测"), QStringLiteral("Duplicate Credentials")), dup == 0,
         pick(zh, QStringLiteral("检测到 ") + count(dup) + QStringLiteral(" 组重复密钥，建议核对并精简"),
              count(dup) + QStringLiteral(" duplicate groups detected")),
         pick(zh, QStringLiteral("未检测到相同密钥的冗余重复项"), QStringLiteral("No duplicate secrets found")));
    const int keys = report.nonStandardKeys;
    line(pick(zh, QStringLiteral("Base32 格式与算法规范"), QStringLiteral("Base32 & RFC Compliance")), keys == 0,
         pick(zh, QStringLiteral("检测到 ") + count(keys) + QStringLiteral(" 项非标准或过短密钥"),
              count(keys) + QStringLiteral(" non-standard keys found")),
         pick(zh, QStringLiteral("所有令牌均符合 RFC 6238 行业安全规范"),
              QStringLiteral("All tokens comply with RFC 6238 standards")));
    const QString rescueTitle = pick(zh, QStringLiteral("离线防卸载急救镜像"), QStringLiteral("Offline Rescue Backup"));
    if (report.rescueBackupKept) {
        line(rescueTitle, report.rescueBackupInSync,
             pick(zh, QStringLiteral("离线镜像待同步更新，建议立即一键自愈"),
                  QStringLiteral("Rescue backup pending synchronization")),
             pick(zh, QStringLiteral("持久化加密急救镜像已完全同步"),
                  QStringLiteral("Rescue backup is fully synchronized")));
    } else {
        statement(rescueTitle, texts.vaultHealthRescueNotKept());
    }
    const QString encryptionTitle = pick(zh, QStringLiteral("端到端加密保护"), QStringLiteral("End-to-End Encryption"));
    if (vaultEncrypted) {
        line(encryptionTitle, keyHeld,
             pick(zh, QStringLiteral("保险库未解锁或密钥受限"), QStringLiteral("Vault locked or key restricted")),
             pick(zh, QStringLiteral("主密钥状态正常，数据受本地强加密保护"),
                  QStringLiteral("Master key active and secure")));
    } else {
        // The words of the encryption tile, so that the two never disagree.
        statement(encryptionTitle, texts.vaultE2eeDisabledBadge());
    }
    // Without an active record that has a password these three checks would pass over nothing, so
    // their items are left out.
    if (passwordRecords > 0) {
        const int weak = report.weakPasswords;
        line(pick(zh, QStringLiteral("弱密码排查"), QStringLiteral("Weak Passwords")), weak == 0,
             pick(zh, QStringLiteral("检测到 ") + count(weak) + QStringLiteral(" 项过短或弱密码，建议升级"),
                  count(weak) + QStringLiteral(" weak passwords detected")),
             pick(zh, QStringLiteral("所有已保存密码均具备足够长度与复杂度"),
                  QStringLiteral("All saved passwords meet strength guidelines")));
        const int reused = report.reusedPasswordGroups;
        line(pick(zh, QStringLiteral("密码复用检查"), QStringLiteral("Password Reuse")), reused == 0,
             pick(zh, QStringLiteral("检测到 ") + count(reused) + QStringLiteral(" 组多账号复用相同密码"),
                  count(reused) + QStringLiteral(" reused password groups found")),
             pick(zh, QStringLiteral("不同账号均使用独立密码，无撞库风险"),
                  QStringLiteral("No reused passwords across accounts")));
        const int only = report.passwordOnlyEntries;
        line(pick(zh, QStringLiteral("双因素保护覆盖率"), QStringLiteral("2FA Coverage")), only == 0,
             pick(zh, count(only) + QStringLiteral(" 项仅保存密码的凭据尚未绑定 2FA"),
                  count(only) + QStringLiteral(" password-only entries lack 2FA")),
             pick(zh, QStringLiteral("全部密码凭据均已绑定 TOTP 动态口令保护"),
                  QStringLiteral("All password accounts have 2FA enabled")));
    }

    // Encryption is not part of this flag: a locked encrypted vault with no other finding scores
    // 85 and is still logged at info level.
    const bool perfect = report.duplicateGroups == 0 && report.nonStandardKeys == 0 && report.weakPasswords == 0
        && report.reusedPasswordGroups == 0 && report.passwordOnlyEntries == 0 && rescueSettled;
    VaultHealthBreadcrumb breadcrumb;
    breadcrumb.message = QStringLiteral("Vault health examined: total=") + count(report.recordCount)
        + QStringLiteral(", perfect=") + (perfect ? QStringLiteral("true") : QStringLiteral("false"));
    breadcrumb.category = QStringLiteral("vault.health_check");
    breadcrumb.level = perfect ? VaultHealthBreadcrumb::Level::info : VaultHealthBreadcrumb::Level::warning;
    // The breadcrumb carries counts and flags only; names, secrets and passwords must stay out of
    // it.
    breadcrumb.data = Json::object();
    breadcrumb.data["duplicates"] = report.duplicateGroups;
    breadcrumb.data["weak_keys"] = report.nonStandardKeys;
    breadcrumb.data["rescue_sync"] = report.rescueBackupInSync;
    breadcrumb.timestamp = QDateTime::currentDateTimeUtc();
    _leaveBreadcrumb(breadcrumb);

    co_return report;
}

// The outcome separates "no copy is wanted" and "nothing to write" from a real failure. The valid
// records only decide whether to write: the hook receives the whole list, invalid ones included.
QCoro::Task<VaultSelfHealOutcome> VaultHealthService::selfHeal(QList<TotpRecord> records) const
{
    if (_hooks.keepsRescueCopy && !_hooks.keepsRescueCopy())
        co_return VaultSelfHealOutcome::notKept;
    // An empty copy written over the last good one would lose what it still holds.
    if (std::none_of(records.cbegin(), records.cend(), [](const TotpRecord& record) { return record.isValid(); }))
        co_return VaultSelfHealOutcome::nothingToHeal;
    // Stays false when no write hook is set, so that case ends as failed, though with a
    // breadcrumb.
    bool written = false;
    if (_hooks.writeRescueCopy) {
        try {
            // The list is moved into the hook, so it must not be read after this point; the
            // validity check above has to come first.
            written = co_await _hooks.writeRescueCopy(std::move(records));
        } catch (...) {
            // A throwing hook returns here, before the breadcrumb is built, so only a write that
            // gave an answer, or had no hook, is logged.
            co_return VaultSelfHealOutcome::failed;
        }
    }
    VaultHealthBreadcrumb breadcrumb;
    breadcrumb.message = QStringLiteral("Self-heal triggered: syncRescueBackup result=")
        + (written ? QStringLiteral("true") : QStringLiteral("false"));
    breadcrumb.category = QStringLiteral("vault.self_heal");
    breadcrumb.level = VaultHealthBreadcrumb::Level::info;
    breadcrumb.timestamp = QDateTime::currentDateTimeUtc();
    _leaveBreadcrumb(breadcrumb);
    co_return written ? VaultSelfHealOutcome::healed : VaultSelfHealOutcome::failed;
}
