#pragma once

#include "features/vault/vault_encryption_operations.h"
#include "features/vault/vault_unlock_operations.h"

#include <QCoro/QCoroTimer>
#include <QStringList>
#include <chrono>
#include <functional>

// The vault encryption operations without a session: records each call and answers what the
// test set. A held call waits until the test releases it, as a slow key derivation would.
class FakeVaultEncryptionOperations : public VaultEncryptionOperations, public VaultUnlockOperations
{
public:
    bool encrypted = false;
    bool locked = false;
    QString recoveryKey = QStringLiteral("ABCD-EFGH-JKLM-NPQR-STUV-WXYZ");
    // Thrown by the next enable or disable call.
    std::function<void()> failure;
    bool hold = false;

    QStringList enables;
    QList<QPair<bool, QString>> disables;
    int locks = 0;
    // Calls that have returned: a held one still waits on its timer.
    int answered = 0;

    bool isVaultEncrypted() const override { return encrypted; }
    bool isVaultLocked() const override { return locked; }

    QCoro::Task<QString> enableVaultEncryption(QString masterPassword) override
    {
        enables << masterPassword;
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        ++answered;
        if (failure)
            failure();
        // A copy: GCC 12 moves a member named in co_return.
        const QString key = recoveryKey;
        co_return key;
    }
    QCoro::Task<void> disableVaultEncryption(bool useRecoveryKey, QString secret) override
    {
        disables << qMakePair(useRecoveryKey, secret);
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        ++answered;
        if (failure)
            failure();
    }
    void lockVault() override { ++locks; }
    VaultUnlockOperations* unlockOperations() override { return this; }

    QCoro::Task<bool> unlockVaultWithPassword(QString) override { co_return false; }
    QCoro::Task<bool> tryUnlockVaultWithBiometrics() override { co_return false; }
    QCoro::Task<void> resetVaultPasswordWithRecoveryKey(QString, QString) override { co_return; }
};
