/*
 * Derives label-bound keys and asks the host for the device identifier over the method channel,
 * falling back to a configured one. The rescue-copy operations touch no storage: syncing answers
 * false, restoring gives no records, and deleting completes at once.
 */
#include "core/services/rescue_backup_service.h"

#include "config/app_config.h"
#include "core/services/method_channel.h"
#include "core/utils/crypto_primitives.h"

#include <QDebug>

RescueBackupService& RescueBackupService::instance()
{
    static RescueBackupService service;
    return service;
}

SecretBytes RescueBackupService::deriveKey(const QString& label) const
{
    QByteArray input = label.toUtf8();
    // The label "a" hashes "a::" followed by the salt. Changing the separator, the salt or their
    // order changes each derived key, so data protected by the old keys would no longer open.
    input.append("::").append(AppConfig::rescueKeySalt());
    QByteArray digest = CryptoPrimitives::sha256(input);
    // The joined input is wiped as soon as the digest exists, so this buffer does not keep the
    // label and salt in memory.
    SecretBytes::wipe(input);
    return SecretBytes::takeByteArray(digest);
}

QCoro::Task<QString> RescueBackupService::getDeviceUniqueId() const
{
    try {
        const ChannelReply reply = co_await MethodChannel::device().invokeMethod(QStringLiteral("getDeviceUniqueId"));
        if (reply.kind == ChannelReply::Kind::success && reply.result.isString()) {
            // A reply of " ab12 " gives "ab12"; one of spaces only counts as empty and leads to
            // the fallback without a warning.
            const QString id = reply.result.toString().trimmed();
            if (!id.isEmpty())
                co_return id;
        } else if (reply.kind == ChannelReply::Kind::error) {
            qWarning().noquote() << QStringLiteral("获取设备唯一 ID 失败: ") + reply.errorCode + QStringLiteral(" ")
                    + reply.errorMessage;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("获取设备唯一 ID 失败: ") + QString::fromUtf8(e.what());
    }
    co_return AppConfig::deviceIdFallback();
}

QCoro::Task<bool> RescueBackupService::syncRescueBackup(QList<TotpRecord> records)
{
    Q_UNUSED(records);
    co_return false;
}

QCoro::Task<bool> RescueBackupService::syncEncryptedRowsBackup(QList<EncryptedVaultRow> rows)
{
    Q_UNUSED(rows);
    co_return false;
}

QCoro::Task<std::optional<QList<TotpRecord>>> RescueBackupService::restoreFromRescueBackup() const
{
    // No value means there is no copy, which differs from an empty list of records.
    co_return std::nullopt;
}

QCoro::Task<std::optional<QList<TotpRecord>>> RescueBackupService::pickAndRestoreFromRescueBackup() const
{
    // The desktop host serves no rescue-file picker, and there is no copy format to read here.
    co_return std::nullopt;
}

QCoro::Task<bool> RescueBackupService::hasRescueBackup() const
{
    co_return false;
}

QCoro::Task<void> RescueBackupService::deleteRescueBackup() const
{
    co_return;
}
